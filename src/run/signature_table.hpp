// The signature slots: what the search looks for, which recognizer judges a find,
// and the switches that choose among them. The formats describe themselves
// (formats/core/format_descriptor.hpp); the table orders their rows into slots.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "formats/core/format_descriptor.hpp"
#include "scan/search_patterns.hpp"

namespace tunedrg {

struct SignatureSlot {
    SearchPattern pattern;  // empty: the slot is off
    Recognizer recognizer = nullptr;
    std::size_t format = 0;  // the format the slot's row belongs to: an index of knownFormats()
};

using SignatureTable = std::array<SignatureSlot, kSlotCount>;

// Every format the program knows, each once; a slot's format indexes this list.
std::span<const FormatDescriptor* const> knownFormats();
// The index of a known format in that list.
std::size_t formatIndex(const FormatDescriptor& format);

// What the search gets of a table: the patterns of its active slots.
SearchPatterns patternsOf(const SignatureTable& table);

// Every format the program knows, all slots active. Its order is part of the
// behaviour: where two patterns occur at one position the lower slot wins. The
// sixteen slots of the default table come first and stay as they are; behind them,
// a longer, more specific pattern comes before a shorter one it begins with.
const SignatureTable& fullSignatureTable();

// The default table: the first sixteen slots of the full one, the rest off.
const SignatureTable& defaultSignatureTable();

// What the run chose for each format, by its index in knownFormats(): every sub-form
// unless the switches narrowed them.
using FormatChoices = std::vector<FormatChoice>;
FormatChoices everyFormChosen();

// What the format switches among the arguments after the mask choose.
struct FormatSelection {
    SignatureTable signatures{};
    FormatChoices choices = everyFormChosen();
};

// The default table without arguments; otherwise only the slots of the format
// switches among them (none when none is a switch). /ALL is every slot.
FormatSelection selectFormats(std::span<const std::string> switches);
SignatureTable selectSignatures(std::span<const std::string> switches);
// The table with the headers of compressed streams searched too (/UNPACK).
SignatureTable withStreamHeaders(const SignatureTable& table);

// True when the argument is one of the switch forms ("/MOD" or "/mod", ...).
bool isFormatSwitch(std::string_view argument);
// The upper-case form of every format switch, in the order the manual lists them.
std::vector<std::string_view> formatSwitchNames();

// The memory of every known format, created once for a run; each is handed to its
// own format's recognizers alone.
class FormatMemories {
public:
    FormatMemories();
    // Made at a format's first find: a run keeps no tables of the formats it does not
    // look for (some take a few hundred KiB).
    void* of(std::size_t format) const;
    // The memory of a format whose recognizers keep a Memory.
    template <typename Memory>
    Memory& of(const FormatDescriptor& format) const {
        if (format.memory != memoryTag<Memory>()) std::abort();
        return *static_cast<Memory*>(of(formatIndex(format)));
    }

private:
    mutable std::vector<std::shared_ptr<void>> memories_;
};

}  // namespace tunedrg
