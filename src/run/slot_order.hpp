// Where each format's rows stand in the signature table.
#pragma once

#include <span>
#include <string_view>

#include "formats/core/format_descriptor.hpp"

namespace tunedrg {

// A slot's row: the row of format whose literal pattern is pattern, or, where pattern
// is empty, every row of the format in the order its descriptor lists them.
struct SlotsOf {
    const FormatDescriptor* format;
    std::string_view pattern = {};
};

struct SlotOrder {
    std::span<const SlotsOf> tableSlots;                    // slots 1 to 16, the default table
    std::span<const SlotsOf> switchedSlots;                 // behind them, the formats asked for by switch
    std::span<const FormatDescriptor* const> knownFormats;  // every format, as the manual lists its switches
};

SlotOrder slotOrder();

}  // namespace tunedrg
