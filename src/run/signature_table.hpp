// The signature slots: what the search looks for, which recognizer judges a find,
// and the switches that choose among them.
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "formats/sequenced/game_music_memory.hpp"
#include "formats/core/recognizer.hpp"
#include "scan/search_patterns.hpp"

namespace tunedrg {

struct SignatureSlot {
    SearchPattern pattern;  // empty: the slot is off
    Recognizer recognizer = nullptr;
};

using SignatureTable = std::array<SignatureSlot, kSlotCount>;

// What the search gets of a table: the patterns of its active slots.
SearchPatterns patternsOf(const SignatureTable& table);

// Every format the program knows, all slots active. Its order is part of the
// behaviour: where two patterns occur at one position the lower slot wins. The
// sixteen slots of the default table come first and stay as they are; behind them,
// a longer, more specific pattern comes before a shorter one it begins with.
const SignatureTable& fullSignatureTable();

// The default table: the first sixteen slots of the full one, the rest off.
const SignatureTable& defaultSignatureTable();

// What the format switches among the arguments after the mask choose.
struct FormatSelection {
    SignatureTable signatures{};
    // The IFF form types the one FORM slot reports (/XMI, /AIF, /SVX).
    IffForms iffForms;
};

// The default table without arguments; otherwise only the slots of the format
// switches among them (none when none is a switch). /ALL is every slot.
FormatSelection selectFormats(std::span<const std::string> switches);
SignatureTable selectSignatures(std::span<const std::string> switches);

// True when the argument is one of the switch forms ("/MOD" or "/mod", ...).
bool isFormatSwitch(std::string_view argument);
// The upper-case form of every format switch, in the order the manual lists them.
std::vector<std::string_view> formatSwitchNames();

}  // namespace tunedrg
