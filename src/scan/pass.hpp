// One pass of the file scan: chunk after chunk from position until a slot's
// pattern occurs or the file is exhausted.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/console.hpp"
#include "scan/chunk_searcher.hpp"
#include "scan/scan_context.hpp"
#include "scan/spinner.hpp"

namespace tunedrg {

enum class PassEnd { FileExhausted, Found, ReadFailed };

struct PassOutcome {
    PassEnd end = PassEnd::FileExhausted;
    std::size_t slot = 0;         // on a find: index into the table, 0 for slot 1
    std::int64_t chunksRead = 0;  // spinner steps, the chunk of the find or of a failed read included
};

// Runs one pass from scan.position over fileSize as read by beginPass: chunks of
// kChunkSize with up to kLookAhead bytes behind each, one spinner step per chunk.
// On a find, position is the pattern's first byte. A chunk that cannot be read has
// written the read error and set position to fileSize.
PassOutcome runPass(ScanContext& scan, ChunkSearcher& searcher, Spinner& spinner, Console& console);

}  // namespace tunedrg
