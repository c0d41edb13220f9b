// The demo data file: one embedded file of every recognized format among filler.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "byte_builder.hpp"

namespace tunedrg::demo {

using test::Bytes;

// One embedded file: where it starts and what a copy of it must hold.
struct DemoPiece {
    std::string kind;
    int slot = 0;  // the signature slot that finds it (1 to 16)
    std::size_t offset = 0;
    Bytes bytes;            // the embedded range, byte for byte
    std::string extension;  // the extension of its copy, such as ".mod"
    Bytes expectedCopy;     // the copy tunedrg writes (differs from bytes only for TZ)
};

struct DemoData {
    Bytes bytes;
    std::vector<DemoPiece> pieces;  // in file order, which is also the order of the finds
};

DemoData buildDemoData();

}  // namespace tunedrg::demo
