// The progress of a run on standard error, for runs whose standard output goes to a
// file or a pipe while standard error is a terminal: there the spinner on standard
// output cannot be seen.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>

#include "platform/console.hpp"

namespace tunedrg {

struct RunState;

// Files of this size or more show their percentage, speed and time left.
inline constexpr std::int64_t kProgressFileSize = std::int64_t{64} << 20;

// What the progress line says at one moment.
struct ProgressFacts {
    std::size_t fileNumber = 0;  // from 1; 0: the files are not counted
    std::size_t fileCount = 0;
    std::int64_t fileSize = 0;  // 0: the file is too small for the rest
    std::int64_t bytesDone = 0;
    std::chrono::steady_clock::duration sinceFileBegan{};
};

// "файл 12 из 345, 43 %, 85,2 МиБ/с, осталось 12 с" and its shorter forms; nothing
// to say when empty.
DiagnosticLine progressLine(const ProgressFacts& facts, bool& empty);

// Redraws the line a few times a second from a thread of its own, which only reads
// how far the scan has come (the source's furthest read) and writes to standard
// error; nothing when standard error does not show progress, or when no thread can
// be started.
class ScanProgress {
public:
    ScanProgress(RunState& run, std::size_t fileCount, bool countFiles);
    ~ScanProgress() { stop(); }
    ScanProgress(const ScanProgress&) = delete;
    ScanProgress& operator=(const ScanProgress&) = delete;

    // The file of this index in the run's list is about to be scanned.
    void fileBegins(std::size_t index, const std::string& path);
    // Ends the thread and erases the line.
    void stop();

private:
    void redrawUntilStopped();

    RunState& run_;
    std::size_t fileCount_;
    bool countFiles_;
    std::atomic<std::size_t> fileIndex_{0};
    std::atomic<std::int64_t> fileSize_{0};
    std::atomic<std::chrono::steady_clock::rep> fileBegan_{0};
    std::mutex lock_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace tunedrg
