// A strict JSON parser (RFC 8259) for checking what the program writes for scripts:
// one value, nothing but whitespace around it, well-formed UTF-8, no control
// character unescaped, no lone surrogate, no duplicate member names.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tunedrg::test {

struct JsonValue {
    enum class Kind { Null, Bool, Number, String, Array, Object };
    Kind kind = Kind::Null;
    bool boolean = false;
    std::string text;  // a string's UTF-8, or a number as written
    std::vector<JsonValue> items;
    std::vector<std::pair<std::string, JsonValue>> members;  // in the order written

    // The member of that name, or null when there is none (or this is no object).
    const JsonValue* member(std::string_view name) const;
    // Member names in order.
    std::vector<std::string> names() const;
    // A number written as an integer; nothing for any other value.
    std::optional<std::int64_t> integer() const;
};

// The value, or nothing with the reason in error.
std::optional<JsonValue> parseJson(std::string_view text, std::string& error);

}  // namespace tunedrg::test
