// Child process runner for the black-box tests.
#include "support/cli.hpp"

#include <fcntl.h>
#include <grp.h>
#include <sys/resource.h>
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

[[noreturn]] void execChild(const CliRun& run, int inputFd, int outputFd) {
    ::dup2(inputFd, 0);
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
    if (run.dropPrivileges && ::geteuid() == 0) {
        if (::setgroups(0, nullptr) != 0 || ::setgid(kUnprivilegedUid) != 0 ||
            ::setuid(kUnprivilegedUid) != 0) {
            ::_exit(125);
        }
    }
    std::vector<std::string> argvStrings = {TUNEDRG_BINARY};
    argvStrings.insert(argvStrings.end(), run.arguments.begin(), run.arguments.end());
    std::vector<char*> argv;
    for (std::string& s : argvStrings) argv.push_back(s.data());
    argv.push_back(nullptr);
    std::vector<std::string> envStrings = run.environment;
    std::vector<char*> envp;
    for (std::string& s : envStrings) envp.push_back(s.data());
    envp.push_back(nullptr);
    ::execve(TUNEDRG_BINARY, argv.data(), envp.data());
    ::_exit(127);
}

}  // namespace

CliResult runCli(const CliRun& run) {
    const int inputFd = memoryFile(run.input);
    const int outputFd = memoryFile();
    const pid_t child = ::fork();
    if (child < 0) throw std::runtime_error("fork failed");
    if (child == 0) execChild(run, inputFd, outputFd);

    const ChildEnd end = waitForChild(child, run.timeoutSeconds);
    CliResult result;
    result.exitCode = end.exitCode;
    result.signal = end.signal;
    result.timedOut = end.timedOut;
    result.output = readAll(outputFd);
    ::close(inputFd);
    ::close(outputFd);
    return result;
}

}  // namespace tunedrg::test
