// SHA-256 (FIPS 180-4), incremental, for fingerprints of the files the tests scan.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace tunedrg::test {

class Sha256 {
public:
    Sha256();
    void update(const void* bytes, std::size_t count);
    // The digest as 64 lower-case hexadecimal digits; the object is used up.
    std::string hexDigest();

private:
    void compress(const std::uint8_t* block);

    std::array<std::uint32_t, 8> state_;
    std::array<std::uint8_t, 64> block_{};
    std::size_t blockFill_ = 0;
    std::uint64_t totalBytes_ = 0;
};

}  // namespace tunedrg::test
