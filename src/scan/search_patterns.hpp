// What the search looks for: the patterns of the active slots, in slot order.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "formats/core/search_pattern.hpp"

namespace tunedrg {

inline constexpr std::size_t kSlotCount = 128;
// Slot k + 1 searches for patterns[k]; an empty pattern is a slot that is off.
using SearchPatterns = std::array<SearchPattern, kSlotCount>;

// A set of slots: bit k for slot k + 1.
class SlotMask {
public:
    constexpr SlotMask() = default;

    static constexpr SlotMask of(std::size_t slot) {
        SlotMask mask;
        mask.words_[slot / 64] = std::uint64_t{1} << (slot % 64);
        return mask;
    }
    constexpr bool any() const { return (words_[0] | words_[1]) != 0; }
    // The lowest slot in the set; the set must not be empty.
    constexpr std::size_t lowest() const {
        return words_[0] != 0 ? static_cast<std::size_t>(std::countr_zero(words_[0]))
                              : 64 + static_cast<std::size_t>(std::countr_zero(words_[1]));
    }
    // Calls visit(slot) for every slot in the set, lowest first.
    template <typename Visit>
    constexpr void forEach(Visit visit) const {
        for (std::size_t w = 0; w < words_.size(); ++w) {
            for (std::uint64_t bits = words_[w]; bits != 0; bits &= bits - 1)
                visit(w * 64 + static_cast<std::size_t>(std::countr_zero(bits)));
        }
    }
    constexpr SlotMask& operator|=(const SlotMask& other) {
        words_[0] |= other.words_[0];
        words_[1] |= other.words_[1];
        return *this;
    }
    friend constexpr SlotMask operator&(const SlotMask& a, const SlotMask& b) {
        SlotMask mask;
        mask.words_ = {a.words_[0] & b.words_[0], a.words_[1] & b.words_[1]};
        return mask;
    }
    friend constexpr SlotMask operator|(SlotMask a, const SlotMask& b) { return a |= b; }
    friend constexpr bool operator==(const SlotMask&, const SlotMask&) = default;

private:
    std::array<std::uint64_t, 2> words_{};
};
static_assert(kSlotCount <= 128);

}  // namespace tunedrg
