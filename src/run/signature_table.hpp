// The sixteen signature slots: what the scanner looks for and whom it calls.
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace tunedrg {

struct RunState;

// Validates the structure around a find, reports it, offers it and advances
// position by its fixed amount. Called with position on the pattern's first byte.
using Recognizer = void (*)(RunState& run);

inline constexpr std::size_t kSlotCount = 16;
inline constexpr std::size_t kMaxPatternLength = 32;

struct SignatureSlot {
    std::string_view pattern;  // empty: the slot is off
    Recognizer recognizer = nullptr;
};

using SignatureTable = std::array<SignatureSlot, kSlotCount>;

// The table as built. Its order is part of the behaviour: within one chunk the
// slots are tried first to last and the first that occurs wins, whatever its
// offset, so slot order outranks file order. Do not sort it.
const SignatureTable& defaultSignatureTable();

// The active table for the arguments after the mask: all slots without arguments,
// otherwise only the slots of the switches among them (none when none is a switch).
SignatureTable selectSignatures(std::span<const std::string> switches);

// True when the argument is one of the switch forms ("/MOD" or "/mod", ...).
bool isFormatSwitch(std::string_view argument);

}  // namespace tunedrg
