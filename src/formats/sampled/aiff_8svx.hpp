// AIFF, AIFC and 8SVX: sampled sound in IFF forms.
//
// AIFF and AIFC: the chunks are walked from 12 while the next 8-byte chunk header lies
// wholly inside both the declared range and the file, up to the first "SSND": its end
// may replace a declared end that falls short of it (aiffSize).
// 8SVX: the declared size.
#pragma once

#include <cstdint>
#include <optional>

#include "formats/core/chain_memory.hpp"
#include "formats/core/iff_chunk.hpp"

namespace tunedrg {

// The size of an AIFF or AIFC from the offset of its FORM (start): the declared end
// (start + 8 + FORM length) unless the first sound data chunk's end (its offset + 8 +
// its length, no pad byte) lies inside the file and either lies beyond the declared end
// or the declared end lies beyond the end of the file: then that chunk's end.
std::int64_t aiffSize(std::int64_t start, std::int64_t declaredEnd, std::optional<std::int64_t> soundEnd,
                      std::int64_t fileSize);

// A FORM of type "AIFF" or "AIFC"; soundChunkWalks remembers, from a chunk, the first
// sound data chunk of its chain.
Verdict judgeAiffForm(FieldReader& reader, ChainMemory& soundChunkWalks, const iff::Group& form);
// A FORM of type "8SVX".
Verdict judge8svxForm(FieldReader& reader, const iff::Group& form);

}  // namespace tunedrg
