// What a format says of itself: the patterns it is searched by, each with the
// recognizer that judges its finds; the switches that ask for it; its short name; and
// the memory its recognizers keep between finds. Each format file ends in one
// descriptor; the signature table (run/signature_table.cpp) lists them and orders
// their rows into slots.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "formats/core/recognizer.hpp"
#include "formats/core/search_pattern.hpp"

namespace tunedrg {

// One pattern of a format and the recognizer of its finds. A row serves the sub-forms
// in forms: it is searched for only when a switch asked for one of them (the CAT of
// an XMI is searched for by /XMI, not by /AIF, though both ask for the IFF format).
struct FormatRow {
    template <auto judge>
    struct JudgedBy {};

    template <auto judge>
    constexpr FormatRow(SearchPattern rowPattern, JudgedBy<judge>,
                        std::uint32_t rowForms = FormatChoice::kEveryForm)
        : pattern(rowPattern),
          recognizer(&erasedRecognizer<judge>),
          memory(memoryTag<MemoryOf<judge>>()),
          forms(rowForms) {}

    SearchPattern pattern;
    Recognizer recognizer;
    const void* memory;  // the memory type the recognizer takes (memoryTag)
    std::uint32_t forms;
};

// In a row: {"MThd"sv, judgedBy<recognizeMidi>}.
template <auto judge>
inline constexpr FormatRow::JudgedBy<judge> judgedBy{};

// A switch that asks for the format, in its two spellings, and the sub-forms it asks
// for. /ALL asks for every format with every sub-form and is no format's own.
struct FormatSwitch {
    std::string_view upper;
    std::string_view lower;
    std::uint32_t forms = FormatChoice::kEveryForm;
};

struct FormatDescriptor {
    std::string_view name;  // the short name for listings: "mod", "s3m", "xm", ...
    std::span<const FormatRow> rows;
    std::span<const FormatSwitch> switches;
    const void* memory;  // memoryTag of the type makeMemory creates
    std::shared_ptr<void> (*makeMemory)();

    // Whether a recognizer that takes this memory type may be a row of the format.
    bool serves(const FormatRow& row) const {
        return row.memory == memory || row.memory == memoryTag<NoMemory>();
    }
};

// Default-initialized, as a member of the run would be: a memory's large tables start
// out as its own constructors and initializers make them, not zeroed first.
template <typename Memory>
std::shared_ptr<void> makeFormatMemory() {
    return std::shared_ptr<Memory>(new Memory);
}

// The descriptor of a format whose recognizers keep a Memory (NoMemory for none).
template <typename Memory = NoMemory>
constexpr FormatDescriptor describeFormat(std::string_view name, std::span<const FormatRow> rows,
                                          std::span<const FormatSwitch> switches) {
    return FormatDescriptor{.name = name,
                            .rows = rows,
                            .switches = switches,
                            .memory = memoryTag<Memory>(),
                            .makeMemory = &makeFormatMemory<Memory>};
}

}  // namespace tunedrg
