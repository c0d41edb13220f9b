/*
 * Parses JSON by recursive descent: one cursor moves through the text, and each parse method
 * starts at the first character of its construct and leaves the cursor just behind it. A method
 * that returns false has recorded a reason, and its callers pass the false straight up to the
 * entry point, which adds the cursor's byte position. Numbers stay as text until a caller asks for
 * an integer. The parser keeps a view of the text, which must outlive it.
 */
#include "support/json.hpp"

#include <charconv>

namespace tunedrg::test {

namespace {

class Parser {
public:
    explicit Parser(std::string_view text) : text_(text) {}

    // Parses the whole text. A partly filled value is dropped on failure, so the caller gets a
    // complete tree or nothing. Good for one call per parser, as the cursor and the error are not
    // reset.
    std::optional<JsonValue> document(std::string& error) {
        JsonValue value;
        skipWhitespace();
        if (!parseValue(value)) {
            error = error_ + " at byte " + std::to_string(at_);
            return std::nullopt;
        }
        skipWhitespace();
        if (at_ != text_.size()) {
            error = "text after the value at byte " + std::to_string(at_);
            return std::nullopt;
        }
        return value;
    }

private:
    // Keeps the first reason, which is the most exact one: for an unterminated member name,
    // parseObject also calls this with its own wording, and that is ignored. Returns false so that
    // callers can return it directly.
    bool fail(std::string why) {
        if (error_.empty()) error_ = std::move(why);
        return false;
    }
    bool atEnd() const { return at_ >= text_.size(); }
    // The end reads as a NUL, which no rule of the grammar accepts, so callers can compare without
    // testing for the end first.
    char peek() const { return atEnd() ? '\0' : text_[at_]; }
    void skipWhitespace() {
        while (!atEnd() && (peek() == ' ' || peek() == '\t' || peek() == '\n' || peek() == '\r')) ++at_;
    }
    // At the end of the text substr yields a shorter piece, so a cut word such as "tru" compares
    // unequal. Letters behind a full match are left to the caller, which finds no valid separator
    // there.
    bool literal(std::string_view word) {
        if (text_.substr(at_, word.size()) != word) return fail("bad literal");
        at_ += word.size();
        return true;
    }

    // The first character alone decides the kind. The value must be newly constructed: null leaves
    // its kind untouched, false leaves its flag untouched, and strings are appended to its text.
    bool parseValue(JsonValue& value) {
        switch (peek()) {
        case '{':
            return parseObject(value);
        case '[':
            return parseArray(value);
        case '"':
            value.kind = JsonValue::Kind::String;
            return parseString(value.text);
        case 't':
            value.kind = JsonValue::Kind::Bool;
            value.boolean = true;
            return literal("true");
        case 'f':
            value.kind = JsonValue::Kind::Bool;
            return literal("false");
        case 'n':
            return literal("null");
        default:
            return parseNumber(value);
        }
    }

    bool parseObject(JsonValue& value) {
        value.kind = JsonValue::Kind::Object;
        ++at_;
        skipWhitespace();
        if (peek() == '}') {
            ++at_;
            return true;
        }
        // Each round reads one member, and a comma always leads to another round. A trailing comma
        // therefore fails, since '}' is no member name.
        for (;;) {
            skipWhitespace();
            std::string name;
            if (peek() != '"' || !parseString(name)) return fail("expected a member name");
            if (value.member(name) != nullptr) return fail("duplicate member " + name);
            skipWhitespace();
            if (peek() != ':') return fail("expected ':'");
            ++at_;
            skipWhitespace();
            JsonValue member;
            if (!parseValue(member)) return false;
            // Added only once its value has parsed, which keeps the members in written order.
            value.members.emplace_back(std::move(name), std::move(member));
            skipWhitespace();
            if (peek() == '}') {
                ++at_;
                return true;
            }
            if (peek() != ',') return fail("expected ',' or '}'");
            ++at_;
        }
    }

    bool parseArray(JsonValue& value) {
        value.kind = JsonValue::Kind::Array;
        ++at_;
        skipWhitespace();
        if (peek() == ']') {
            ++at_;
            return true;
        }
        for (;;) {
            skipWhitespace();
            JsonValue item;
            // After a comma an item is required: in "[1,]" the ']' reaches parseNumber and fails
            // as "expected a value".
            if (!parseValue(item)) return false;
            value.items.push_back(std::move(item));
            skipWhitespace();
            if (peek() == ']') {
                ++at_;
                return true;
            }
            if (peek() != ',') return fail("expected ',' or ']'");
            ++at_;
        }
    }

    // Checks the number's form and keeps its spelling, so no digits are lost to rounding and no
    // size is too large.
    bool parseNumber(JsonValue& value) {
        const std::size_t start = at_;
        // Takes a run of digits and tells whether there was at least one.
        const auto digits = [&] {
            const std::size_t from = at_;
            while (!atEnd() && peek() >= '0' && peek() <= '9') ++at_;
            return at_ > from;
        };
        if (peek() == '-') ++at_;
        // A leading zero stands alone. In "012" the number ends after the 0, and the caller then
        // rejects the 1 as unexpected text.
        if (peek() == '0') {
            ++at_;
        } else if (!digits()) {
            return fail("expected a value");
        }
        if (peek() == '.') {
            ++at_;
            if (!digits()) return fail("expected digits after '.'");
        }
        if (peek() == 'e' || peek() == 'E') {
            ++at_;
            if (peek() == '+' || peek() == '-') ++at_;
            if (!digits()) return fail("expected digits in the exponent");
        }
        value.kind = JsonValue::Kind::Number;
        value.text = std::string(text_.substr(start, at_ - start));
        return true;
    }

    // Reads exactly four hex digits in either case, the highest first: "20aC" gives 0x20AC. At the
    // end of the text peek's NUL is no digit, so a short escape fails.
    bool hex4(std::uint32_t& out) {
        out = 0;
        for (int k = 0; k < 4; ++k, ++at_) {
            const char c = peek();
            const int digit = c >= '0' && c <= '9'   ? c - '0'
                              : c >= 'a' && c <= 'f' ? c - 'a' + 10
                              : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                     : -1;
            if (digit < 0) return fail("bad \\u escape");
            out = out * 16 + static_cast<std::uint32_t>(digit);
        }
        return true;
    }

    // Puts the high bits in the lead byte and six bits in each byte after it: 0x20AC becomes E2 82
    // AC. The caller has already ruled out surrogates and joined pairs, so cp is at most 0x10FFFF.
    static void appendUtf8(std::string& out, std::uint32_t cp) {
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (cp >> 18));
            out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }

    // Starts behind the backslash. The short escapes return from the switch; only 'u' goes on to
    // the code below it.
    bool escape(std::string& out) {
        const char c = peek();
        ++at_;
        switch (c) {
        case '"':
            out += '"';
            return true;
        case '\\':
            out += '\\';
            return true;
        case '/':
            out += '/';
            return true;
        case 'b':
            out += '\b';
            return true;
        case 'f':
            out += '\f';
            return true;
        case 'n':
            out += '\n';
            return true;
        case 'r':
            out += '\r';
            return true;
        case 't':
            out += '\t';
            return true;
        case 'u':
            break;
        default:
            return fail("bad escape");
        }
        std::uint32_t cp = 0;
        if (!hex4(cp)) return false;
        // A low surrogate is valid only as the second half of a pair, which the next branch
        // consumes as a whole.
        if (cp >= 0xDC00 && cp <= 0xDFFF) return fail("lone low surrogate");
        if (cp >= 0xD800 && cp <= 0xDBFF) {
            std::uint32_t low = 0;
            if (text_.substr(at_, 2) != "\\u") return fail("lone high surrogate");
            at_ += 2;
            if (!hex4(low)) return false;
            if (low < 0xDC00 || low > 0xDFFF) return fail("lone high surrogate");
            // Each half carries ten bits: D83D and DE00 give 0x10000 + (0x3D << 10) + 0x200 =
            // 0x1F600.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        }
        appendUtf8(out, cp);
        return true;
    }

    // A raw UTF-8 sequence of a string, checked for well-formedness.
    bool rawCharacter(std::string& out) {
        // Reads as 0 past the end. That is no continuation byte, so a sequence cut off by the end
        // of the text fails the range check below.
        const auto byte = [&](std::size_t k) {
            return at_ + k < text_.size() ? static_cast<unsigned char>(text_[at_ + k]) : 0;
        };
        const unsigned char lead = byte(0);
        std::size_t length = 0;
        unsigned char low = 0x80;
        unsigned char high = 0xBF;
        if (lead < 0x80) {
            length = 1;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            // The narrowed second byte keeps out overlong forms after E0 and F0, surrogates after
            // ED, and values above 0x10FFFF after F4. C0 and C1 could only begin overlong forms,
            // so they are not accepted as lead bytes.
            if (lead == 0xE0) low = 0xA0;
            if (lead == 0xED) high = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            if (lead == 0xF0) low = 0x90;
            if (lead == 0xF4) high = 0x8F;
        } else {
            return fail("invalid UTF-8");
        }
        for (std::size_t k = 1; k < length; ++k) {
            const unsigned char c = byte(k);
            // Only the second byte has the special limits; later ones take the full continuation
            // range.
            const bool inRange = k == 1 ? c >= low && c <= high : c >= 0x80 && c <= 0xBF;
            if (!inRange) return fail("invalid UTF-8");
        }
        out.append(text_.substr(at_, length));
        at_ += length;
        return true;
    }

    // Appends to out, so callers pass an empty string. The caller has already seen the opening
    // quote.
    bool parseString(std::string& out) {
        ++at_;  // the opening quote
        for (;;) {
            if (atEnd()) return fail("unterminated string");
            const auto c = static_cast<unsigned char>(peek());
            if (c == '"') {
                ++at_;
                return true;
            }
            // Tested as unsigned, because with a signed char the bytes from 0x80 up would be
            // negative and look like control characters.
            if (c < 0x20) return fail("unescaped control character");
            if (c == '\\') {
                ++at_;
                if (!escape(out)) return false;
            } else if (!rawCharacter(out)) {
                return false;
            }
        }
    }

    std::string_view text_;
    std::size_t at_ = 0;
    std::string error_;
};

}  // namespace

// A linear search. The pointer refers into members and is good only while that vector is
// unchanged.
const JsonValue* JsonValue::member(std::string_view name) const {
    for (const auto& [key, value] : members) {
        if (key == name) return &value;
    }
    return nullptr;
}

std::vector<std::string> JsonValue::names() const {
    std::vector<std::string> result;
    for (const auto& member : members) result.push_back(member.first);
    return result;
}

std::optional<std::int64_t> JsonValue::integer() const {
    if (kind != Kind::Number) return std::nullopt;
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be used up: "1.0" and "1e3" stop early and give nothing, and so does
    // 9223372036854775808, which is out of range.
    if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::optional<JsonValue> parseJson(std::string_view text, std::string& error) {
    return Parser(text).document(error);
}

}  // namespace tunedrg::test
