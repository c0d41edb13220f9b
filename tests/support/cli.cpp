// Child process runner for the black-box tests.
#include "support/cli.hpp"

#include <fcntl.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "support/descriptors.hpp"

namespace tunedrg::test {

namespace fs = std::filesystem;

ScratchDir::ScratchDir() {
    std::string pattern = (fs::temp_directory_path() / "tunedrg-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
    // Open to every user, so that a run that dropped its privileges can work here.
    fs::permissions(path_, fs::perms::all);
}

ScratchDir::~ScratchDir() {
    std::error_code ignored;
    // Restore access to anything a test locked, then remove it all.
    for (auto it =
             fs::recursive_directory_iterator(path_, fs::directory_options::skip_permission_denied, ignored);
         it != fs::recursive_directory_iterator(); it.increment(ignored)) {
        if (!it->is_symlink(ignored))
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    }
    fs::remove_all(path_, ignored);
}

void ScratchDir::write(const std::string& name, const Bytes& bytes) const {
    std::ofstream out(path_ / name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write fixture " + name);
    out.close();
    // Readable by everyone whatever the umask, so that a run as the unprivileged user
    // reads it too; tests that need other modes set them afterwards.
    fs::permissions(path_ / name, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                      fs::perms::others_read);
}

Bytes ScratchDir::read(const std::string& name) const {
    std::ifstream in(path_ / name, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + name);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool ScratchDir::exists(const std::string& name) const {
    std::error_code ignored;
    return fs::symlink_status(path_ / name, ignored).type() != fs::file_type::not_found;
}

std::vector<std::string> ScratchDir::list() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(path_)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

namespace {

// True when every directory from the root down to dir lets the unprivileged user
// (with its own group only) search it.
bool enterableByUnprivilegedUser(const fs::path& dir) {
    for (fs::path at = fs::absolute(dir);; at = at.parent_path()) {
        struct stat info {};
        if (::stat(at.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return false;
        const mode_t search = info.st_uid == kUnprivilegedUid   ? S_IXUSR
                              : info.st_gid == kUnprivilegedUid ? S_IXGRP
                                                                : S_IXOTH;
        if ((info.st_mode & search) == 0) return false;
        if (at == at.root_path()) return true;
    }
}

// Where the program's copy for the unprivileged user goes: the temporary directory,
// or /tmp when that one is private.
std::optional<fs::path> sharedTemporaryDirectory() {
    for (const fs::path& candidate : {fs::temp_directory_path(), fs::path("/tmp")}) {
        if (enterableByUnprivilegedUser(candidate)) return candidate;
    }
    return std::nullopt;
}

bool dropToUnprivilegedUser() {
    return ::setgroups(0, nullptr) == 0 && ::setgid(kUnprivilegedUid) == 0 && ::setuid(kUnprivilegedUid) == 0;
}

bool canDropToUnprivilegedUser() {
    const pid_t child = ::fork();
    if (child < 0) return false;
    if (child == 0) ::_exit(dropToUnprivilegedUser() ? 0 : 1);
    return waitForChild(child, 10).exitCode == 0;
}

// A copy of the program in a fresh directory of mode 0755 under the shared temporary
// directory, mode 0755 itself, removed with its directory afterwards.
class ProgramCopy {
public:
    ProgramCopy() {
        const auto parent = sharedTemporaryDirectory();
        if (!parent) throw std::runtime_error(*whyAnotherUserCannotRun());
        std::string pattern = (*parent / "tunedrg-program-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        directory_ = pattern;
        fs::permissions(directory_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                        fs::perms::others_read | fs::perms::others_exec);
        path_ = directory_ / "tunedrg";
        fs::copy_file(TUNEDRG_BINARY, path_);
        fs::permissions(path_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                   fs::perms::others_read | fs::perms::others_exec);
    }
    ~ProgramCopy() {
        std::error_code ignored;
        fs::remove_all(directory_, ignored);
    }
    ProgramCopy(const ProgramCopy&) = delete;
    ProgramCopy& operator=(const ProgramCopy&) = delete;

    const fs::path& path() const { return path_; }

private:
    fs::path directory_;
    fs::path path_;
};

[[noreturn]] void execChild(const CliRun& run, const std::string& program, int inputFd, int outputFd,
                            int errorFd) {
    ::dup2(inputFd, 0);
    ::dup2(errorFd, 2);
    if (!run.outputPath.empty()) {
        const int fd = ::open(run.outputPath.c_str(), O_WRONLY);
        if (fd < 0) ::_exit(124);
        outputFd = fd;
    }
    ::dup2(outputFd, 1);
    for (const int fd : run.closedDescriptors) ::close(fd);
    if (!run.workDir.empty() && ::chdir(run.workDir.c_str()) != 0) ::_exit(126);
    if (run.fileSizeLimit) {
        std::signal(SIGXFSZ, SIG_IGN);  // a write past the limit then fails instead of killing
        const rlimit limit{*run.fileSizeLimit, *run.fileSizeLimit};
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    if (run.dropPrivileges && ::geteuid() == 0 && !dropToUnprivilegedUser()) ::_exit(125);
    if (run.processLimit) {
        const rlimit limit{*run.processLimit, *run.processLimit};
        ::setrlimit(RLIMIT_NPROC, &limit);
    }
    std::vector<std::string> argvStrings = {program};
    argvStrings.insert(argvStrings.end(), run.arguments.begin(), run.arguments.end());
    std::vector<char*> argv;
    for (std::string& s : argvStrings) argv.push_back(s.data());
    argv.push_back(nullptr);
    std::vector<std::string> envStrings = run.environment;
    std::vector<char*> envp;
    for (std::string& s : envStrings) envp.push_back(s.data());
    envp.push_back(nullptr);
    ::execve(program.c_str(), argv.data(), envp.data());
    ::_exit(127);
}

}  // namespace

std::optional<std::string> whyAnotherUserCannotRun() {
    if (::geteuid() != 0) return std::nullopt;
    if (!sharedTemporaryDirectory()) {
        return "the unprivileged user (uid " + std::to_string(kUnprivilegedUid) + ") cannot enter " +
               fs::temp_directory_path().string() + " or /tmp, where its copy of the program would go";
    }
    if (!canDropToUnprivilegedUser()) {
        return "this process may not become the unprivileged user (uid " + std::to_string(kUnprivilegedUid) +
               ")";
    }
    return std::nullopt;
}

CliResult runCli(const CliRun& run) {
    // As root, the unprivileged user runs a copy it can reach: the build directory
    // may lie where only its owner may enter.
    std::optional<ProgramCopy> copy;
    if (run.dropPrivileges && ::geteuid() == 0) copy.emplace();
    const std::string program = copy ? copy->path().string() : std::string(TUNEDRG_BINARY);
    const int inputFd = memoryFile(run.input);
    const int outputFd = memoryFile();
    const int errorFd = memoryFile();
    const pid_t child = ::fork();
    if (child < 0) throw std::runtime_error("fork failed");
    if (child == 0) execChild(run, program, inputFd, outputFd, errorFd);

    const ChildEnd end = waitForChild(child, run.timeoutSeconds);
    CliResult result;
    result.exitCode = end.exitCode;
    result.signal = end.signal;
    result.timedOut = end.timedOut;
    result.output = readAll(outputFd);
    result.errors = readAll(errorFd);
    ::close(inputFd);
    ::close(outputFd);
    ::close(errorFd);
    return result;
}

}  // namespace tunedrg::test
