// FLAC recognizer: the metadata blocks, then every frame decoded to its end, up to the
// sample count of the stream's STREAMINFO block.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <vector>

#include "formats/core/format_descriptor.hpp"
#include "formats/sampled/flac_memory.hpp"

namespace tunedrg {

// FLAC's checksums: CRC-8 (polynomial 07h) of a frame header and CRC-16 (polynomial
// 8005h) of a whole frame, both not reflected and starting at 0, continued from crc.
std::uint8_t flacCrc8(std::uint8_t crc, std::span<const std::uint8_t> bytes);
std::uint16_t flacCrc16(std::uint16_t crc, std::span<const std::uint8_t> bytes);

Verdict recognizeFlac(FieldReader& reader, FlacMemory& memory);  // "fLaC"

extern const FormatDescriptor kFlacFormat;

}  // namespace tunedrg
