// RIFF wave and Creative Voice recognizers.
#pragma once

#include <cstdint>

namespace tunedrg {

struct RunState;

// Size of a RIFF file from its chunk length field: length + 8, never wrapped.
constexpr std::int64_t waveSize(std::uint32_t riffLength) {
    return static_cast<std::int64_t>(riffLength) + 8;
}

void recognizeWav(RunState& run);  // slot 14, "RIFF"
void recognizeVoc(RunState& run);  // slot 16, "Creative Voice File"

}  // namespace tunedrg
