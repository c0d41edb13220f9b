// Composer 669 modules ("if") and UNIS 669 modules ("JN"), which start with their pattern.
#pragma once

#include <array>
#include <cstdint>

#include "formats/core/format_descriptor.hpp"

namespace tunedrg {

inline constexpr int k669MaxSamples = 64;
inline constexpr int k669MaxPatterns = 128;

// Header, sample records, patterns of 1536 bytes, then the sample data.
std::int64_t composer669Size(int samples, int patterns, std::int64_t sampleBytes);

// Each find costs at most this many bytes read: the header and every sample record's
// length field.
inline constexpr std::int64_t k669MaxBytesRead = 36 + 3 + 3 * 128 + 4 * k669MaxSamples;

// Patterns: "if" and "JN" at module offset 0.
Verdict recognize669(FieldReader& reader);

// The search's confirmation of a marker: false when the header bytes held from it
// (held of them, the marker's included) show counts or lists out of their ranges,
// which the recognizer rejects with an advance of one byte. A two-byte marker occurs
// some 32 times in a MiB of random bytes; almost every such header fails here.
bool composer669HeaderMayHold(const std::uint8_t* bytes, std::size_t held);

extern const FormatDescriptor kComposer669Format;

}  // namespace tunedrg
