// POSIX implementation of the source files and the staged copies.
#include "platform/files.hpp"

#include "platform/outside_contact.hpp"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <random>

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
    if (fd_ < 0) {
        lastError_ = errno;
        return false;
    }
    struct stat info {};
    if (::fstat(fd_, &info) != 0 || !S_ISREG(info.st_mode)) {
        lastError_ = S_ISDIR(info.st_mode) ? EISDIR : 0;
        close();
        return false;
    }
    furthestRead_ = 0;
    identity_ = FileIdentity{info.st_dev, info.st_ino};
    ++openCount_;
    return true;
}

bool SourceFile::openDuplicate(int fd) {
    close();
    outside::noteContact();
    fd_ = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (fd_ < 0) return false;
    struct stat info {};
    if (::fstat(fd_, &info) != 0) {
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
        if (n <= 0) {
            lastError_ = n < 0 ? errno : 0;
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    const std::int64_t end = offset + static_cast<std::int64_t>(done);
    std::int64_t furthest = furthestRead_.load(std::memory_order_relaxed);
    while (end > furthest && !furthestRead_.compare_exchange_weak(furthest, end, std::memory_order_relaxed)) {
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

std::string pathInDirectory(const std::string& directory, const std::string& name) {
    if (directory.empty()) return name;
    return directory.back() == '/' ? directory + name : directory + '/' + name;
}

bool mayReplaceOutputName(const std::string& path) { return refusalToReplace(path) == 0; }

int refusalToReplace(const std::string& path) {
    outside::noteContact();
    struct stat entry {};
    if (::lstat(path.c_str(), &entry) != 0) return errno;
    if (S_ISLNK(entry.st_mode)) return 0;
    if (S_ISDIR(entry.st_mode)) return EISDIR;
    if (!S_ISREG(entry.st_mode)) return EPERM;
    return ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0 ? 0 : errno;
}

namespace {

// The signals that end a run from outside while a copy is staged.
constexpr std::array kCopySignals = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

// What the signal handler works on, prepared before the temporary file is created:
// its path in a fixed buffer, and whether it stands (so the handler unlinks nothing
// that is not ours).
char stagedPathForSignals[PATH_MAX];
volatile std::sig_atomic_t stagedPathStands = 0;
std::array<bool, kCopySignals.size()> handlerInstalled{};

// Only async-signal-safe calls: unlink, sigaction, raise. The signal is blocked while
// the handler runs, so the raised one is delivered, with its default action, as soon
// as the handler returns.
void removeStagedCopyAndRaise(int signal) {
    if (stagedPathStands) ::unlink(stagedPathForSignals);
    struct sigaction byDefault {};
    byDefault.sa_handler = SIG_DFL;
    sigemptyset(&byDefault.sa_mask);
    ::sigaction(signal, &byDefault, nullptr);
    ::raise(signal);
}

// Holds the copy signals back for its lifetime, so that the temporary file and the
// handler's knowledge of it change together.
class CopySignalsHeld {
public:
    CopySignalsHeld() {
        sigset_t held;
        sigemptyset(&held);
        for (const int signal : kCopySignals) sigaddset(&held, signal);
        ::sigprocmask(SIG_BLOCK, &held, &previous_);
    }
    ~CopySignalsHeld() { ::sigprocmask(SIG_SETMASK, &previous_, nullptr); }
    CopySignalsHeld(const CopySignalsHeld&) = delete;
    CopySignalsHeld& operator=(const CopySignalsHeld&) = delete;

private:
    sigset_t previous_;
};

// Signals at their default action get the handler; an ignored one (a run under
// nohup) stays ignored.
void installCopySignalHandlers() {
    for (std::size_t i = 0; i < kCopySignals.size(); ++i) {
        struct sigaction current {};
        handlerInstalled[i] = false;
        if (::sigaction(kCopySignals[i], nullptr, &current) != 0 || current.sa_handler != SIG_DFL) continue;
        struct sigaction removing {};
        removing.sa_handler = removeStagedCopyAndRaise;
        sigemptyset(&removing.sa_mask);
        for (const int signal : kCopySignals) sigaddset(&removing.sa_mask, signal);
        handlerInstalled[i] = ::sigaction(kCopySignals[i], &removing, nullptr) == 0;
    }
}

void restoreCopySignalDefaults() {
    for (std::size_t i = 0; i < kCopySignals.size(); ++i) {
        if (!handlerInstalled[i]) continue;
        struct sigaction byDefault {};
        byDefault.sa_handler = SIG_DFL;
        sigemptyset(&byDefault.sa_mask);
        ::sigaction(kCopySignals[i], &byDefault, nullptr);
        handlerInstalled[i] = false;
    }
}

// ".tunedrg-" and 16 random hexadecimal digits, ".part": the leading dot keeps it
// from ever having the form of an output name.
std::string temporaryName() {
    static std::mt19937_64 random(std::random_device{}() ^ static_cast<std::uint64_t>(::getpid()));
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string name = ".tunedrg-";
    std::uint64_t value = random();
    for (int digit = 0; digit < 16; ++digit, value >>= 4) name += kDigits[value & 0xF];
    return name + ".part";
}

bool entryExists(const std::string& path) {
    struct stat entry {};
    return ::lstat(path.c_str(), &entry) == 0 || errno != ENOENT;
}

// Renames without replacing: renameat2 with RENAME_NOREPLACE; where the file system
// does not support it, a hard link under the new name (which fails on an existing
// entry) and the removal of the old name; where it has no hard links either, a last
// check that the name is free and a plain rename.
bool renameWithoutReplacing(const std::string& from, const std::string& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS) return false;
    if (::link(from.c_str(), to.c_str()) == 0) {
        ::unlink(from.c_str());
        return true;
    }
    if (errno != EPERM && errno != ENOTSUP && errno != EOPNOTSUPP) return false;
    if (entryExists(to)) {
        errno = EEXIST;
        return false;
    }
    return ::rename(from.c_str(), to.c_str()) == 0;
}

}  // namespace

StagedCopy::~StagedCopy() { discard(); }

bool StagedCopy::create(const std::string& directory) {
    discard();
    outside::noteContact();
    constexpr int kAttempts = 64;  // names already taken are passed over
    const CopySignalsHeld held;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        std::string path = pathInDirectory(directory, temporaryName());
        if (path.size() >= sizeof stagedPathForSignals) {
            lastError_ = ENAMETOOLONG;
            return false;
        }
        path.copy(stagedPathForSignals, path.size());
        stagedPathForSignals[path.size()] = '\0';
        const int fd = openRetrying(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kNewFileMode);
        if (fd < 0) {
            lastError_ = errno;
            if (errno == EEXIST) continue;
            return false;
        }
        fd_ = fd;
        tempPath_ = std::move(path);
        stagedPathStands = 1;
        installCopySignalHandlers();
        return true;
    }
    return false;
}

std::size_t writeAll(int fd, const void* bytes, std::size_t count) {
    outside::noteContact();
    const auto* in = static_cast<const char*>(bytes);
    std::size_t done = 0;
    while (done < count) {
        const ssize_t n = ::write(fd, in + done, count - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    return done;
}

std::size_t StagedCopy::write(const void* bytes, std::size_t count) {
    errno = 0;
    const std::size_t written = writeAll(fd_, bytes, count);
    // A write that takes nothing and names no error is a full disk.
    if (written < count) lastError_ = errno != 0 ? errno : ENOSPC;
    return written;
}

bool StagedCopy::writeAt(std::int64_t offset, const void* bytes, std::size_t count) {
    outside::noteContact();
    const auto* in = static_cast<const char*>(bytes);
    std::size_t done = 0;
    while (done < count) {
        const ssize_t n = ::pwrite(fd_, in + done, count - done, static_cast<off_t>(offset) + done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            lastError_ = n < 0 ? errno : ENOSPC;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool StagedCopy::close() {
    if (fd_ < 0) return true;
    outside::noteContact();
    const int result = ::close(fd_);
    fd_ = -1;
    if (result == 0 || errno == EINTR) return true;  // after EINTR the descriptor is closed on Linux
    lastError_ = errno;
    return false;  // after EINTR the descriptor is closed on Linux
}

bool StagedCopy::commitNew(const std::string& path) {
    if (tempPath_.empty()) return false;
    outside::noteContact();
    close();
    const CopySignalsHeld held;
    const bool renamed = renameWithoutReplacing(tempPath_, path);
    if (!renamed) {
        lastError_ = errno;
        ::unlink(tempPath_.c_str());
    }
    finished();
    return renamed;
}

bool StagedCopy::commitReplacing(const std::string& path) {
    if (tempPath_.empty()) return false;
    outside::noteContact();
    close();
    const CopySignalsHeld held;
    const bool renamed = ::rename(tempPath_.c_str(), path.c_str()) == 0;
    if (!renamed) {
        lastError_ = errno;
        ::unlink(tempPath_.c_str());
    }
    finished();
    return renamed;
}

void StagedCopy::discard() {
    close();
    if (tempPath_.empty()) return;
    outside::noteContact();
    const CopySignalsHeld held;
    ::unlink(tempPath_.c_str());
    finished();
}

// Called with the copy signals held: from here on they act as they did before.
void StagedCopy::finished() {
    stagedPathStands = 0;
    restoreCopySignalDefaults();
    tempPath_.clear();
}

void openClosedStandardDescriptors() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        // The lowest free number is fd itself: those below it are open by now.
        const int opened = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (opened >= 0 && opened != fd) ::close(opened);
    }
}

}  // namespace tunedrg
