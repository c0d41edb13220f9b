// A file without a name for bytes the program makes and reads back (the decoded bytes
// of a compressed stream): no other process can reach it through a path, and it is
// gone once its last descriptor closes, also when the process is killed.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tunedrg {

class ScratchFile {
public:
    ScratchFile() = default;
    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;
    ~ScratchFile();

    // Empties the file, making it first when there is none: in $TMPDIR, else /tmp,
    // unnamed (O_TMPFILE), or where the system lacks that, created and unlinked at
    // once. False when neither works.
    bool reset();
    // Appends bytes; true when all were written.
    bool append(const void* bytes, std::size_t count);
    std::int64_t size() const { return size_; }
    // The descriptor, for a reader of its own (SourceFile::openDuplicate); -1 when none.
    int descriptor() const { return fd_; }

private:
    int fd_ = -1;
    std::int64_t size_ = 0;
};

}  // namespace tunedrg
