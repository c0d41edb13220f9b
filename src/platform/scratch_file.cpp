// The unnamed scratch file.
#include "platform/scratch_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "platform/files.hpp"
#include "platform/outside_contact.hpp"

namespace tunedrg {

namespace {

std::string scratchDirectory() {
    const char* directory = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset; otherwise the mkstemp template in createUnnamed would begin
    // at the root directory.
    return directory != nullptr && *directory != '\0' ? directory : "/tmp";
}

int createUnnamed(const std::string& directory) {
#ifdef O_TMPFILE
    const int fd = ::open(directory.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0) return fd;
#endif
    // Without O_TMPFILE (or a file system that refuses it): a name for a moment only.
    std::string name = directory + "/.tunedrg-scratch-XXXXXX";
    // mkstemp overwrites the X's in name itself, so the unlink that follows removes the file
    // actually created.
    const int named = ::mkstemp(name.data());
    if (named < 0) return -1;
    ::unlink(name.c_str());
    ::fcntl(named, F_SETFD, FD_CLOEXEC);
    return named;
}

}  // namespace

ScratchFile::~ScratchFile() {
    if (fd_ >= 0) ::close(fd_);
}

bool ScratchFile::reset() {
    outside::noteContact();
    size_ = 0;
    // Keeps the same descriptor, so a duplicate taken through SourceFile::openDuplicate sees the
    // file emptied too.
    if (fd_ >= 0) return ::ftruncate(fd_, 0) == 0;
    fd_ = createUnnamed(scratchDirectory());
    return fd_ >= 0;
}

bool ScratchFile::append(const void* bytes, std::size_t count) {
    if (fd_ < 0) return false;
    outside::noteContact();
    const auto* in = static_cast<const char*>(bytes);
    std::size_t done = 0;
    while (done < count) {
        // The explicit offset matters: a duplicated descriptor shares the file position, and
        // SourceFile::size() moves it. With size_ 100 and 20 of 50 bytes taken, the next write
        // goes to 120.
        const ssize_t n = ::pwrite(fd_, in + done, count - done, static_cast<off_t>(size_ + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    // After a failure size_ still counts the bytes that arrived, so a later append continues
    // behind them.
    size_ += static_cast<std::int64_t>(done);
    return done == count;
}

}  // namespace tunedrg
