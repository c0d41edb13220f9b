// Whole scans while the window reads ahead on its reader thread, held to the
// reference loop, which reads every chunk afresh: another process changes the file
// in the block read ahead in answer to a find (an observer of the next pass's
// start), and the scan must see the change exactly as the reference does.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <functional>
#include <stdexcept>
#include <string>

#include "byte_builder.hpp"
#include "fixtures.hpp"
#include "run/run_state.hpp"
#include "scan/source_window.hpp"
#include "support/cli.hpp"
#include "support/in_process.hpp"
#include "support/reference_scan.hpp"

namespace tunedrg::test {
namespace {

void writeAt(const char* path, std::int64_t offset, const Bytes& bytes) {
    const int fd = ::open(path, O_WRONLY);
    if (fd < 0) throw std::runtime_error("cannot open the scanned file");
    const bool whole = ::pwrite(fd, bytes.data(), bytes.size(), offset) == static_cast<ssize_t>(bytes.size());
    ::close(fd);
    if (!whole) throw std::runtime_error("cannot write the scanned file");
}

TEST(ScanReadAhead, ChangesMadeInAnswerToAFindAreSeenAsPlainReadsSeeThem) {
    // The first find lies in the window's second read, made while the reader thread
    // reads the block behind it; the change lands in that block.
    const auto firstFind = static_cast<std::int64_t>(SourceWindow::kReadAhead) + 50000;
    const std::int64_t inTheBlock = 2 * static_cast<std::int64_t>(SourceWindow::kReadAhead) + 80000;
    const Bytes data = concat(
        {filler(static_cast<std::size_t>(firstFind)), makeWave(100), filler(3 * SourceWindow::kCapacity, 1)});
    const Bytes planted = makeWave(300);
    // The change comes at the start of the pass after the first find, once that pass
    // has its size: the observer stands for another process that answers the find.
    const auto afterTheFirstFind = [&](std::function<void()> change) {
        return [change](RunState& run) {
            auto started = run.observer.passStarted;
            run.observer.passStarted = [change, started, done = false](std::int64_t position) mutable {
                if (position > 0 && !done) change();
                done = done || position > 0;
                started(position);
            };
        };
    };
    const struct {
        const char* name;
        std::function<void()> change;
        std::string message;  // a line the run must show
    } cases[] = {
        {"a wave written into the block", [&] { writeAt("scanned.bin", inTheBlock, planted); },
         "Размер: 344"},
        {"the file cut inside the block",
         [&] {
             if (::truncate("scanned.bin", inTheBlock + 1000) != 0)
                 throw std::runtime_error("truncate failed");
         },
         "\aОшибка чтения\n"},
        // Beyond the size of the pass: neither reads it.
        {"a wave appended", [&] { writeAt("scanned.bin", static_cast<std::int64_t>(data.size()), planted); },
         "Смещение от начала файла: 312144"},
    };
    for (const auto& c : cases) {
        ScratchDir referenceDir;
        ScratchDir programDir;
        const auto prepare = afterTheFirstFind(c.change);
        const ScanTrace expected = scanInProcess({.data = data,
                                                  .answers = "n\nn\nn\n",
                                                  .prepare = prepare,
                                                  .workDir = referenceDir.path(),
                                                  .scanner = referenceScanFile});
        const ScanTrace actual = scanInProcess(
            {.data = data, .answers = "n\nn\nn\n", .prepare = prepare, .workDir = programDir.path()});
        EXPECT_EQ(actual.output, expected.output) << c.name;
        EXPECT_NE(expected.output.find(c.message), std::string::npos) << c.name;
        EXPECT_EQ(actual.passStarts, expected.passStarts) << c.name;
    }
}

}  // namespace
}  // namespace tunedrg::test
