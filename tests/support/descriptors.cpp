/*
 * Backs a child's standard streams with in-memory files and waits for its end within a time limit.
 * Such a file takes output without a reader, unlike a pipe that fills up, so the caller can wait
 * first and call readAll afterwards.
 */
#include "support/descriptors.hpp"

#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>
#include <chrono>
#include <csignal>
#include <stdexcept>
#include <thread>

namespace tunedrg::test {

int memoryFile(std::string_view contents) {
    const int fd = ::memfd_create("tunedrg-test", 0);
    if (fd < 0) throw std::runtime_error("memfd_create failed");
    std::size_t done = 0;
    // A write may take fewer bytes than asked, so each pass resumes at done.
    while (done < contents.size()) {
        const ssize_t n = ::write(fd, contents.data() + done, contents.size() - done);
        if (n <= 0) throw std::runtime_error("cannot fill an in-memory file");
        done += static_cast<std::size_t>(n);
    }
    ::lseek(fd, 0, SEEK_SET);
    return fd;
}

// Rewinds first, because a forked child shares this file offset and leaves it after its last
// write.
std::string readAll(int fd) {
    std::string all;
    char buffer[65536];
    ::lseek(fd, 0, SEEK_SET);
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
        all.append(buffer, static_cast<std::size_t>(n));
    return all;
}

ChildEnd waitForChild(pid_t child, int timeoutSeconds) {
    ChildEnd end;
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
    // WNOHANG makes waitpid return 0 while the child still runs, so the deadline is checked about
    // every 2 ms.
    while (::waitpid(child, &status, WNOHANG) != child) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            end.timedOut = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (WIFEXITED(status)) end.exitCode = WEXITSTATUS(status);
    // After a timeout the SIGKILL sent above is not reported as the child's own signal.
    if (WIFSIGNALED(status) && !end.timedOut) end.signal = WTERMSIG(status);
    return end;
}

}  // namespace tunedrg::test
