// Runs the built tunedrg binary in a scratch directory, the way a user does.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "byte_builder.hpp"

namespace tunedrg::test {

// A fresh directory under the system's temporary directory, removed afterwards.
class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

    // Writes the file with mode 0644.
    void write(const std::string& name, const Bytes& bytes) const;
    Bytes read(const std::string& name) const;
    bool exists(const std::string& name) const;
    // Names of the entries, sorted.
    std::vector<std::string> list() const;

private:
    std::filesystem::path path_;
};

struct CliRun {
    std::vector<std::string> arguments = {};
    std::string input = {};              // standard input, as bytes
    std::filesystem::path workDir = {};  // the current directory of the run
    std::vector<std::string> environment = {"LC_ALL=C.UTF-8"};
    bool dropPrivileges = false;  // as root: become nobody and run a copy of the program it can reach
    std::optional<std::uint64_t> fileSizeLimit = std::nullopt;  // RLIMIT_FSIZE, SIGXFSZ ignored
    // RLIMIT_NPROC, set after privileges are dropped (root is not held to it): 1 lets
    // the program start no thread.
    std::optional<std::uint64_t> processLimit = std::nullopt;
    std::vector<int> closedDescriptors = {};  // closed before exec (0, 1, 2)
    std::filesystem::path outputPath = {};    // standard output opened on this path instead
    int timeoutSeconds = 60;
};

struct CliResult {
    std::string output;  // standard output bytes
    std::string errors;  // standard error bytes
    int exitCode = -1;   // -1 when killed (a signal or the timeout)
    int signal = 0;      // the signal that ended it, if one did
    bool timedOut = false;
};

CliResult runCli(const CliRun& run);

// The id of an unprivileged user for runs with dropPrivileges.
constexpr unsigned kUnprivilegedUid = 65534;

// Why a run with dropPrivileges cannot work here, or nothing when it can. As root the
// run needs a temporary directory that the unprivileged user may enter (the program
// is copied there, since the build may lie in a private directory) and the right to
// become that user. Not as root, such a run is an ordinary run and always works.
// Tests that drop privileges begin with
//     if (const auto why = whyAnotherUserCannotRun()) GTEST_SKIP() << *why;
std::optional<std::string> whyAnotherUserCannotRun();

}  // namespace tunedrg::test
