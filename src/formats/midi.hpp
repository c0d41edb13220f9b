// Standard MIDI file recognizer.
#pragma once

namespace tunedrg {

struct RunState;

void recognizeMidi(RunState& run);  // slot 15, "MThd"

}  // namespace tunedrg
