// PolyTracker modules (PTM), found by "PTMF" at module offset 44.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "formats/recognizer.hpp"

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

// Where the patterns that walks walked end, by their offset in the file. A pattern's
// length depends only on the bytes from its offset on, so headers whose pattern tables
// name the same offsets (a run of copies of one header in front of one module) walk
// each pattern once instead of each header its own 128 walks of up to
// kPtmMaxPatternBytes. A table of fixed size: an offset whose room another holds is
// walked again.
class PtmPatternMemory {
public:
    enum class Outcome { Ended, NotAPattern, BeyondEnd };
    struct Known {
        Outcome outcome = Outcome::Ended;
        std::int64_t end = 0;  // where an Ended pattern ends
    };
    const Known* known(std::uint64_t generation, std::int64_t offset) const;
    void remember(std::uint64_t generation, std::int64_t offset, Known known);

    // Patterns that walks walked step by step, for tests of the work a file costs.
    std::uint64_t walks = 0;

private:
    struct Entry {
        std::uint64_t generation = 0;
        std::int64_t offset = -1;
        Known known;
    };
    static constexpr std::size_t kEntries = 1024;
    std::array<Entry, kEntries> entries_{};
};

// Pattern: "PTMF" at module offset 44.
Verdict recognizePtm(FieldReader& reader, FormatMemory& memory);

}  // namespace tunedrg
