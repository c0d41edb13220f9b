// DMX MUS scores, the music lumps of Doom-engine games.
#pragma once

#include "formats/core/recognizer.hpp"

namespace tunedrg {

Verdict recognizeDmxMus(FieldReader& reader, FormatMemory& memory);  // "MUS" 1Ah

}  // namespace tunedrg
