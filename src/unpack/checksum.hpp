// The checksums that guard decoded bytes (zip and gzip: CRC-32; zlib: Adler-32), as
// zlib computes them. Without zlib no checksum is computed and none is said wrong.
#pragma once

#include <cstdint>
#include <span>

namespace tunedrg::unpack {

enum class ChecksumKind { Crc32, Adler32 };

class RunningChecksum {
public:
    explicit RunningChecksum(ChecksumKind kind);
    void add(std::span<const std::uint8_t> bytes);
    std::uint32_t value() const { return value_; }
    // This build can compute it.
    static bool available();

private:
    ChecksumKind kind_;
    std::uint32_t value_;
};

}  // namespace tunedrg::unpack
