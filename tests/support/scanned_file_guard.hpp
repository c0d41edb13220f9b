// Proof that a run left the files it scanned exactly as they were.
//
//   const ScannedFileGuard guard({dir / "GAME.DAT"});   // before the run
//   ... runCli(...) ...
//   EXPECT_EQ(guard.changes(), "");                     // after it
//
// A file counts as changed when its size, its modification time or its bytes differ.
// The bytes are compared by a SHA-256 over the file's data; the holes of a sparse file
// are skipped by offset (they read as zeros and any write into one would fill it), so a
// sparse file of gigabytes costs no more than its written parts.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace tunedrg::test {

// What identifies the state of a file's contents.
struct FileFingerprint {
    bool readable = false;
    std::uint64_t size = 0;
    std::int64_t modifiedNanoseconds = 0;
    std::string digest;  // SHA-256 over (offset, length, bytes) of every data extent
    friend bool operator==(const FileFingerprint&, const FileFingerprint&) = default;
};

FileFingerprint fingerprintOf(const std::filesystem::path& file);

class ScannedFileGuard {
public:
    explicit ScannedFileGuard(std::vector<std::filesystem::path> files);
    // Every regular file in the directory now (links are not followed).
    static ScannedFileGuard allFilesIn(const std::filesystem::path& directory);

    // One line for each recorded file that is not as it was; empty when all are.
    std::string changes() const;

private:
    std::vector<std::filesystem::path> files_;
    std::vector<FileFingerprint> recorded_;
};

}  // namespace tunedrg::test
