// Sun/NeXT audio files (AU).
#pragma once

#include "formats/core/recognizer.hpp"

namespace tunedrg {

Verdict recognizeSunAu(FieldReader& reader, FormatMemory& memory);  // ".snd"

}  // namespace tunedrg
