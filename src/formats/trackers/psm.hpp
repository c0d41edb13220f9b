// Epic MegaGames MASI modules (PSM), two unrelated layouts under one name: the
// chunked one ("PSM " and "FILE") and the older PSM16 ("PSM" FEh).
#pragma once

#include <cstdint>
#include <optional>

#include "formats/core/chain_memory.hpp"
#include "formats/core/format_descriptor.hpp"

namespace tunedrg {

// The most sample records a PSM16 header may name: its modules were converted from
// trackers that hold at most 255 samples, and a bound keeps each find's reads bounded.
inline constexpr int kPsm16MaxSamples = 255;

// Each PSM16 find costs at most this many bytes read: the header, the four tags in
// front of its tables and two fields of every sample record.
inline constexpr std::int64_t kPsm16MaxBytesRead = 146 + 4 * 4 + 8 * kPsm16MaxSamples;

// The size of a chunked PSM whose chunk chain from offset 12 ends at chainEnd (module
// offsets), for the length field at offset 4: 12 + length, or 8 + length for a file
// whose length counts from offset 8, as a RIFF length does. Nothing when the chain
// ends elsewhere.
std::optional<std::int64_t> psmSize(std::uint32_t length, std::int64_t chainEnd);

// Pattern: "PSM " at module offset 0. The memory holds where the chunk chains end, by
// the chunks the walks passed: a chain from a chunk ends where it ends whatever
// header's walk reached it, so headers nested in the chunks of one long chain walk it
// once.
Verdict recognizePsm(FieldReader& reader, ChainMemory& chunkChains);
// Pattern: "PSM" FEh at module offset 0.
Verdict recognizePsm16(FieldReader& reader);

extern const FormatDescriptor kPsmFormat;

}  // namespace tunedrg
