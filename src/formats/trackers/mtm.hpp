// MultiTracker (MTM) recognizer.
#pragma once

#include <cstdint>
#include <span>

#include "formats/core/format_descriptor.hpp"

namespace tunedrg {

// The counts of an MTM header that the size depends on.
struct MtmHeaderCounts {
    std::uint16_t tracks = 0;
    std::uint8_t lastPattern = 0;
    std::uint16_t commentLength = 0;
    std::uint8_t samples = 0;
};

// Everything but the sample data: the 66-byte header, 37 bytes per sample record, the
// 128-byte order table, 192 bytes per track, 64 per pattern and the comment.
std::int64_t mtmSizeBeforeSamples(const MtmHeaderCounts& counts);

// /STRICT: the 66-byte header as MultiTracker writes it: a version byte below 20h at
// 3, a last order number of at most 127 at 27, at most 64 beats per track at 32 and 1
// to 32 channels at 33.
bool mtmHeaderPlausible(std::span<const std::uint8_t, 66> header);

Verdict recognizeMtm(FieldReader& reader, const FormatChoice& choice);  // slot 7, "MTM"

extern const FormatDescriptor kMtmFormat;

}  // namespace tunedrg
