// JSON Lines of the finds and the totals.
#include "run/listing.hpp"

#include "platform/console.hpp"
#include "platform/files.hpp"

namespace tunedrg {

namespace {

void appendEscape(std::string& out, unsigned value) {
    static constexpr char kDigits[] = "0123456789abcdef";
    out += "\\u00";
    out += kDigits[(value >> 4) & 0xF];
    out += kDigits[value & 0xF];
}

std::string hexOf(std::string_view bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(bytes.size() * 2);
    for (const char c : bytes) {
        // Plain char may be signed; without the cast a byte such as 0xE9 could turn negative and
        // index outside kDigits.
        const auto byte = static_cast<unsigned char>(c);
        hex += kDigits[byte >> 4];
        hex += kDigits[byte & 0xF];
    }
    return hex;
}

// out must already hold the opening brace: a length of 1 means no member yet, so no comma is
// written. Both name and jsonValue go in verbatim, so a string value has to come through
// jsonString or carry its own quotes.
void appendMember(std::string& out, std::string_view name, std::string_view jsonValue) {
    out += out.size() > 1 ? ",\"" : "\"";
    out += name;
    out += "\":";
    out += jsonValue;
}

}  // namespace

bool isValidUtf8(std::string_view bytes) {
    for (std::size_t at = 0; at < bytes.size();) {
        const std::size_t length = utf8SequenceLength(bytes, at);
        if (length == 0) return false;
        at += length;
    }
    return true;
}

// Returns the text with its quotes. Malformed input never fails: each byte that starts no valid
// sequence becomes one U+FFFD and decoding resumes at the next byte, so the original bytes cannot
// be recovered from the result.
std::string jsonString(std::string_view bytes) {
    std::string out = "\"";
    for (std::size_t at = 0; at < bytes.size();) {
        const std::size_t length = utf8SequenceLength(bytes, at);
        const auto lead = static_cast<unsigned char>(bytes[at]);
        if (length == 0) {
            out += "\xEF\xBF\xBD";  // U+FFFD
            ++at;
            continue;
        }
        if (length == 1) {
            if (lead == '"' || lead == '\\') {
                out += '\\';
                out += static_cast<char>(lead);
            } else if (lead == '\n') {
                out += "\\n";
            } else if (lead == '\t') {
                out += "\\t";
            } else if (lead < 0x20 || lead == 0x7F) {
                // JSON demands an escape below 0x20; DEL (0x7F) is escaped as well, though JSON
                // would accept it raw.
                appendEscape(out, lead);
            } else {
                out += static_cast<char>(lead);
            }
        } else if (lead == 0xC2 && static_cast<unsigned char>(bytes[at + 1]) < 0xA0) {
            appendEscape(out, static_cast<unsigned char>(bytes[at + 1]));  // U+0080 to U+009F
        } else {
            out.append(bytes.substr(at, length));
        }
        at += length;
    }
    out += '"';
    return out;
}

namespace {

// Keeps the order of the links. An empty method or member is left out, not written as an empty
// string.
std::string insideArray(std::span<const unpack::StreamLink> inside) {
    std::string out = "[";
    for (const unpack::StreamLink& link : inside) {
        if (out.size() > 1) out += ',';
        std::string object = "{";
        appendMember(object, "format", jsonString(unpack::containerName(link.container)));
        if (!link.method.empty()) appendMember(object, "method", jsonString(link.method));
        appendMember(object, "offset", std::to_string(link.offset));
        if (!link.member.empty()) appendMember(object, "member", jsonString(link.member));
        out += object + '}';
    }
    out += ']';
    return out;
}

// A path is a string of bytes and need not be UTF-8. As jsonString loses malformed bytes, such a
// path gets a second member with the exact bytes in hex: the bytes 61 FF under "path" also give
// "path_hex":"61ff".
void appendPath(std::string& out, std::string_view name, std::string_view path) {
    appendMember(out, name, jsonString(path));
    if (!isValidUtf8(path)) appendMember(out, std::string(name) + "_hex", jsonString(hexOf(path)));
}

// A title's padding: the blanks and zero bytes that fill its field after the text.
std::span<const std::uint8_t> withoutPadding(std::span<const std::uint8_t> title) {
    std::size_t length = title.size();
    while (length > 0 && (title[length - 1] == 0x00 || title[length - 1] == 0x20)) --length;
    // Only the tail is cut; blanks at the start or inside stay. A title of nothing but padding
    // ends up with length 0.
    return title.first(length);
}

}  // namespace

// Builds one object without a line end, which Listing::line adds. Optional members are omitted
// when there is nothing to say, so a reader must not expect them in every find.
std::string findObject(std::string_view path, const Find& find, const FindNotes& notes) {
    std::string out = "{";
    appendMember(out, "type", "\"find\"");
    appendPath(out, "path", path);
    appendMember(out, "offset", std::to_string(find.start));
    appendMember(out, "size", std::to_string(find.size));
    appendMember(out, "format", jsonString(find.shortName));
    if (find.channelLine) appendMember(out, "channels", std::to_string(find.channelLine->channels));
    if (find.title) {
        const auto title = withoutPadding(find.title->bytes());
        appendMember(out, "title", jsonString(encodeData(title, ConsoleEncoding::Utf8)));
    }
    if (notes.copyPath) appendPath(out, "copy", *notes.copyPath);
    if (notes.sameAs) appendPath(out, "same_as", *notes.sameAs);
    if (!notes.otherNames.empty()) {
        std::string names = "[";
        for (const std::string& name : notes.otherNames) {
            if (names.size() > 1) names += ',';
            names += jsonString(name);
        }
        appendMember(out, "other_names", names + "]");
    }
    if (!notes.inside.empty()) appendMember(out, "inside", insideArray(notes.inside));
    out += '}';
    return out;
}

std::string findObject(std::string_view path, const Find& find, const std::optional<std::string>& copyPath) {
    return findObject(path, find, FindNotes{.copyPath = copyPath, .sameAs = std::nullopt, .otherNames = {}});
}

// The caller names the type, so different outcomes of a copy can share this one shape.
std::string copyObject(std::string_view type, std::string_view path, std::int64_t offset,
                       std::string_view copyPath, std::string_view reason) {
    std::string out = "{";
    appendMember(out, "type", jsonString(type));
    appendPath(out, "path", path);
    appendMember(out, "offset", std::to_string(offset));
    appendPath(out, "copy", copyPath);
    appendMember(out, "reason", jsonString(reason));
    out += '}';
    return out;
}

// Every count is written even when it is zero. runUntilDone calls this after scanTheRun has
// returned, so the counts cover the whole run.
std::string totalsObject(const RunTotals& totals) {
    std::string out = "{";
    appendMember(out, "type", "\"totals\"");
    appendMember(out, "files_scanned", std::to_string(totals.filesScanned));
    appendMember(out, "files_unreadable", std::to_string(totals.filesUnreadable));
    appendMember(out, "directories_unreadable", std::to_string(totals.directoriesUnreadable));
    appendMember(out, "finds", std::to_string(totals.finds));
    appendMember(out, "copies_written", std::to_string(totals.copiesWritten));
    appendMember(out, "copies_skipped", std::to_string(totals.copiesSkipped));
    appendMember(out, "bytes_written", std::to_string(totals.bytesWritten));
    appendMember(out, "errors", std::to_string(totals.errors));
    out += '}';
    return out;
}

// object must hold no raw line break, or it would split into two records; jsonString keeps to this
// by escaping them. The size is checked after the whole line is appended, so a flush hands over
// complete lines. Anything under 16384 bytes stays in memory until a later line or an explicit
// flush.
void Listing::line(std::string_view object) {
    pending_.append(object);
    pending_ += '\n';
    constexpr std::size_t kMostHeld = 16 * 1024;
    if (pending_.size() >= kMostHeld) flush();
}

void Listing::flush() {
    if (pending_.empty()) return;
    // A short write is remembered in failed_ and the held text is dropped, not retried. Later
    // lines are still attempted, and runUntilDone asks failed() after its last flush so that the
    // loss reaches the exit code.
    if (writeAll(fd_, pending_.data(), pending_.size()) < pending_.size()) failed_ = true;
    pending_.clear();
}

}  // namespace tunedrg
