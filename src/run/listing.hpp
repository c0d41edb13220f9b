// The listing for scripts: one JSON object per line on standard output, one for
// every find and one with the run's totals at the end.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <span>

#include "formats/core/verdict.hpp"
#include "unpack/stream_header.hpp"

namespace tunedrg {

// What a run has done, for the last line of the listing.
struct RunTotals {
    std::int64_t filesScanned = 0;     // opened and read through (or up to a copy that failed)
    std::int64_t filesUnreadable = 0;  // not opened, or reading them failed
    std::int64_t finds = 0;
    std::int64_t copiesWritten = 0;
    std::int64_t bytesWritten = 0;
};

// True when bytes are well-formed UTF-8 (no overlong forms, no surrogates, nothing
// above U+10FFFF).
bool isValidUtf8(std::string_view bytes);

// A JSON string of bytes read as UTF-8: each byte that does not begin a well-formed
// sequence becomes U+FFFD. Quotes and backslashes are escaped, and so is every
// control character, C0, DEL and C1 alike, so that no listing can drive a terminal.
std::string jsonString(std::string_view bytes);

// {"type":"find","path":...,"offset":...,"size":...,"format":...} with "channels"
// when the report shows a channel count, "title" (the DOS glyph of each byte) when
// the format has one, "copy" when a copy was written, and "path_hex" (the path's
// bytes in hexadecimal) when the path is not valid UTF-8, and "inside" for a find in
// the decoded bytes of compressed streams (/UNPACK): their chain, outermost first,
// [{"format":"zip","method":"deflate","offset":...,"member":"..."}, ...], "method" and
// "member" where the stream has them. No line break.
std::string findObject(std::string_view path, const Find& find, const std::optional<std::string>& copyPath,
                       std::span<const unpack::StreamLink> inside = {});
// {"type":"totals","files_scanned":...,"files_unreadable":...,"finds":...,
// "copies_written":...,"bytes_written":...}. No line break.
std::string totalsObject(const RunTotals& totals);

// Writes the lines to a file descriptor, gathered in pieces.
class Listing {
public:
    explicit Listing(int fd) : fd_(fd) {}
    Listing(const Listing&) = delete;
    Listing& operator=(const Listing&) = delete;
    ~Listing() { flush(); }

    void line(std::string_view object);
    void flush();
    // True once a write has failed: some of the listing was lost.
    bool failed() const { return failed_; }

private:
    int fd_;
    std::string pending_;
    bool failed_ = false;
};

}  // namespace tunedrg
