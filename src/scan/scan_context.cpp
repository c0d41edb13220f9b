// The size rule of the pass and the chunk reads.
#include "scan/scan_context.hpp"

#include "platform/outside_contact.hpp"
#include "platform/texts.hpp"

namespace tunedrg {

bool ScanContext::beginPass() {
    const auto size = currentSize();
    if (!size || position > *size) return false;
    window_.startPass(*size);
    fileSize = *size;
    return true;
}

// The size is asked of the file at every pass start that follows any contact with
// the outside: a read, a write, the terminal, an observer. A pass that follows
// nothing but computation since the last ask (a find rejected from bytes in memory)
// takes the same value: no change made meanwhile can have been seen, and a run in
// which it came a moment later would give every pass the same size. On a file full
// of rejected finds this saves one system call per find, most of the scan's time.
std::optional<std::int64_t> ScanContext::currentSize() {
    const bool stillCurrent =
        knownSize_ && knownSizeOpen_ == source.openCount() && knownSizeContacts_ == outside::contacts();
    if (stillCurrent) return knownSize_;
    knownSize_ = source.size();
    knownSizeOpen_ = source.openCount();
    knownSizeContacts_ = outside::contacts();
    return knownSize_;
}

bool ScanContext::loadChunk(std::size_t count) {
    ++chunkLoads_;
    const std::size_t arrived = window_.load(readOffset_, count);
    readOffset_ += static_cast<std::int64_t>(arrived);
    if (arrived == count) return true;
    position = fileSize;
    console_.message(texts::kReadError);
    failureReported = true;
    return false;
}

}  // namespace tunedrg
