// Farandole Composer modules (FAR), which start with their pattern "FAR" FEh.
#pragma once

#include <cstdint>

#include "formats/core/format_descriptor.hpp"

namespace tunedrg {

inline constexpr int kFarSampleSlots = 64;
inline constexpr int kFarPatternSlots = 256;

// Each find costs at most this many bytes read: the header fields, the pattern sizes,
// the sample map and every sample's length field.
inline constexpr std::int64_t kFarMaxBytesRead =
    3 + 2 + 2 + 2 * kFarPatternSlots + 8 + 4 * kFarSampleSlots + 40;

// Pattern: "FAR" FEh at module offset 0.
Verdict recognizeFar(FieldReader& reader);

extern const FormatDescriptor kFarFormat;

}  // namespace tunedrg
