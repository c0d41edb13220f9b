// RIFF wave and Creative Voice recognizers.
#pragma once

#include <cstdint>

#include "formats/core/chain_memory.hpp"
#include "formats/core/format_descriptor.hpp"

namespace tunedrg {

// Size of a RIFF file from its chunk length field: length + 8, never wrapped.
constexpr std::int64_t waveSize(std::uint32_t riffLength) {
    return static_cast<std::int64_t>(riffLength) + 8;
}

Verdict recognizeWav(FieldReader& reader, ChainMemory& dataChunkWalks);  // slot 14, "RIFF"
Verdict recognizeVoc(FieldReader& reader, ChainMemory& blockChains);  // slot 16, "Creative Voice File"

extern const FormatDescriptor kWaveFormat;
extern const FormatDescriptor kVoiceFormat;

}  // namespace tunedrg
