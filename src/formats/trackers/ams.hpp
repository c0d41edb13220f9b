// AMS modules of two DOS trackers: Extreme's Tracker ("Extreme") and Velvet Studio
// ("AMShdr" 1Ah).
#pragma once

#include "formats/core/counted_chain_memory.hpp"
#include "formats/core/format_descriptor.hpp"

namespace tunedrg {

// The runs of names, patterns and instruments that the walks of one file have passed:
// a file that nests headers in every record of one long run walks it once.
struct AmsMemory {
    CountedChainMemory runs;
};

// Pattern: "Extreme" at module offset 0 (Extreme's Tracker).
Verdict recognizeAmsExtreme(FieldReader& reader, AmsMemory& memory);
// Pattern: "AMShdr" 1Ah at module offset 0 (Velvet Studio).
Verdict recognizeAmsVelvet(FieldReader& reader, AmsMemory& memory);

extern const FormatDescriptor kAmsFormat;

}  // namespace tunedrg
