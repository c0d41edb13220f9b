// Imago Orpheus modules (IMF), found by "IM10" at module offset 60.
#pragma once

#include <cstdint>

#include "formats/core/counted_chain_memory.hpp"
#include "formats/core/format_descriptor.hpp"

namespace tunedrg {

// The module, laid out from its start: the header and the order list, then the
// patterns, then each instrument with its samples behind it.
inline constexpr std::int64_t kImfHeaderSize = 576;
inline constexpr std::int64_t kImfPatternsOffset = 832;
inline constexpr std::int64_t kImfInstrumentSize = 384;
inline constexpr std::int64_t kImfSampleHeaderSize = 64;

// The patterns, instruments and samples of one file are walked through this, each a
// kind of its own: a run of headers in front of one module (or of long chains of
// structures) walks each chain once, not once for each header. Keyed by the reader's
// generation.
struct ImfMemory {
    CountedChainMemory chains;
};

// Pattern: "IM10" at module offset 60.
Verdict recognizeImf(FieldReader& reader, ImfMemory& memory);

extern const FormatDescriptor kImfFormat;

}  // namespace tunedrg
