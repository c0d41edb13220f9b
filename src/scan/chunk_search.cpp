// The straightforward chunk search: offset after offset, slot after slot.
#include "scan/chunk_search.hpp"

#include <vector>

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
    std::vector<std::size_t> active;
    for (std::size_t slot = 0; slot < patterns.size(); ++slot) {
        if (!patterns[slot].empty()) active.push_back(slot);
    }
    for (std::size_t at = 0; at < chunkLength; ++at) {
        for (const std::size_t slot : active) {
            if (patternAt(patterns[slot], bytes, at)) return ChunkFind{slot, at};
        }
    }
    return std::nullopt;
}

}  // namespace tunedrg
