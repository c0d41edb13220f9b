// Tracker MOD recognizers: 31-instrument modules found by the tag at module offset 1080.
#pragma once

#include <array>
#include <cstdint>

#include "formats/core/format_descriptor.hpp"
#include "formats/trackers/mod_layout.hpp"

namespace tunedrg {

inline constexpr std::size_t kModOrderCount = mod::kOrderCount;
inline constexpr std::size_t kModSampleCount = mod::kSampleCount;

// The fields the size depends on, as read from the module.
struct ModSizeFields {
    std::array<std::uint8_t, kModOrderCount> orders{};  // all 128 count, also past the song length
    std::array<std::uint16_t, kModSampleCount> sampleLengthWords{};  // in 2-byte units
};

// 1084 header bytes, (largest order entry + 1) patterns of channels × 256 bytes, and
// the sample data. At most 1084 + 256 × 4096 + 31 × 131,070 bytes.
std::int64_t modSize(const ModSizeFields& fields, int channels);

// /STRICT: the players' checks of the sample records, the song length and the order
// table (mod_plausibility.hpp), beyond the tag and the size.
Verdict recognizeStandardMod(FieldReader& reader, const FormatChoice& choice);  // slot 3, "M.K."
// Slot 4, "CHN" after a digit 1 to 9.
Verdict recognizeDigitChnMod(FieldReader& reader, const FormatChoice& choice);
// Slots 5 and 8 to 13, "10CH" to "16CH".
Verdict recognizeTwoDigitChMod(FieldReader& reader, const FormatChoice& choice);
// Slot 6, "TZ " after a digit 1 to 9; its copy is patched to "CHN" at 1081.
Verdict recognizeTzMod(FieldReader& reader, const FormatChoice& choice);

extern const FormatDescriptor kModFormat;

}  // namespace tunedrg
