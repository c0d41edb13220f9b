// RIFF wave and Creative Voice recognizers.
#pragma once

#include <cstdint>
#include <span>

#include "formats/core/chain_memory.hpp"
#include "formats/core/format_descriptor.hpp"

namespace tunedrg {

// Size of a RIFF file from its chunk length field: length + 8, never wrapped.
constexpr std::int64_t waveSize(std::uint32_t riffLength) {
    return static_cast<std::int64_t>(riffLength) + 8;
}

// /STRICT: a RIFF is a wave only with the form type "WAVE" and a "fmt " chunk among
// its first chunks whose body (16 bytes judged here) holds a format tag, channels, a
// sampling rate and a block alignment, none of them 0.
bool waveFormatPlausible(std::span<const std::uint8_t, 16> formatBody);
// /STRICT: a voice file's 26-byte header with 1Ah behind the signature, a version
// word of major version 1, the check word (the version's complement plus 1234h) and
// a data offset from 26 up to below available, the bytes from the header to the end
// of the file.
bool vocHeaderPlausible(std::span<const std::uint8_t, 26> header, std::int64_t available);

Verdict recognizeWav(FieldReader& reader, ChainMemory& dataChunkWalks,
                     const FormatChoice& choice);  // slot 14, "RIFF"
Verdict recognizeVoc(FieldReader& reader, ChainMemory& blockChains,
                     const FormatChoice& choice);  // slot 16, "Creative Voice File"

extern const FormatDescriptor kWaveFormat;
extern const FormatDescriptor kVoiceFormat;

}  // namespace tunedrg
