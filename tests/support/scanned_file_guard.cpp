/*
 * Fingerprints files by size, modification time and a SHA-256 over their data extents, and later
 * compares fresh fingerprints with the recorded ones. Constructing the guard takes the first set,
 * so it must exist before the code under test runs. Skipping holes keeps large sparse files quick
 * to check. Files that appear in the directory afterwards are not watched.
 */
#include "support/scanned_file_guard.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "support/sha256.hpp"

namespace tunedrg::test {

namespace fs = std::filesystem;

namespace {

// Closes the descriptor on every way out.
struct Descriptor {
    int fd;
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
};

// Hashes the bytes from..to, with the offset and length in front so that moving data
// into a former hole changes the digest.
bool hashExtent(int fd, off_t from, off_t to, Sha256& hash) {
    // 4096 bytes of data behind a hole of 1 MiB are preceded by the pair 1048576, 4096.
    const std::uint64_t header[2] = {static_cast<std::uint64_t>(from), static_cast<std::uint64_t>(to - from)};
    hash.update(header, sizeof header);
    // Kept per thread, so the 1 MiB buffer is allocated once and not for every extent.
    static thread_local std::vector<char> buffer(1 << 20);
    for (off_t at = from; at < to;) {
        // An extent may exceed the buffer and is then read in pieces of at most 1 MiB.
        const auto want =
            static_cast<std::size_t>(std::min<off_t>(to - at, static_cast<off_t>(buffer.size())));
        const ssize_t n = ::pread(fd, buffer.data(), want, at);
        if (n < 0 && errno == EINTR) continue;
        // Reaching the end early means the file shrank during hashing, so the fingerprint is not
        // usable.
        if (n <= 0) return false;
        hash.update(buffer.data(), static_cast<std::size_t>(n));
        at += n;
    }
    return true;
}

}  // namespace

// Readable is set last: every early return leaves it unset, though size and time may already be
// filled in.
FileFingerprint fingerprintOf(const fs::path& file) {
    FileFingerprint print;
    const Descriptor source{::open(file.c_str(), O_RDONLY | O_CLOEXEC)};
    struct stat info {};
    if (source.fd < 0 || ::fstat(source.fd, &info) != 0) return print;
    print.size = static_cast<std::uint64_t>(info.st_size);
    print.modifiedNanoseconds =
        static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec;
    Sha256 hash;
    const off_t end = info.st_size;
    for (off_t at = 0; at < end;) {
        off_t data = ::lseek(source.fd, at, SEEK_DATA);
        if (data < 0) break;  // only a hole remains (or the file system cannot tell: then all is data)
        off_t hole = ::lseek(source.fd, data, SEEK_HOLE);
        // Without a reported hole, the rest of the file is treated as one extent.
        if (hole < 0) hole = end;
        if (!hashExtent(source.fd, data, hole, hash)) return print;
        at = hole;
    }
    print.digest = hash.hexDigest();
    print.readable = true;
    return print;
}

ScannedFileGuard::ScannedFileGuard(std::vector<fs::path> files) : files_(std::move(files)) {
    // Both vectors keep the same order, as changes pairs them by index.
    for (const fs::path& file : files_) recorded_.push_back(fingerprintOf(file));
}

ScannedFileGuard ScannedFileGuard::allFilesIn(const fs::path& directory) {
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(directory)) {
        // The test for a regular file follows links, so links need their own test. Subdirectories
        // are not entered.
        if (entry.is_regular_file() && !entry.is_symlink()) files.push_back(entry.path());
    }
    return ScannedFileGuard(std::move(files));
}

// Empty when nothing changed, otherwise one line per changed file. The recorded state is not
// updated, so repeated calls all compare with the start.
std::string ScannedFileGuard::changes() const {
    std::string report;
    for (std::size_t i = 0; i < files_.size(); ++i) {
        const FileFingerprint now = fingerprintOf(files_[i]);
        const FileFingerprint& before = recorded_[i];
        if (now == before) continue;
        report += files_[i].string() + ":";
        if (now.readable != before.readable)
            report += now.readable ? " became readable" : " no longer readable";
        if (now.size != before.size)
            report += " size " + std::to_string(before.size) + " -> " + std::to_string(now.size);
        if (now.modifiedNanoseconds != before.modifiedNanoseconds) report += " modified";
        if (now.digest != before.digest) report += " contents differ";
        report += "\n";
    }
    return report;
}

}  // namespace tunedrg::test
