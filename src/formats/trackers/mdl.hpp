// Digitrakker modules (MDL), which start with their pattern "DMDL".
#pragma once

#include <cstdint>

#include "formats/core/format_descriptor.hpp"

namespace tunedrg {

// The block ids a module may hold, each at most once.
inline constexpr int kMdlBlockKinds = 11;

// Each find costs at most this many bytes read: the version, the header of every
// block and of the one that ends the walk, the info block's order count and the title.
inline constexpr std::int64_t kMdlMaxBytesRead = 1 + 6 * (kMdlBlockKinds + 1) + 2 + 32;

// Pattern: "DMDL" at module offset 0.
Verdict recognizeMdl(FieldReader& reader);

extern const FormatDescriptor kMdlFormat;

}  // namespace tunedrg
