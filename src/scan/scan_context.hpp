// The scan state shared by the scan loop, the recognizers and the extraction copy,
// and the block transfers that report failure through it.
#pragma once

#include <array>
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
    std::array<std::uint8_t, kChunkSize + kLookAhead> transferBuffer{};

    // The start of a pass: takes the current size of source into fileSize. Returns
    // false when the size cannot be read or the file has shrunk below position (then
    // fileSize is left as it was). Bytes held from an earlier pass are kept only
    // while the size is unchanged.
    bool beginPass();

    // Sets the offset of the next read. An offset beyond the end is allowed: the read
    // there comes up short.
    void seekSource(std::int64_t offset) { readOffset_ = offset; }
    std::int64_t sourceOffset() const { return readOffset_; }

    // Reads count bytes at the read offset and moves it past them. Returns true when
    // fewer arrived: then position is set to fileSize and nothing is written.
    bool readQuiet(void* destination, std::size_t count);
    // One field: seekSource(offset), then readQuiet.
    bool readQuietAt(std::int64_t offset, void* destination, std::size_t count) {
        seekSource(offset);
        return readQuiet(destination, count);
    }
    // As readQuiet, but a short read first writes the bell and "Ошибка чтения".
    bool readChecked(void* destination, std::size_t count);
    // The chunk read of the scan loop: as readChecked, but the count bytes at the read
    // offset stay in the window (see window()) instead of being copied out.
    bool loadChecked(std::size_t count);
    // Writes count bytes to file. Returns true when fewer were written: then the bell
    // and "Ошибка записи" are written and position is set to fileSize (also when the
    // file written is not the one scanned).
    bool writeChecked(StagedCopy& file, const void* bytes, std::size_t count);
    // What a failed write reports, for a write that is not a plain append (the patch of
    // a copy, its close): the bell and "Ошибка записи", and position is set to fileSize.
    void failWrite();

    // Set whenever "Ошибка чтения" or "Ошибка записи" is written here, or "критическая
    // ошибка" by the scan loop: the run then ends with exit code 1 once it is done.
    bool failureReported = false;

    // Copies count bytes at offset as readQuiet would, but leaves the read offset and
    // position alone: for a recognizer that reads a range in bulk and decides itself
    // what a short read means. Returns how many bytes arrived.
    std::size_t peek(std::int64_t offset, void* destination, std::size_t count) {
        return window_.read(offset, destination, count);
    }

    // The bytes of source held in memory, which serve every read above.
    const SourceWindow& window() const { return window_; }
    // How many reads of source the run has asked for, chunks and fields alike: a
    // measure of the scan's work that does not depend on how the bytes are held.
    std::uint64_t readsAsked() const { return readsAsked_; }

private:
    std::optional<std::int64_t> currentSize();
    bool failedRead(std::size_t arrived, std::size_t count);

    Console& console_;
    SourceWindow window_;
    std::int64_t readOffset_ = 0;
    std::uint64_t readsAsked_ = 0;
    // The last size read from source, and when: which open of it, after how many
    // contacts with the outside.
    std::optional<std::int64_t> knownSize_;
    std::uint64_t knownSizeOpen_ = 0;
    std::uint64_t knownSizeContacts_ = 0;
};

}  // namespace tunedrg
