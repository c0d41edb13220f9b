// Standard MIDI file recognizer.
#pragma once

#include "formats/core/recognizer.hpp"

namespace tunedrg {

Verdict recognizeMidi(FieldReader& reader, FormatMemory& memory);  // slot 15, "MThd"

}  // namespace tunedrg
