// POSIX implementation of the source and output files.
#include "platform/files.hpp"

#include "platform/outside_contact.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstring>

namespace tunedrg {

namespace {

int openRetrying(const char* path, int flags, mode_t mode = 0) {
    outside::noteContact();
    for (;;) {
        const int fd = ::open(path, flags, mode);
        if (fd >= 0 || errno != EINTR) return fd;
    }
}

constexpr mode_t kNewFileMode = 0666;  // minus the umask, like any other tool's output

}  // namespace

std::optional<FileIdentity> identityOf(const std::string& path) {
    outside::noteContact();
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return std::nullopt;
    return FileIdentity{info.st_dev, info.st_ino};
}

bool isRegularFile(const std::string& path) {
    outside::noteContact();
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

SourceFile::~SourceFile() { close(); }

bool SourceFile::open(const std::string& path) {
    close();
    // O_NONBLOCK: a FIFO put in place of a collected file must not stall the run.
    fd_ = openRetrying(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd_ < 0) return false;
    struct stat info {};
    if (::fstat(fd_, &info) != 0 || !S_ISREG(info.st_mode)) {
        close();
        return false;
    }
    identity_ = FileIdentity{info.st_dev, info.st_ino};
    ++openCount_;
    return true;
}

void SourceFile::openMemory(std::span<const std::uint8_t> bytes) {
    close();
    memory_ = bytes;
    inMemory_ = true;
    identity_ = FileIdentity{};
    ++openCount_;
}

void SourceFile::close() {
    memory_ = {};
    inMemory_ = false;
    if (fd_ < 0) return;
    outside::noteContact();
    ::close(fd_);
    fd_ = -1;
}

std::optional<std::int64_t> SourceFile::size() const {
    if (inMemory_) return static_cast<std::int64_t>(memory_.size());
    // The scan asks for the size at the start of a pass, up to once per find: the end
    // offset is the same number as fstat's st_size at about half the cost, and every
    // read names its offset (pread), so the file position it moves is unused.
    outside::noteContact();
    const off_t end = ::lseek(fd_, 0, SEEK_END);
    if (end < 0) return std::nullopt;
    return static_cast<std::int64_t>(end);
}

std::size_t SourceFile::readAt(std::int64_t offset, void* destination, std::size_t count) const {
    if (inMemory_) {
        if (offset < 0 || offset >= static_cast<std::int64_t>(memory_.size())) return 0;
        const std::size_t arrived = std::min(count, memory_.size() - static_cast<std::size_t>(offset));
        std::memcpy(destination, memory_.data() + offset, arrived);
        return arrived;
    }
    outside::noteContact();
    auto* out = static_cast<char*>(destination);
    std::size_t done = 0;
    while (done < count) {
        const ssize_t n = ::pread(fd_, out + done, count - done, static_cast<off_t>(offset) + done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    return done;
}

OutputNameState probeOutputName(const std::string& name, const FileIdentity& scanned) {
    outside::noteContact();
    struct stat entry {};
    if (::lstat(name.c_str(), &entry) != 0) return OutputNameState::Free;
    const auto target = identityOf(name);
    if (target && *target == scanned) return OutputNameState::IsScannedFile;
    return OutputNameState::Exists;
}

OutputFile::OutputFile(OutputFile&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

OutputFile& OutputFile::operator=(OutputFile&& other) noexcept {
    if (this != &other) {
        close();
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

OutputFile::~OutputFile() { close(); }

OutputFile OutputFile::createNew(const std::string& name) {
    return OutputFile(openRetrying(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kNewFileMode));
}

OutputFile OutputFile::replaceExisting(const std::string& name) {
    outside::noteContact();
    struct stat entry {};
    if (::lstat(name.c_str(), &entry) == 0 && S_ISLNK(entry.st_mode)) {
        // Never write through a link: it could send the copy anywhere.
        if (::unlink(name.c_str()) != 0) return OutputFile();
        return createNew(name);
    }
    // O_NONBLOCK keeps a FIFO under that name from blocking the open; it is refused below.
    const int fd = openRetrying(name.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return OutputFile();
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || ::ftruncate(fd, 0) != 0) {
        ::close(fd);
        return OutputFile();
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return OutputFile(fd);
}

OutputFile OutputFile::openForPatch(const std::string& name) {
    const int fd = openRetrying(name.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return OutputFile();
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return OutputFile();
    }
    return OutputFile(fd);
}

std::size_t OutputFile::write(const void* bytes, std::size_t count) {
    outside::noteContact();
    const auto* in = static_cast<const char*>(bytes);
    std::size_t done = 0;
    while (done < count) {
        const ssize_t n = ::write(fd_, in + done, count - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    return done;
}

bool OutputFile::seek(std::int64_t offset) {
    outside::noteContact();
    return ::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) == static_cast<off_t>(offset);
}

void OutputFile::close() {
    if (fd_ < 0) return;
    outside::noteContact();
    ::close(fd_);
    fd_ = -1;
}

}  // namespace tunedrg
