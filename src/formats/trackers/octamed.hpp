// OctaMED modules (MMD0 to MMD3).
#pragma once

#include <cstdint>

#include "formats/core/format_descriptor.hpp"

namespace tunedrg {

// The header fields the size rule checks: the module length and the ends of the
// structures the header and the song record point to (0 where a pointer is absent).
struct MedLayout {
    std::uint32_t moduleLength = 0;
    std::int64_t songEnd = 0;         // the song record: 63 sample entries and the song data
    std::int64_t blockTableEnd = 0;   // the block pointer table: 4 bytes per block
    std::int64_t sampleTableEnd = 0;  // the instrument pointer table: 4 bytes per instrument
    std::int64_t expansionEnd = 0;    // the expansion header, when there is one
};

// The module's size: its length field, when that covers every structure the header
// points to; 0 (no module) otherwise.
std::int64_t medModuleSize(const MedLayout& layout);

// Patterns "MMD0", "MMD1", "MMD2", "MMD3" at offset 0 of the module.
Verdict recognizeMed(FieldReader& reader);

extern const FormatDescriptor kMedFormat;

}  // namespace tunedrg
