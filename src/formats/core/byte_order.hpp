// Byte order of fields read from scanned files, and the range test every recognizer
// makes before it reports a find.
#pragma once

#include <cstdint>

namespace tunedrg {

constexpr std::uint16_t le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
constexpr std::uint32_t le24(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16);
}
constexpr std::uint32_t le32(const std::uint8_t* p) {
    return le24(p) | (static_cast<std::uint32_t>(p[3]) << 24);
}
constexpr std::uint16_t be16(const std::uint8_t* p) { return static_cast<std::uint16_t>((p[0] << 8) | p[1]); }
constexpr std::uint32_t be32(const std::uint8_t* p) {
    return (static_cast<std::uint32_t>(p[0]) << 24) | (static_cast<std::uint32_t>(p[1]) << 16) |
           (static_cast<std::uint32_t>(p[2]) << 8) | static_cast<std::uint32_t>(p[3]);
}

// A found range is accepted only when it is not empty and lies inside the file.
// Every size a recognizer computes is below 2^40, so the 64-bit sum cannot wrap.
constexpr bool rangeFits(std::int64_t start, std::int64_t size, std::int64_t fileSize) {
    return size > 0 && start + size <= fileSize;
}

}  // namespace tunedrg
