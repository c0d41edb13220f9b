// DSM modules of two trackers that share the extension: the Digital Sound Interface
// Kit's RIFF form "DSMF", and Dynamic Studio's "DSm" 1Ah.
#pragma once

#include <cstdint>

#include "formats/core/chain_memory.hpp"
#include "formats/core/format_descriptor.hpp"

namespace tunedrg {

// Pattern "DSMFSONG" at module offset 8: the form type and the id of the first chunk.
// The module's "RIFF" at 0 is the wave slot's pattern; this one is the module's own.
// The memory holds where chunk chains end (see dsm.cpp).
Verdict recognizeDsmf(FieldReader& reader, ChainMemory& chunkChains);

// The counts a Dynamic Studio module's size follows from.
struct DynamicStudioLayout {
    std::int64_t channels = 0;
    std::int64_t samples = 0;
    std::int64_t orders = 0;
    std::int64_t patterns = 0;         // the highest order entry + 1
    std::int64_t sampleDataBytes = 0;  // every sample's length, twice for 16-bit ones
};
std::int64_t dynamicStudioSize(const DynamicStudioLayout& layout);

// Pattern "DSm" 1Ah 20h (the version) at module offset 0.
Verdict recognizeDynamicStudio(FieldReader& reader);

extern const FormatDescriptor kDsmFormat;

}  // namespace tunedrg
