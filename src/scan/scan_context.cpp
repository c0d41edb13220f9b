// Block transfers of the scan context.
#include "scan/scan_context.hpp"

#include "run/texts.hpp"

namespace tunedrg {

bool ScanContext::readQuiet(void* destination, std::size_t count) {
    const std::size_t arrived = readOffset_ < 0 ? 0 : source.readAt(readOffset_, destination, count);
    readOffset_ += static_cast<std::int64_t>(arrived);
    if (arrived == count) return false;
    position = fileSize;
    return true;
}

bool ScanContext::readChecked(void* destination, std::size_t count) {
    if (!readQuiet(destination, count)) return false;
    console_.text(texts::kBell);
    console_.text(texts::kReadError);
    console_.text(texts::kLineBreak);
    return true;
}

bool ScanContext::writeChecked(OutputFile& file, const void* bytes, std::size_t count) {
    if (file.write(bytes, count) == count) return false;
    failWrite();
    return true;
}

void ScanContext::failWrite() {
    console_.text(texts::kBell);
    console_.text(texts::kWriteError);
    console_.text(texts::kLineBreak);
    position = fileSize;
}

}  // namespace tunedrg
