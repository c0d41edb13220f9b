// Standard MIDI file recognizer.
#pragma once

#include "formats/recognizer.hpp"

namespace tunedrg {

Verdict recognizeMidi(FieldReader& reader, FormatMemory& memory);  // slot 15, "MThd"

}  // namespace tunedrg
