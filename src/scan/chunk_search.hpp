// The search of one chunk for the patterns of the active slots.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "scan/search_patterns.hpp"

namespace tunedrg {

struct ChunkFind {
    std::size_t slot;    // index into the table, 0 for slot 1
    std::size_t offset;  // of the pattern's first byte within the chunk
};

// bytes holds the chunk (chunkLength bytes) followed by the look-ahead that was read.
// The find is the smallest offset in the chunk at which any active slot's whole
// pattern occurs (its first byte in the chunk, the rest possibly in the look-ahead;
// a byte not read counts as a difference); every start is tried. Where two patterns
// occur at one offset, the lower slot wins.
std::optional<ChunkFind> searchChunk(const SearchPatterns& patterns, std::span<const std::uint8_t> bytes,
                                     std::size_t chunkLength);

// Whether the whole pattern occurs at offset at of bytes.
bool patternAt(const SearchPattern& pattern, std::span<const std::uint8_t> bytes, std::size_t at);

}  // namespace tunedrg
