// AdLib music: Creative Music Files (CMF) and Reality AdLib Tracker tunes (RAD),
// each sized by walking to the end of its music data.
#pragma once

#include "formats/core/recognizer.hpp"

namespace tunedrg {

Verdict recognizeCmf(FieldReader& reader, FormatMemory& memory);  // "CTMF"
Verdict recognizeRad(FieldReader& reader, FormatMemory& memory);  // "RAD by REALiTY!!"

}  // namespace tunedrg
