// The progress line of long work on standard error.
#include "run/progress.hpp"

#include <sys/stat.h>
#include <system_error>

#include "platform/texts.hpp"
#include "run/run_state.hpp"

namespace tunedrg {

namespace {

// At most four redraws a second; the first only after a quarter of a second, so that
// short runs draw nothing.
constexpr std::chrono::milliseconds kRedrawInterval{250};

// "85,2": tenths with a comma, as the program's language writes them.
std::string withOneDecimal(std::int64_t tenths) {
    // 852 gives "85,2" and 7 gives "0,7".
    return std::to_string(tenths / 10) + "," + std::to_string(tenths % 10);
}

}  // namespace

// The count and the size part are independent; empty stays true only when neither applies, and the
// caller then erases the line instead of drawing it.
DiagnosticLine progressLine(const ProgressFacts& facts, bool& empty) {
    DiagnosticLine line;
    empty = true;
    if (facts.fileNumber > 0) {
        line.text(texts::kProgressFile)
            .number(static_cast<std::int64_t>(facts.fileNumber))
            .text(texts::kProgressOf)
            .number(static_cast<std::int64_t>(facts.fileCount));
        empty = false;
    }
    if (facts.fileSize >= kProgressFileSize) {
        // Clamped because the size was taken when the file began: a file that has grown since
        // still shows at most 100 %.
        const std::int64_t done = std::min(std::max<std::int64_t>(facts.bytesDone, 0), facts.fileSize);
        if (!empty) line.text(", ");
        line.number(done * 100 / facts.fileSize).text(" %");
        const auto milliseconds =
            std::chrono::duration_cast<std::chrono::milliseconds>(facts.sinceFileBegan).count();
        // Both are divisors below: the time for the speed, the bytes done for the time left.
        if (milliseconds > 0 && done > 0) {
            // Times 1000 for milliseconds and 10 for tenths: 100 MiB in 2000 ms gives 500, shown
            // as "50,0".
            const std::int64_t tenthsOfMiBPerSecond = done * 10000 / milliseconds / (std::int64_t{1} << 20);
            line.text(", ").text(withOneDecimal(tenthsOfMiBPerSecond)).text(texts::kProgressPerSecond);
            // Assumes the average pace so far: with 300 MiB left after those 100 MiB, 6 s.
            const std::int64_t secondsLeft = (facts.fileSize - done) * milliseconds / done / 1000;
            line.text(texts::kProgressLeft).number(secondsLeft).text(texts::kSeconds);
        }
        empty = false;
    }
    return line;
}

ScanProgress::ScanProgress(RunState& run, std::size_t fileCount, bool countFiles)
    : run_(run), fileCount_(fileCount), countFiles_(countFiles) {
    // Without a thread, thread_ stays unjoinable, which turns fileBegins and stop into no-ops.
    if (!run_.diagnostics.showsProgress()) return;
    try {
        thread_ = std::thread([this] { redrawUntilStopped(); });
    } catch (const std::system_error&) {
        // No thread (a limit on processes): the run goes on without the line.
    }
}

void ScanProgress::fileBegins(std::size_t index, const std::string& path) {
    if (!thread_.joinable()) return;
    struct stat info {};
    // A failed stat gives 0, which is below kProgressFileSize, so only the file count can show.
    fileSize_ = ::stat(path.c_str(), &info) == 0 ? static_cast<std::int64_t>(info.st_size) : 0;
    fileBegan_ = std::chrono::steady_clock::now().time_since_epoch().count();
    fileIndex_ = index;
}

void ScanProgress::stop() {
    // After the join this returns at once, so the destructor may follow an explicit stop.
    if (!thread_.joinable()) return;
    {
        // Setting the flag under the lock keeps the wake-up from falling between the thread's
        // check and its sleep; the lock must be released before the join.
        const std::lock_guard held(lock_);
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
    // Only after the join, or a last redraw could bring the line back.
    run_.diagnostics.clearStatus();
}

void ScanProgress::redrawUntilStopped() {
    std::unique_lock held(lock_);
    // False means the interval passed without a stop: time to redraw.
    while (!wake_.wait_for(held, kRedrawInterval, [this] { return stopping_; })) {
        const auto began =
            std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(fileBegan_.load()));
        const ProgressFacts facts{.fileNumber = countFiles_ ? fileIndex_.load() + 1 : 0,
                                  .fileCount = fileCount_,
                                  .fileSize = fileSize_.load(),
                                  .bytesDone = run_.scan.source.furthestRead(),
                                  .sinceFileBegan = std::chrono::steady_clock::now() - began};
        bool empty = false;
        const DiagnosticLine line = progressLine(facts, empty);
        if (empty) {
            run_.diagnostics.clearStatus();
        } else {
            run_.diagnostics.status(line);
        }
    }
}

}  // namespace tunedrg
