// Files: the scanned source (read-only, 64-bit offsets) and the extracted copies
// (created exclusively, never written through a planted link).
#pragma once

#include <sys/types.h>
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
    void close();
    bool isOpen() const { return fd_ >= 0 || inMemory_; }

    // Current size, or nothing when it cannot be queried.
    std::optional<std::int64_t> size() const;
    // Reads up to count bytes at offset; returns how many arrived (0 on error or at the end).
    std::size_t readAt(std::int64_t offset, void* destination, std::size_t count) const;

    FileIdentity identity() const { return identity_; }
    // Counts the successful opens: whoever holds bytes read from the file can tell
    // that another file has taken its place.
    std::uint64_t openCount() const { return openCount_; }

private:
    int fd_ = -1;
    std::span<const std::uint8_t> memory_;
    bool inMemory_ = false;
    FileIdentity identity_;
    std::uint64_t openCount_ = 0;
};

// What stands under an output name before a copy is written.
enum class OutputNameState {
    Free,           // no directory entry of that name
    Exists,         // an entry exists (a file, a link, dangling or not, anything else)
    IsScannedFile,  // the name leads to the file being scanned
};

OutputNameState probeOutputName(const std::string& name, const FileIdentity& scanned);

class OutputFile {
public:
    OutputFile() = default;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    OutputFile(OutputFile&& other) noexcept;
    OutputFile& operator=(OutputFile&& other) noexcept;
    ~OutputFile();

    // Creates a new file; fails if any entry of that name appears in between.
    static OutputFile createNew(const std::string& name);
    // Replaces an existing entry after the user agreed: a regular file is truncated,
    // a symbolic link is removed and a new file created in its place; anything else
    // (a directory, a device, a FIFO) cannot be written and fails.
    static OutputFile replaceExisting(const std::string& name);
    // Opens an existing regular file for rewriting bytes in place (not through a link).
    static OutputFile openForPatch(const std::string& name);

    bool isOpen() const { return fd_ >= 0; }
    // Writes at the file position; returns how many bytes were written before an error.
    std::size_t write(const void* bytes, std::size_t count);
    bool seek(std::int64_t offset);
    void close();

private:
    explicit OutputFile(int fd) : fd_(fd) {}
    int fd_ = -1;
};

}  // namespace tunedrg
