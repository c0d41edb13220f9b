// Standard MIDI file recognizer.
#pragma once

#include <cstdint>
#include <span>

#include "formats/core/chain_memory.hpp"
#include "formats/core/format_descriptor.hpp"

namespace tunedrg {

// /STRICT: the 14 bytes of the header chunk hold a header length of 6 to 255 (the
// walk reads only its lowest byte), a file format 0 to 2 and at least one track.
bool midiHeaderPlausible(std::span<const std::uint8_t, 14> header);

// Slot 15, "MThd"; with /STRICT the header must be plausible and a track chunk must
// follow it.
Verdict recognizeMidi(FieldReader& reader, ChainMemory& trackChains, const FormatChoice& choice);

extern const FormatDescriptor kMidiFormat;

}  // namespace tunedrg
