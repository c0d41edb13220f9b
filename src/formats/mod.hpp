// Tracker MOD recognizers: 31-instrument modules found by the tag at module offset 1080.
#pragma once

#include <array>
#include <cstdint>

namespace tunedrg {

struct RunState;

inline constexpr std::size_t kModOrderCount = 128;
inline constexpr std::size_t kModSampleCount = 31;

// The fields the size depends on, as read from the module.
struct ModSizeFields {
    std::array<std::uint8_t, kModOrderCount> orders{};  // all 128 count, also past the song length
    std::array<std::uint16_t, kModSampleCount> sampleLengthWords{};  // in 2-byte units
};

// 1084 header bytes, (largest order entry + 1) patterns of channels × 256 bytes, and
// the sample data. At most 1084 + 256 × 4096 + 31 × 131,070 bytes.
std::int64_t modSize(const ModSizeFields& fields, int channels);

void recognizeStandardMod(RunState& run);    // slot 3, "M.K."
void recognizeDigitChnMod(RunState& run);    // slot 4, "CHN" after a digit 1 to 9
void recognizeTwoDigitChMod(RunState& run);  // slots 5 and 8 to 13, "10CH" to "16CH"
void recognizeTzMod(RunState& run);          // slot 6, "TZ " after a digit 1 to 9

}  // namespace tunedrg
