/*
 * Scans a file in passes: each pass searches from the current position to the first match, the
 * find is judged and acted on, and the next pass starts from the position that leaves. The scan
 * context carries the position and the file size between these steps, while a separate read offset
 * walks through the chunks. All passes share one static chunk buffer, so two scans must not run at
 * once.
 */
#include "support/reference_scan.hpp"

#include <algorithm>
#include <vector>

#include "platform/texts.hpp"
#include "run/run_state.hpp"
#include "run/scan_loop.hpp"
#include "scan/chunk_search.hpp"

namespace tunedrg::test {

namespace {

// The chunk and its look-ahead, as read by the reference pass.
std::vector<std::uint8_t> chunkBuffer(kChunkSize + kLookAhead);

// readChecked as it was: one read of the file itself per chunk, at the read offset.
bool readChunkChecked(ScanContext& scan, Console& console, std::size_t count) {
    const std::int64_t offset = scan.sourceOffset();
    // A negative offset counts as nothing read, so it takes the same error path as a short read.
    const std::size_t arrived = offset < 0 ? 0 : scan.source.readAt(offset, chunkBuffer.data(), count);
    scan.seekSource(offset + static_cast<std::int64_t>(arrived));
    // True means failure here. The position then moves to the end of the file.
    if (arrived == count) return false;
    scan.position = scan.fileSize;
    console.text(texts::kBell);
    console.text(texts::kReadError);
    console.text(texts::kLineBreak);
    return true;
}

}  // namespace

PassOutcome referencePass(ScanContext& scan, const SignatureTable& table, Spinner& spinner,
                          Console& console) {
    PassOutcome outcome;
    std::int64_t remaining = scan.fileSize - scan.position;
    // Bytes of the chunks already searched. The position itself stays at the start of the pass
    // until something is found.
    std::int64_t base = 0;
    scan.seekSource(scan.position);
    while (remaining != 0) {
        spinner.step(console);
        ++outcome.chunksRead;
        std::size_t chunkLength = 0;
        std::size_t lookAhead = 0;
        if (remaining > static_cast<std::int64_t>(kChunkSize)) {
            chunkLength = kChunkSize;
            remaining -= static_cast<std::int64_t>(kChunkSize);
            // The look-ahead lets a pattern that crosses the chunk's end match as a whole. It is
            // shortened near the end of the file, where fewer bytes follow.
            lookAhead = static_cast<std::size_t>(std::min<std::int64_t>(kLookAhead, remaining));
        } else {
            chunkLength = static_cast<std::size_t>(remaining);
            remaining = 0;
        }
        if (readChunkChecked(scan, console, chunkLength + lookAhead)) {
            outcome.end = PassEnd::ReadFailed;
            return outcome;
        }
        // Steps back over the look-ahead, since those bytes also begin the next chunk.
        scan.seekSource(scan.sourceOffset() - static_cast<std::int64_t>(lookAhead));
        const std::span<const std::uint8_t> bytes(chunkBuffer.data(), chunkLength + lookAhead);
        if (const auto find = searchChunk(patternsOf(table), bytes, chunkLength)) {
            // The offset counts from this chunk: a find at 5 in the third chunk moves the position
            // by 2 * kChunkSize + 5.
            scan.position += base + static_cast<std::int64_t>(find->offset);
            outcome.end = PassEnd::Found;
            outcome.slot = find->slot;
            return outcome;
        }
        base += static_cast<std::int64_t>(chunkLength);
    }
    outcome.end = PassEnd::FileExhausted;
    return outcome;
}

void referenceScanFile(RunState& run, const std::string& path) {
    ScanContext& scan = run.scan;
    Console& console = run.console;
    const auto writeMessage = [&](std::string_view text) {
        console.text(texts::kBell);
        console.text(text);
        console.text(texts::kLineBreak);
    };
    if (path == "REALITY.FC") {
        console.text(texts::kRealityHint);
        console.text(texts::kLineBreak);
        return;
    }
    if (!scan.source.open(path)) {
        console.text(texts::kBell);
        console.text(texts::kCannotOpen);
        console.path(path);
        console.text(texts::kLineBreak);
        return;
    }
    console.path(path);
    console.text("  ");
    scan.position = 0;
    Spinner spinner;
    for (;;) {
        // Asked again before each pass, so a size changed since the last one is noticed. A
        // position equal to the size is allowed: that pass reads no chunk and ends as exhausted.
        // One beyond it would make the remaining count negative.
        const auto size = scan.source.size();
        if (!size || scan.position > *size) {
            writeMessage(texts::kCriticalError);
            break;
        }
        scan.fileSize = *size;
        if (run.observer.passStarted) run.observer.passStarted(scan.position);
        const PassOutcome pass = referencePass(scan, run.signatures, spinner, console);
        if (pass.end == PassEnd::ReadFailed) break;
        if (pass.end == PassEnd::FileExhausted) {
            console.text("\b \n");
            break;
        }
        console.text("\b ");
        // The pass has left the position at the find, which is where judging begins.
        actOnVerdict(run, judgeFind(run, pass.slot));
        if (run.endRunWithFailure) break;
    }
    scan.source.close();
}

}  // namespace tunedrg::test
