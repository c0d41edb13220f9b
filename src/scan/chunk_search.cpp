// The straightforward chunk search: offset after offset, slot after slot.
#include "scan/chunk_search.hpp"

#include <cstring>

namespace tunedrg {

bool patternAt(const SearchPattern& pattern, std::span<const std::uint8_t> bytes, std::size_t at) {
    if (at + pattern.size() > bytes.size()) return false;
    for (std::size_t k = 0; k < pattern.size(); ++k) {
        if (!pattern.matchesAt(k, bytes[at + k])) return false;
    }
    return true;
}

std::optional<ChunkFind> searchChunk(const SearchPatterns& patterns, std::span<const std::uint8_t> bytes,
                                     std::size_t chunkLength) {
    // Each slot's first occurrence, the earliest of them winning; a later slot only
    // wins at an earlier offset, so at one offset the lower slot wins.
    std::optional<ChunkFind> best;
    for (std::size_t slot = 0; slot < patterns.size(); ++slot) {
        const SearchPattern& pattern = patterns[slot];
        if (pattern.empty()) continue;
        const std::size_t end = best ? best->offset : chunkLength;
        const auto first = static_cast<std::uint8_t>(pattern.bytes[0]);
        for (std::size_t at = 0; at < end; ++at) {
            const void* next = std::memchr(bytes.data() + at, first, end - at);
            if (next == nullptr) break;
            at = static_cast<std::size_t>(static_cast<const std::uint8_t*>(next) - bytes.data());
            if (patternAt(pattern, bytes, at)) {
                best = ChunkFind{slot, at};
                break;
            }
        }
    }
    return best;
}

}  // namespace tunedrg
