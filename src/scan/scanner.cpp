// The file scan loop.
#include "scan/scanner.hpp"

#include <algorithm>
#include <cstdint>

#include "run/run_state.hpp"
#include "run/texts.hpp"
#include "scan/chunk_search.hpp"

namespace tunedrg {

namespace {

// One step per chunk read: back over the last character, then - \ | / in turn.
class Spinner {
public:
    void step(Console& console) {
        static constexpr char kFrames[] = {'-', '\\', '|', '/'};
        counter_ %= 4;
        const char frame[] = {'\b', kFrames[counter_]};
        console.text(std::string_view(frame, sizeof frame));
        ++counter_;
    }

private:
    std::uint8_t counter_ = 0;
};

void writeMessage(Console& console, std::string_view text) {
    console.text(texts::kBell);
    console.text(text);
    console.text(texts::kLineBreak);
}

enum class PassEnd { FileExhausted, Found, ReadFailed };

// One pass from position: chunks of kChunkSize with up to kLookAhead bytes behind
// each, until a slot's pattern occurs. On a find, position is its first byte.
PassEnd runPass(RunState& run, Spinner& spinner, std::size_t& foundSlot) {
    ScanContext& scan = run.scan;
    std::int64_t remaining = scan.fileSize - scan.position;
    std::int64_t base = 0;
    scan.seekSource(scan.position);
    while (remaining != 0) {
        spinner.step(run.console);
        std::size_t chunkLength = 0;
        std::size_t lookAhead = 0;
        if (remaining > static_cast<std::int64_t>(kChunkSize)) {
            chunkLength = kChunkSize;
            remaining -= static_cast<std::int64_t>(kChunkSize);
            lookAhead = static_cast<std::size_t>(std::min<std::int64_t>(kLookAhead, remaining));
        } else {
            chunkLength = static_cast<std::size_t>(remaining);
            remaining = 0;
        }
        if (scan.readChecked(scan.transferBuffer.data(), chunkLength + lookAhead)) return PassEnd::ReadFailed;
        // The next chunk begins right after this one, not after its look-ahead.
        scan.seekSource(scan.sourceOffset() - static_cast<std::int64_t>(lookAhead));
        const std::span<const std::uint8_t> bytes(scan.transferBuffer.data(), chunkLength + lookAhead);
        if (const auto find = searchChunk(run.signatures, bytes, chunkLength)) {
            scan.position += base + static_cast<std::int64_t>(find->offset);
            foundSlot = find->slot;
            return PassEnd::Found;
        }
        base += static_cast<std::int64_t>(chunkLength);
    }
    return PassEnd::FileExhausted;
}

}  // namespace

void scanFile(RunState& run, const std::string& path) {
    ScanContext& scan = run.scan;
    Console& console = run.console;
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
        const auto size = scan.source.size();
        if (!size || scan.position > *size) {
            writeMessage(console, texts::kCriticalError);
            break;
        }
        scan.fileSize = *size;
        if (run.observer.passStarted) run.observer.passStarted(scan.position);
        std::size_t slot = 0;
        const PassEnd end = runPass(run, spinner, slot);
        if (end == PassEnd::ReadFailed) break;  // the message has ended the line
        if (end == PassEnd::FileExhausted) {
            console.text("\b \n");
            break;
        }
        console.text("\b ");  // erases the spinner before the report
        run.signatures[slot].recognizer(run);
        if (run.endRunWithFailure) break;
        scan.position = std::min(scan.position, scan.fileSize);
    }
    scan.source.close();
}

}  // namespace tunedrg
