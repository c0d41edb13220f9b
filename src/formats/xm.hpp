// FastTracker 2 extended module (XM) recognizer.
#pragma once

#include <cstdint>

#include "formats/recognizer.hpp"
#include "platform/cp866.hpp"

namespace tunedrg {

inline constexpr Cp866Text kXmHeader{"Найден XM"};

// The largest counts a header may give, so that a find costs a bounded amount of work:
// FastTracker 2 and OpenMPT write at most 256 patterns; OpenMPT reads at most 255
// instruments and holds at most 4,000 samples (FastTracker 2: 128 instruments of 16).
inline constexpr int kXmMaxPatterns = 256;
inline constexpr int kXmMaxInstruments = 255;
inline constexpr int kXmMaxSamples = 4000;

// The bytes a sample's data takes, from its header: length bytes, or for a ModPlug
// ADPCM sample (reserved byte ADh, 8-bit) a 16-byte table and a nibble per sample.
std::int64_t xmSampleDataSize(std::uint32_t length, std::uint8_t type, std::uint8_t reserved);

// "Extended Module: " at module offset 0.
Verdict recognizeXm(FieldReader& reader, FormatMemory& memory);

}  // namespace tunedrg
