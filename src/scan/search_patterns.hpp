// What the search looks for: the patterns of the active slots, in slot order.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tunedrg {

inline constexpr std::size_t kSlotCount = 128;
inline constexpr std::size_t kMaxPatternLength = 32;

// A pattern: literal bytes, of which one may stand for a class of bytes instead (the
// second byte of an MPEG audio frame header is any byte with its top three bits set).
struct SearchPattern {
    std::string_view bytes;  // empty: the slot is off
    int classAt = -1;        // the byte that is a class, or -1
    std::uint8_t classMask = 0;
    std::uint8_t classValue = 0;  // a byte b is in the class when (b & classMask) == classValue

    constexpr SearchPattern() = default;
    constexpr SearchPattern(std::string_view literal) : bytes(literal) {}  // NOLINT: a literal is a pattern
    constexpr SearchPattern(std::string_view literal, int at, std::uint8_t mask, std::uint8_t value)
        : bytes(literal), classAt(at), classMask(mask), classValue(value) {}

    // A literal pattern of these bytes.
    constexpr bool operator==(std::string_view literal) const { return classAt < 0 && bytes == literal; }

    friend constexpr bool operator==(const SearchPattern&, const SearchPattern&) = default;

    constexpr bool empty() const { return bytes.empty(); }
    constexpr std::size_t size() const { return bytes.size(); }
    // Whether the byte may stand at index k of the pattern.
    constexpr bool matchesAt(std::size_t k, std::uint8_t byte) const {
        if (static_cast<int>(k) == classAt) return (byte & classMask) == classValue;
        return byte == static_cast<std::uint8_t>(bytes[k]);
    }
};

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
