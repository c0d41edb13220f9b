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
// Slots are tried in table order and the first that occurs anywhere in the chunk is
// the find. Within a slot, a partial match that fails at pattern byte k resumes the
// search right after the byte that differed, so an occurrence that begins inside a
// failed partial match (the "RIFF" in R R I F F) is not seen. Bytes beyond those read
// count as a difference.
std::optional<ChunkFind> searchChunk(const SearchPatterns& patterns, std::span<const std::uint8_t> bytes,
                                     std::size_t chunkLength);

}  // namespace tunedrg
