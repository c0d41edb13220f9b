// AdLib music: Creative Music Files (CMF) and Reality AdLib Tracker tunes (RAD),
// each sized by walking to the end of its music data.
#pragma once

#include "formats/core/chain_memory.hpp"
#include "formats/core/format_descriptor.hpp"

namespace tunedrg {

Verdict recognizeCmf(FieldReader& reader, ChainMemory& eventWalks);    // "CTMF"
Verdict recognizeRad(FieldReader& reader, ChainMemory& patternWalks);  // "RAD by REALiTY!!"

extern const FormatDescriptor kCmfFormat;
extern const FormatDescriptor kRadFormat;

}  // namespace tunedrg
