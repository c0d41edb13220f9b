// Builders of small, valid instances of every recognized format.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "support/byte_builder.hpp"

namespace tunedrg::test {

// RIFF WAVE, 8-bit mono, with dataLength sample bytes; total dataLength + 44 bytes.
Bytes makeWave(std::uint32_t dataLength = 64);
// A RIFF file with a chosen length field and total size (for size-rule cases).
Bytes makeRiff(std::uint32_t lengthField, std::size_t totalSize, std::string_view form = "WAVE");

// Creative Voice file: header of 26 bytes, one type-1 block of bodyLength bytes
// (rate byte, codec byte, samples), then the terminator 0.
Bytes makeVoc(std::uint32_t bodyLength = 100);

// Standard MIDI file: a 6-byte header and one track per entry of trackLengths,
// each track filled with a delta/end-of-track event sequence padded to its length.
Bytes makeMidi(std::vector<std::uint32_t> trackLengths = {20});

}  // namespace tunedrg::test
