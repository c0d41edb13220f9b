// The signature slots: what the search looks for, and which recognizer judges a find.
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "formats/recognizer.hpp"
#include "scan/search_patterns.hpp"

namespace tunedrg {

struct SignatureSlot {
    SearchPattern pattern;  // empty: the slot is off
    Recognizer recognizer = nullptr;
};

using SignatureTable = std::array<SignatureSlot, kSlotCount>;

// What the search gets of a table: the patterns of its active slots.
SearchPatterns patternsOf(const SignatureTable& table);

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
