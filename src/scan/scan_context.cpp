// Block transfers of the scan context.
#include "scan/scan_context.hpp"

#include "platform/outside_contact.hpp"
#include "run/texts.hpp"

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

bool ScanContext::failedRead(std::size_t arrived, std::size_t count) {
    ++readsAsked_;
    readOffset_ += static_cast<std::int64_t>(arrived);
    if (arrived == count) return false;
    position = fileSize;
    return true;
}

bool ScanContext::readQuiet(void* destination, std::size_t count) {
    return failedRead(window_.read(readOffset_, destination, count), count);
}

bool ScanContext::readChecked(void* destination, std::size_t count) {
    if (!readQuiet(destination, count)) return false;
    console_.message(texts::kReadError);
    failureReported = true;
    return true;
}

bool ScanContext::loadChecked(std::size_t count) {
    if (!failedRead(window_.load(readOffset_, count), count)) return false;
    console_.message(texts::kReadError);
    failureReported = true;
    return true;
}

bool ScanContext::writeChecked(StagedCopy& file, const void* bytes, std::size_t count) {
    console_.flush();  // a write to a slow disk is a wait too
    if (file.write(bytes, count) == count) return false;
    failWrite();
    return true;
}

void ScanContext::failWrite() {
    console_.message(texts::kWriteError);
    failureReported = true;
    position = fileSize;
}

}  // namespace tunedrg
