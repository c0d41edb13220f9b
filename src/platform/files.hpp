// Files: the scanned source (read-only, 64-bit offsets) and the extracted copies
// (staged in a temporary file, renamed onto their name only when complete).
#pragma once

#include <sys/types.h>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace tunedrg {

// Device and inode: what makes two names the same file.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

// Identity of the file a path names, following links; nothing when it does not exist.
std::optional<FileIdentity> identityOf(const std::string& path);

// True when the path names a regular file, also through symbolic links.
bool isRegularFile(const std::string& path);

class SourceFile {
public:
    SourceFile() = default;
    SourceFile(const SourceFile&) = delete;
    SourceFile& operator=(const SourceFile&) = delete;
    ~SourceFile();

    // Opens read-only; the file is never changed through this object.
    bool open(const std::string& path);
    // Takes bytes in memory as the file's contents (they must outlive the open): no
    // call of this object then reaches the system. For scans run in memory.
    void openMemory(std::span<const std::uint8_t> bytes);
    // Reads the file open on fd through a descriptor of its own (a scratch file of
    // decoded bytes). False when fd cannot be duplicated.
    bool openDuplicate(int fd);
    void close();
    bool isOpen() const { return fd_ >= 0 || inMemory_; }

    // Current size, or nothing when it cannot be queried.
    std::optional<std::int64_t> size() const;
    // Reads up to count bytes at offset; returns how many arrived (0 on error or at the end).
    std::size_t readAt(std::int64_t offset, void* destination, std::size_t count) const;

    FileIdentity identity() const { return identity_; }
    // The error number of the last open or read that failed; 0 when a read met the
    // end of the file early, or an open found no regular file.
    int lastError() const { return lastError_.load(std::memory_order_relaxed); }
    // The end of the furthest read of the file open now, by any thread: how far the
    // scan (and the workers a little ahead of it) has come.
    std::int64_t furthestRead() const { return furthestRead_.load(std::memory_order_relaxed); }
    // Counts the successful opens: whoever holds bytes read from the file can tell
    // that another file has taken its place.
    std::uint64_t openCount() const { return openCount_; }

private:
    int fd_ = -1;
    std::span<const std::uint8_t> memory_;
    bool inMemory_ = false;
    FileIdentity identity_;
    std::uint64_t openCount_ = 0;
    mutable std::atomic<int> lastError_{0};
    mutable std::atomic<std::int64_t> furthestRead_{0};
};

// What stands under an output name before a copy is written.
enum class OutputNameState {
    Free,           // no directory entry of that name
    Exists,         // an entry exists (a file, a link, dangling or not, anything else)
    IsScannedFile,  // the name leads to the file being scanned
};

OutputNameState probeOutputName(const std::string& name, const FileIdentity& scanned);

// name in directory; an empty directory is the current one, and name is returned as it is.
std::string pathInDirectory(const std::string& directory, const std::string& name);

// Whether the user may have the entry under an existing output name replaced after
// agreeing to it: a regular file this user may write, or a symbolic link (dangling or
// not; the link itself is replaced). A directory, a FIFO, a device or a file without
// write permission for this user is not.
bool mayReplaceOutputName(const std::string& path);
// Why not: 0 when it may be replaced, else an error number (EISDIR, EACCES, ...).
int refusalToReplace(const std::string& path);

// A copy in the making: a new temporary file in the directory the copy goes to, put
// under its name only once it is complete. Until then no partial copy stands under
// any name, and a failed or interrupted copy leaves nothing behind.
//
// The temporary name starts with a dot and never has the form of an output name.
// While a copy is staged, SIGINT, SIGTERM, SIGHUP and SIGPIPE (those not ignored when
// the copy began) remove the temporary file and then end the process by the same
// signal, as they would have without the copy. One copy is staged at a time.
class StagedCopy {
public:
    StagedCopy() = default;
    StagedCopy(const StagedCopy&) = delete;
    StagedCopy& operator=(const StagedCopy&) = delete;
    // Discards a copy that was not committed.
    ~StagedCopy();

    // Creates the temporary file exclusively in directory (empty: the current
    // directory), with mode 0666 less the umask. False when it cannot be created.
    bool create(const std::string& directory);
    bool isOpen() const { return fd_ >= 0; }

    // Appends bytes; returns how many were written before an error.
    std::size_t write(const void* bytes, std::size_t count);
    // Rewrites bytes at offset through the same descriptor; true when all were written.
    bool writeAt(std::int64_t offset, const void* bytes, std::size_t count);
    // Closes the file; false when the system reports that written data was lost.
    bool close();

    // Puts the closed copy under path, which must not exist: never replaces an entry
    // that appeared since it was found free. False (and the copy discarded) when the
    // name is taken or the rename fails.
    bool commitNew(const std::string& path);
    // Puts the closed copy under path in place of the entry there: the entry itself is
    // replaced (a link is never written through), in one rename. False (and the copy
    // discarded) when the rename fails.
    bool commitReplacing(const std::string& path);
    // Removes the temporary file.
    void discard();
    // The error number of the last create, write, close or commit that failed.
    int lastError() const { return lastError_; }

private:
    void finished();

    int fd_ = -1;
    std::string tempPath_;  // empty when nothing is staged
    int lastError_ = 0;
};

// Opens each of the descriptors 0, 1 and 2 that is closed on /dev/null, so that no
// file the program opens later can take the number of standard input or output.
void openClosedStandardDescriptors();

// Writes count bytes to fd, again after an interrupted call, and counts as a contact
// with the outside. Returns how many were written: fewer when a write failed or wrote
// nothing.
std::size_t writeAll(int fd, const void* bytes, std::size_t count);

}  // namespace tunedrg
