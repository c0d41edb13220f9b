// FastTracker 2 extended module (XM) recognizer.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "formats/core/format_descriptor.hpp"
#include "formats/trackers/xm_memory.hpp"
#include "platform/cp866.hpp"

namespace tunedrg {

inline constexpr Cp866Text kXmHeader{"Найден XM"};

// The bytes a sample's data takes, from its header: length bytes, or for a ModPlug
// ADPCM sample (reserved byte ADh, 8-bit) a 16-byte table and a nibble per sample.
std::int64_t xmSampleDataSize(std::uint32_t length, std::uint8_t type, std::uint8_t reserved);

// "Extended Module: " at module offset 0.
Verdict recognizeXm(FieldReader& reader, XmMemory& memory);

extern const FormatDescriptor kXmFormat;

}  // namespace tunedrg
