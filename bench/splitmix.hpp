// splitmix64: fast, and the same bytes on every machine, for every input the
// benchmark makes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tunedrg::bench {

// Keeps one 64-bit counter that each draw steps by an odd constant and then scrambles, so equal
// seeds with an equal order of calls give equal output.
class SplitMix {
public:
    explicit SplitMix(std::uint64_t seed) : state_(seed) {}
    std::uint64_t next() {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Takes one draw; bound must not be 0, since the remainder is then undefined.
    std::uint32_t below(std::uint32_t bound) { return static_cast<std::uint32_t>(next() % bound); }
    // Low byte first, whatever the machine's byte order. The last word may be cut: 10 bytes cost
    // two draws and drop six bytes of the second.
    void fill(std::uint8_t* bytes, std::size_t count) {
        for (std::size_t i = 0; i < count; i += 8) {
            const std::uint64_t word = next();
            for (std::size_t k = 0; k < 8 && i + k < count; ++k)
                bytes[i + k] = static_cast<std::uint8_t>(word >> (8 * k));
        }
    }

private:
    std::uint64_t state_;
};

}  // namespace tunedrg::bench
