// The scan of one open file: the source, the window over it, the position of the
// scan and the file's size as taken at the start of the pass.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "platform/console.hpp"
#include "platform/files.hpp"
#include "scan/source_window.hpp"

namespace tunedrg {

inline constexpr std::size_t kChunkSize = 0x8000;  // bytes searched per read
inline constexpr std::size_t kLookAhead = 32;      // the longest pattern: a find whose
                                                   // first byte ends a chunk is still confirmed

class ScanContext {
public:
    explicit ScanContext(Console& console) : console_(console), window_(source, console) {}

    SourceFile source;          // the file being scanned, read-only
    std::int64_t position = 0;  // pass start; at a find, the pattern's first byte
    std::int64_t fileSize = 0;  // read anew at the start of every pass

    // The start of a pass: takes the current size of source into fileSize. Returns
    // false when the size cannot be read or the file has shrunk below position (then
    // fileSize is left as it was). Bytes held from an earlier pass are kept only
    // while the size is unchanged.
    bool beginPass();

    // Sets the offset of the next chunk load.
    void seekSource(std::int64_t offset) { readOffset_ = offset; }
    std::int64_t sourceOffset() const { return readOffset_; }

    // The chunk read of the pass: makes count bytes at the read offset resident in the
    // window and moves the read offset past them. True when they all arrived; when
    // fewer did, the bell and "Ошибка чтения" are written and position is set to
    // fileSize.
    bool loadChunk(std::size_t count);

    // Set whenever "Ошибка чтения", "Ошибка записи" or "критическая ошибка" is
    // written during the scan: the run then ends with exit code 1 once it is done.
    bool failureReported = false;

    // The bytes of source, which serve the chunks, every field read and the copies.
    SourceWindow& window() { return window_; }
    const SourceWindow& window() const { return window_; }
    // How many reads of source the run has asked for, chunks and fields alike: a
    // measure of the scan's work that does not depend on how the bytes are held.
    std::uint64_t readsAsked() const { return chunkLoads_ + window_.readsServed(); }

private:
    std::optional<std::int64_t> currentSize();

    Console& console_;
    SourceWindow window_;
    std::int64_t readOffset_ = 0;
    std::uint64_t chunkLoads_ = 0;
    // The last size read from source, and when: which open of it, after how many
    // contacts with the outside.
    std::optional<std::int64_t> knownSize_;
    std::uint64_t knownSizeOpen_ = 0;
    std::uint64_t knownSizeContacts_ = 0;
};

}  // namespace tunedrg
