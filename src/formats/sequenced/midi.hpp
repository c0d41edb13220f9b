// Standard MIDI file recognizer.
#pragma once

#include "formats/core/chain_memory.hpp"
#include "formats/core/format_descriptor.hpp"

namespace tunedrg {

Verdict recognizeMidi(FieldReader& reader, ChainMemory& trackChains);  // slot 15, "MThd"

extern const FormatDescriptor kMidiFormat;

}  // namespace tunedrg
