// General DigiMusic modules (GDM), which start with their pattern "GDM" FEh.
#pragma once

#include <cstdint>

#include "formats/core/format_descriptor.hpp"

namespace tunedrg {

// The counts are stored less one byte each: 1 to 256 patterns and samples.
inline constexpr int kGdmMostPatterns = 256;
inline constexpr int kGdmMostSamples = 256;

// Each find costs at most this many bytes read: the header, every pattern's length
// word and every sample header's length field.
inline constexpr std::int64_t kGdmMaxBytesRead = 157 + 2 * kGdmMostPatterns + 4 * kGdmMostSamples;

// Where the module ends: the largest end of the structures its header points to.
struct GdmExtents {
    std::int64_t orders = 0;         // order table offset + orders
    std::int64_t patterns = 0;       // pattern offset + the sum of the pattern lengths
    std::int64_t sampleHeaders = 0;  // sample header offset + 62 × samples
    std::int64_t sampleData = 0;     // sample data offset + the sum of the sample lengths
    std::int64_t texts = 0;          // the largest end of message, scrolly and graphic
};
std::int64_t gdmSize(const GdmExtents& extents);

// Pattern: "GDM" FEh at module offset 0.
Verdict recognizeGdm(FieldReader& reader);

extern const FormatDescriptor kGdmFormat;

}  // namespace tunedrg
