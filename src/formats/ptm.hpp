// PolyTracker modules (PTM), found by "PTMF" at module offset 44.
#pragma once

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

// Pattern: "PTMF" at module offset 44.
Verdict recognizePtm(FieldReader& reader, FormatMemory& memory);

}  // namespace tunedrg
