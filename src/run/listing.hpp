// The listing for scripts: one JSON object per line on standard output, one for
// every find and one with the run's totals at the end.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "formats/core/verdict.hpp"
#include "unpack/stream_header.hpp"

namespace tunedrg {

// What a run has done, for the last line of the listing.
struct RunTotals {
    std::int64_t filesScanned = 0;           // opened and read through (or up to a copy that failed)
    std::int64_t filesUnreadable = 0;        // not opened, or reading them failed
    std::int64_t directoriesUnreadable = 0;  // left out of the search: they could not be listed
    std::int64_t finds = 0;
    std::int64_t copiesWritten = 0;
    std::int64_t copiesSkipped = 0;  // asked for, not written, nothing failed
    std::int64_t bytesWritten = 0;
    std::int64_t errors = 0;  // each said on standard error with its reason
    // For the closing summary: the files that were opened, their bytes, the finds by
    // the format's short name.
    std::int64_t filesOpened = 0;
    std::int64_t bytesScanned = 0;
    std::map<std::string, std::int64_t> findsByFormat;
};

// True when bytes are well-formed UTF-8 (no overlong forms, no surrogates, nothing
// above U+10FFFF).
bool isValidUtf8(std::string_view bytes);

// A JSON string of bytes read as UTF-8: each byte that does not begin a well-formed
// sequence becomes U+FFFD. Quotes and backslashes are escaped, and so is every
// control character, C0, DEL and C1 alike, so that no listing can drive a terminal.
std::string jsonString(std::string_view bytes);

// What the listing says of a find beside the find itself.
struct FindNotes {
    std::optional<std::string> copyPath;      // the copy written
    std::optional<std::string> sameAs;        // /UNIQUE: the earlier copy with the same bytes
    std::span<const std::string> otherNames;  // the file's other names, scanned once
    // /UNPACK: the streams the find lies in, outermost first
    std::span<const unpack::StreamLink> inside = {};
};

// {"type":"find","path":...,"offset":...,"size":...,"format":...} with "channels"
// when the report shows a channel count, "title" (the DOS glyph of each byte, the
// padding blanks at its end left out) when the format has one, "copy" when a copy was
// written, "same_as" when /UNIQUE did not write it, "other_names" when the file was
// reached under other names too, "path_hex" (the path's bytes in hexadecimal)
// when the path is not valid UTF-8, and "inside" for a find in the decoded bytes of
// compressed streams (/UNPACK): their chain, outermost first,
// [{"format":"zip","method":"deflate","offset":...,"member":"..."}, ...], "method" and
// "member" where the stream has them. No line break.
std::string findObject(std::string_view path, const Find& find, const FindNotes& notes);
std::string findObject(std::string_view path, const Find& find, const std::optional<std::string>& copyPath);
// {"type":"copy_skipped" or "copy_failed","path":...,"offset":...,"copy":...,
// "reason":...}: the find at offset of the file at path, the name its copy was to
// have. No line break.
std::string copyObject(std::string_view type, std::string_view path, std::int64_t offset,
                       std::string_view copyPath, std::string_view reason);
// {"type":"totals","files_scanned":...,"files_unreadable":...,
// "directories_unreadable":...,"finds":...,"copies_written":...,"copies_skipped":...,
// "bytes_written":...,"errors":...}. No line break.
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
