// MadTracker 2 modules (MT2), which start with their pattern "MT20".
#pragma once

#include "formats/core/chain_memory.hpp"
#include "formats/core/counted_chain_memory.hpp"
#include "formats/core/format_descriptor.hpp"

namespace tunedrg {

// The runs of patterns, drum patterns and automation envelopes, and the chains of
// sub-chunks of the extra data, that the walks of one file have passed: a file that
// nests headers in every record of one long run walks it once.
struct Mt2Memory {
    CountedChainMemory runs;
    ChainMemory subChunks;
};

// Pattern: "MT20" at module offset 0.
Verdict recognizeMt2(FieldReader& reader, Mt2Memory& memory);

extern const FormatDescriptor kMt2Format;

}  // namespace tunedrg
