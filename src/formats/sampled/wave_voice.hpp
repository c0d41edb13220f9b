// RIFF wave and Creative Voice recognizers.
#pragma once

#include <cstdint>

#include "formats/core/recognizer.hpp"

namespace tunedrg {

// Size of a RIFF file from its chunk length field: length + 8, never wrapped.
constexpr std::int64_t waveSize(std::uint32_t riffLength) {
    return static_cast<std::int64_t>(riffLength) + 8;
}

Verdict recognizeWav(FieldReader& reader, FormatMemory& memory);  // slot 14, "RIFF"
Verdict recognizeVoc(FieldReader& reader, FormatMemory& memory);  // slot 16, "Creative Voice File"

}  // namespace tunedrg
