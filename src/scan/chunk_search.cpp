// The straightforward chunk search: slot after slot, candidate after candidate.
#include "scan/chunk_search.hpp"

#include <algorithm>

namespace tunedrg {

namespace {

std::optional<std::size_t> findPattern(std::string_view pattern, std::span<const std::uint8_t> bytes,
                                       std::size_t chunkLength) {
    const auto first = static_cast<std::uint8_t>(pattern[0]);
    std::size_t from = 0;
    for (;;) {
        const auto candidate = std::find(bytes.begin() + static_cast<std::ptrdiff_t>(from),
                                         bytes.begin() + static_cast<std::ptrdiff_t>(chunkLength), first);
        if (candidate == bytes.begin() + static_cast<std::ptrdiff_t>(chunkLength)) return std::nullopt;
        const auto at = static_cast<std::size_t>(candidate - bytes.begin());
        std::size_t k = 1;
        while (k < pattern.size() && at + k < bytes.size() &&
               bytes[at + k] == static_cast<std::uint8_t>(pattern[k])) {
            ++k;
        }
        if (k == pattern.size()) return at;
        from = at + k + 1;  // right after the byte that differed
        if (from >= chunkLength) return std::nullopt;
    }
}

}  // namespace

std::optional<ChunkFind> searchChunk(const SearchPatterns& patterns, std::span<const std::uint8_t> bytes,
                                     std::size_t chunkLength) {
    for (std::size_t slot = 0; slot < patterns.size(); ++slot) {
        const std::string_view pattern = patterns[slot];
        if (pattern.empty()) continue;
        if (const auto offset = findPattern(pattern, bytes, chunkLength)) return ChunkFind{slot, *offset};
    }
    return std::nullopt;
}

}  // namespace tunedrg
