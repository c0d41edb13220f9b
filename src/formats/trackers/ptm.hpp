// PolyTracker modules (PTM), found by "PTMF" at module offset 44.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "formats/core/format_descriptor.hpp"

namespace tunedrg {

inline constexpr int kPtmMaxPatterns = 128;
inline constexpr int kPtmMaxSamples = 255;
// A row holds at most one entry for each of the 32 channels a channel byte can name,
// an entry at most 6 bytes, and a row ends with a zero byte.
inline constexpr std::int64_t kPtmMaxPatternBytes = 64 * (32 * 6 + 1);

// Where the packed pattern that starts at bytes[0] ends (its length in bytes), or
// kPtmBytesEnd when bytes end first, kPtmRowTooLong when a row holds more than 32 entries.
inline constexpr std::int64_t kPtmBytesEnd = -1;
inline constexpr std::int64_t kPtmRowTooLong = -2;
std::int64_t ptmPatternLength(std::span<const std::uint8_t> bytes);

// Each find costs at most this many bytes read: the header, three fields of every
// sample record, and every pattern walked once.
inline constexpr std::int64_t kPtmMaxBytesRead =
    608 + 9 * kPtmMaxSamples + kPtmMaxPatterns * kPtmMaxPatternBytes;

// Where the patterns that walks walked end, by their offset in the file, and where
// the rows they passed end, by their first byte. A pattern's length, and a row's,
// depends only on the bytes from its offset on, so headers whose pattern tables name
// the same offsets (a run of copies of one header in front of one module) walk each
// pattern once, and patterns that start at other offsets of the same rows (16 bytes
// apart, say) share the rows behind their first: without this, each header would walk
// its own 128 patterns of up to kPtmMaxPatternBytes. Tables of fixed size: an offset
// whose room another holds is walked again.
class PtmPatternMemory {
public:
    enum class Outcome { Ended, NotAPattern, BeyondEnd };
    struct Known {
        Outcome outcome = Outcome::Ended;
        std::int64_t end = 0;  // where an Ended pattern ends
    };
    const Known* known(std::uint64_t generation, std::int64_t offset) const;
    void remember(std::uint64_t generation, std::int64_t offset, Known known);

    // A row read to its end: the offset behind its zero byte; or the offset of the
    // entry too many (a 33rd), or the end of the file where the row runs into it.
    struct Row {
        enum class Kind { Ended, TooLong, RunsPastEnd } kind = Kind::Ended;
        std::int64_t at = 0;
    };
    const Row* knownRow(std::uint64_t generation, std::int64_t offset) const;
    void rememberRow(std::uint64_t generation, std::int64_t offset, Row row);

    // Patterns and rows that walks read byte by byte, for tests of the work a file costs.
    std::uint64_t walks = 0;
    std::uint64_t rowsRead = 0;

private:
    struct Entry {
        std::uint64_t generation = 0;
        std::int64_t offset = -1;
        Known known;
    };
    struct RowEntry {
        std::uint64_t generation = 0;
        std::int64_t offset = -1;
        Row row;
    };
    static constexpr std::size_t kEntries = 1024;
    static constexpr std::size_t kRowEntries = 8192;
    std::array<Entry, kEntries> entries_{};
    std::array<RowEntry, kRowEntries> rows_{};
};

// The walk of the pattern at offset, row by row through the memory: Ended with its
// end, NotAPattern, or BeyondEnd where the file ends first, exactly as
// ptmPatternLength over the bytes from offset (at most kPtmMaxPatternBytes of them)
// decides; nothing after an input error.
std::optional<PtmPatternMemory::Known> ptmWalkPattern(FieldReader& reader, PtmPatternMemory& memory,
                                                      std::int64_t offset);

// Pattern: "PTMF" at module offset 44.
Verdict recognizePtm(FieldReader& reader, PtmPatternMemory& patterns);

extern const FormatDescriptor kPtmFormat;

}  // namespace tunedrg
