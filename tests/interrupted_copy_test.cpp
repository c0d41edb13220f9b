// A copy interrupted by a signal leaves nothing under its name, and the run still
// ends by that signal. The scan runs in a child process whose observer raises the
// signal at a known point of the copy, so nothing depends on timing.
#include <gtest/gtest.h>

#include <unistd.h>

#include <csignal>
#include <filesystem>

#include "fixtures.hpp"
#include "run/run_state.hpp"
#include "support/cli.hpp"
#include "support/descriptors.hpp"
#include "support/in_process.hpp"

namespace tunedrg::test {
namespace {

constexpr int kCopySignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

// Whether each copy signal is at its default action.
bool copySignalsAtDefault() {
    for (const int signal : kCopySignals) {
        struct sigaction current {};
        if (::sigaction(signal, nullptr, &current) != 0 || current.sa_handler != SIG_DFL) return false;
    }
    return true;
}

// Runs the scan in a child process, with the copy signals at their default action
// but for ignored, and reports how the child ended.
ChildEnd scanInChild(const InProcessScan& scan, int ignored) {
    const pid_t child = ::fork();
    if (child < 0) throw std::runtime_error("fork failed");
    if (child == 0) {
        for (const int signal : kCopySignals) std::signal(signal, signal == ignored ? SIG_IGN : SIG_DFL);
        try {
            scanInProcess(scan);
        } catch (...) {
            ::_exit(2);
        }
        ::_exit(0);
    }
    return waitForChild(child, 60);
}

TEST(InterruptedCopy, ASignalDuringTheCopyRemovesItAndEndsTheRunBySignal) {
    const Bytes wave = makeWave(200000);  // seven blocks
    const Bytes data = concat({wave, filler(100)});
    const Bytes old = {'o', 'l', 'd'};
    enum class When { InTheSecondBlock, AfterTheCopy };
    const struct {
        const char* name;
        int signal;
        When when;
        bool earlierFile;  // mus_0.wav exists and the answer to the overwrite is y
        int ignored;       // a copy signal ignored from the start, as under nohup
    } cases[] = {
        {"SIGINT", SIGINT, When::InTheSecondBlock, false, 0},
        {"SIGTERM", SIGTERM, When::InTheSecondBlock, false, 0},
        {"SIGHUP", SIGHUP, When::InTheSecondBlock, false, 0},
        {"SIGPIPE", SIGPIPE, When::InTheSecondBlock, false, 0},
        {"SIGTERM during an overwrite", SIGTERM, When::InTheSecondBlock, true, 0},
        {"an ignored SIGHUP", SIGHUP, When::InTheSecondBlock, false, SIGHUP},
        {"SIGTERM after the copy", SIGTERM, When::AfterTheCopy, false, 0},
    };
    for (const auto& c : cases) {
        ScratchDir dir;
        if (c.earlierFile) dir.write("mus_0.wav", old);
        const ChildEnd end = scanInChild(
            {.data = data,
             .answers = c.earlierFile ? "y\ny\n" : "y\n",
             .prepare =
                 [&](RunState& run) {
                     if (c.when == When::InTheSecondBlock) {
                         run.observer.copyProgress = [&](const std::string&, std::int64_t copied) {
                             if (copied > 32768) ::raise(c.signal);
                         };
                     } else {
                         run.observer.copyFinished = [&](const std::string&, std::int64_t, std::int64_t,
                                                         bool) {
                             // Outside a copy every signal acts as it did before.
                             if (!copySignalsAtDefault()) ::_exit(3);
                             ::raise(c.signal);
                         };
                     }
                 },
             .workDir = dir.path()},
            c.ignored);

        const bool completes = c.ignored == c.signal || c.when == When::AfterTheCopy;
        EXPECT_EQ(end.signal, c.ignored == c.signal ? 0 : c.signal) << c.name;
        EXPECT_EQ(end.exitCode, c.ignored == c.signal ? 0 : -1) << c.name;
        const std::vector<std::string> expected = completes || c.earlierFile
                                                      ? std::vector<std::string>{"mus_0.wav", "scanned.bin"}
                                                      : std::vector<std::string>{"scanned.bin"};
        EXPECT_EQ(dir.list(), expected) << c.name;
        if (completes) {
            EXPECT_EQ(dir.read("mus_0.wav"), wave) << c.name;
        } else if (c.earlierFile) {
            EXPECT_EQ(dir.read("mus_0.wav"), old) << c.name;
        }
        EXPECT_EQ(dir.read("scanned.bin"), data) << c.name;
    }
}

}  // namespace
}  // namespace tunedrg::test
