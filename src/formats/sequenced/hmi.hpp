// HMI Sound Operating System songs: HMP (both header variants) and HMI.
#pragma once

#include "formats/core/recognizer.hpp"

namespace tunedrg {

Verdict recognizeHmp(FieldReader& reader, FormatMemory& memory);  // "HMIMIDIP"
Verdict recognizeHmi(FieldReader& reader, FormatMemory& memory);  // "HMI-MIDISONG061595"

}  // namespace tunedrg
