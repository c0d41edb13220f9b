// What a recognizer answers for one find: rejected, with how far the scan moves on;
// or found, with everything the report shows, the embedded file's range, how its copy
// is named and patched, and how far the scan moves on.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace tunedrg {

// Bytes of the scanned file shown as a title: each byte one DOS glyph.
class Title {
public:
    static constexpr std::size_t kCapacity = 64;

    Title() = default;
    // bytes.size() must not exceed kCapacity.
    Title(std::span<const std::uint8_t> bytes, bool onOwnLine)
        : length_(bytes.size()), onOwnLine_(onOwnLine) {
        std::copy(bytes.begin(), bytes.end(), bytes_.begin());
    }

    std::span<const std::uint8_t> bytes() const { return {bytes_.data(), length_}; }
    // The bytes start on the line below the label instead of behind it.
    bool onOwnLine() const { return onOwnLine_; }

private:
    std::array<std::uint8_t, kCapacity> bytes_{};
    std::size_t length_ = 0;
    bool onOwnLine_ = false;
};

// The report's channel line: lead text (CP866), then one byte of the file shown as
// its glyph ("Число каналов: " and the tag's digit).
struct ChannelLine {
    std::string_view lead;
    std::uint8_t character = 0;
    int channels = 0;  // the count it stands for, for listings
};

// Bytes to write over the copy at an offset from its start once it is whole.
struct CopyPatch {
    std::int64_t offset = 0;
    std::string_view bytes;
};

struct Find {
    std::string_view header = {};  // the report's first line, CP866
    std::optional<ChannelLine> channelLine = std::nullopt;
    std::optional<Title> title = std::nullopt;
    std::string_view shortName = {};  // the format's name for listings: "mod", "s3m", "wav", ...
    std::int64_t start = 0;           // offset of the embedded file in the scanned file
    std::int64_t size = 0;            // its length; start + size never exceeds the file's size
    std::string_view extension = {};  // of the copy's name: ".mod"
    std::optional<CopyPatch> patch = std::nullopt;
};

class Verdict {
public:
    enum class Kind {
        Rejected,  // no report; the scan moves on by advance()
        Found,     // report and offer find(); then the scan moves on by advance()
        EndsScan,  // the rest of this file cannot be scanned (an input error): no report
        // The header of a compressed stream (with /UNPACK): the scan loop decodes it
        // and scans its bytes; then the scan moves on by advance(), as after a
        // rejection, so the stream's own bytes are scanned as they stand too.
        Stream,
    };

    static Verdict rejected(std::int64_t advance) { return Verdict(Kind::Rejected, advance, {}); }
    static Verdict found(const Find& find, std::int64_t advance) {
        return Verdict(Kind::Found, advance, find);
    }
    static Verdict endsScan() { return Verdict(Kind::EndsScan, 0, {}); }
    static Verdict stream(std::int64_t advance) { return Verdict(Kind::Stream, advance, {}); }

    Kind kind() const { return kind_; }
    bool isFound() const { return kind_ == Kind::Found; }
    // From the pattern's first byte.
    std::int64_t advance() const { return advance_; }
    const Find& find() const { return find_; }

private:
    Verdict(Kind kind, std::int64_t advance, const Find& find)
        : kind_(kind), advance_(advance), find_(find) {}

    Kind kind_;
    std::int64_t advance_;
    Find find_;
};

// The verdict on a whole embedded file of a format whose scan goes on behind the
// file's end (the formats asked for by switch): found, with the advance from the
// pattern's first byte, at findAt, to the end of the file.
inline Verdict foundBehindItsEnd(std::int64_t findAt, std::string_view header, std::string_view shortName,
                                 std::string_view extension, std::int64_t start, std::int64_t size,
                                 std::optional<Title> title = std::nullopt) {
    return Verdict::found(Find{.header = header,
                               .title = title,
                               .shortName = shortName,
                               .start = start,
                               .size = size,
                               .extension = extension},
                          start + size - findAt);
}

}  // namespace tunedrg
