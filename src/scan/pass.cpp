// The pass loop.
#include "scan/pass.hpp"

#include <algorithm>

namespace tunedrg {

// Walks the file from scan.position chunk by chunk and stops at the first find, a failed read or
// the end. The searcher is asked before each load, so a chunk already known to hold no occurrence
// is stepped over unread. A successful beginPass must come first: it keeps position within
// fileSize, so remaining starts at zero or more.
PassOutcome runPass(ScanContext& scan, ChunkSearcher& searcher, Spinner& spinner, Console& console) {
    PassOutcome outcome;
    std::int64_t remaining = scan.fileSize - scan.position;
    std::int64_t chunkStart = scan.position;
    scan.seekSource(chunkStart);
    while (remaining != 0) {
        spinner.step(console);
        ++outcome.chunksRead;
        std::size_t chunkLength = 0;
        std::size_t lookAhead = 0;
        // With 0x8010 bytes left, this chunk takes 0x8000 and looks 16 ahead; the last then takes
        // 16 with no look-ahead.
        if (remaining > static_cast<std::int64_t>(kChunkSize)) {
            chunkLength = kChunkSize;
            remaining -= static_cast<std::int64_t>(kChunkSize);
            lookAhead = static_cast<std::size_t>(std::min<std::int64_t>(kLookAhead, remaining));
        } else {
            chunkLength = static_cast<std::size_t>(remaining);
            remaining = 0;
        }
        // The next chunk begins right after this one, not after its look-ahead.
        const std::int64_t chunkEnd = chunkStart + static_cast<std::int64_t>(chunkLength);
        if (searcher.knownFreeOfOccurrences(scan.window().generation(), chunkStart, chunkEnd,
                                            scan.fileSize)) {
            scan.seekSource(chunkEnd);  // searched ahead: nothing occurs there
            chunkStart = chunkEnd;
            continue;
        }
        if (!scan.loadChunk(chunkLength + lookAhead)) {
            outcome.end = PassEnd::ReadFailed;
            return outcome;
        }
        // The load moved the read offset past the look-ahead too; without this step the next load
        // would skip those bytes.
        scan.seekSource(chunkEnd);
        if (const auto find = searcher.find(scan.window(), chunkStart, chunkEnd, scan.fileSize)) {
            scan.position = chunkStart + static_cast<std::int64_t>(find->offset);
            outcome.end = PassEnd::Found;
            outcome.slot = find->slot;
            return outcome;
        }
        chunkStart = chunkEnd;
    }
    outcome.end = PassEnd::FileExhausted;
    return outcome;
}

}  // namespace tunedrg
