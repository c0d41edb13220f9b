// Where a slot's whole pattern occurs: the judgement of one position that passed the
// candidate filter, shared by the chunk search and the sweep ahead of it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "scan/search_patterns.hpp"

namespace tunedrg {

struct Occurrence {
    std::int64_t at;
    std::size_t slot;  // the lowest slot whose pattern occurs there
};

// The lowest of slots whose whole pattern occurs at bytes, the first two bytes
// already matched by the filter. readable: the bytes from there to the end of the
// data (a pattern longer than that does not occur); held: how many of them are in
// memory for a pattern's confirmation (0: none, the confirmation is not asked).
inline std::optional<std::size_t> lowestOccurringSlot(const SearchPatterns& patterns,
                                                      const std::uint8_t* bytes, std::int64_t readable,
                                                      std::size_t held, SlotMask slots) {
    std::optional<std::size_t> found;
    slots.forEach([&](std::size_t slot) {
        if (found) return;
        const SearchPattern& pattern = patterns[slot];
        if (static_cast<std::int64_t>(pattern.size()) > readable) return;
        for (std::size_t k = 2; k < pattern.size(); ++k) {
            if (!pattern.matchesAt(k, bytes[k])) return;
        }
        if (pattern.confirm != nullptr && held > 0 && !pattern.confirm(bytes, held)) return;
        found = slot;
    });
    return found;
}

}  // namespace tunedrg
