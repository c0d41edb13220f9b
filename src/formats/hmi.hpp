// HMI Sound Operating System songs: HMP (both header variants).
#pragma once

#include "formats/recognizer.hpp"

namespace tunedrg {

Verdict recognizeHmp(FieldReader& reader, FormatMemory& memory);  // "HMIMIDIP"

}  // namespace tunedrg
