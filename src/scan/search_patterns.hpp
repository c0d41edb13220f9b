// What the search looks for: the patterns of the active slots, in slot order.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace tunedrg {

inline constexpr std::size_t kSlotCount = 16;
inline constexpr std::size_t kMaxPatternLength = 32;

// Slot k + 1 searches for patterns[k]; an empty pattern is a slot that is off.
using SearchPatterns = std::array<std::string_view, kSlotCount>;

}  // namespace tunedrg
