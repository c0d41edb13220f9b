// Standard error's lines: the progress line drawn in place and erased before any
// other line, its text, and when a run shows it at all.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include "platform/console.hpp"
#include "platform/cp866.hpp"
#include "platform/texts.hpp"
#include "run/progress.hpp"
#include "support/descriptors.hpp"

namespace tunedrg::test {
namespace {

using namespace std::chrono_literals;

TEST(Diagnostics, TheProgressLineIsDrawnInPlaceAndErasedBeforeAnyOtherLine) {
    const int errors = memoryFile();
    Diagnostics diagnostics(ConsoleEncoding::Utf8, errors);
    static constexpr Cp866Text kLonger{"файл 1 из 20"};
    static constexpr Cp866Text kShorter{"файл 2"};
    diagnostics.status(DiagnosticLine().text(kLonger));
    diagnostics.status(DiagnosticLine().text(kShorter));  // blanks over the rest of the longer one
    diagnostics.line(DiagnosticLine().text(texts::kNoSuchFile).path("a\x1b[31m").text(": ").reason(ENOENT));
    diagnostics.clearStatus();  // nothing drawn: nothing to erase
    diagnostics.status(DiagnosticLine().text("x"));
    diagnostics.clearStatus();
    EXPECT_EQ(readAll(errors),
              "\rtunedrg: файл 1 из 20"
              "\rtunedrg: файл 2      \b\b\b\b\b\b"
              "\r               \r"  // as wide as the line drawn last
              "tunedrg: нет такого файла: a?[31m: No such file or directory\n"
              "\rtunedrg: x\r          \r");
    ::close(errors);
}

TEST(Diagnostics, ProgressOnlyWhereStandardErrorIsATerminalOtherThanStandardOutput) {
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    EXPECT_FALSE(Diagnostics(ConsoleEncoding::Utf8, ends[1]).showsProgress());
    EXPECT_FALSE(Diagnostics(ConsoleEncoding::Utf8, -1).showsProgress());
    ::close(ends[0]);
    ::close(ends[1]);
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) GTEST_SKIP() << "no pseudo-terminal";
    const int terminal = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
    ASSERT_GE(terminal, 0);
    // The tests' standard output is never this new terminal.
    EXPECT_TRUE(Diagnostics(ConsoleEncoding::Utf8, terminal).showsProgress());
    ::close(terminal);
    ::close(master);
}

TEST(Progress, TheLineSaysFilesPercentSpeedAndTimeLeft) {
    const std::int64_t big = std::int64_t{256} << 20;
    const struct {
        ProgressFacts facts;
        std::string line;  // empty: nothing to show
    } cases[] = {
        {{.fileNumber = 3, .fileCount = 40, .fileSize = 1000, .bytesDone = 500, .sinceFileBegan = 1s},
         "файл 3 из 40"},
        {{.fileNumber = 0, .fileSize = 1000, .bytesDone = 500, .sinceFileBegan = 1s}, ""},
        // 64 MiB in 2 s: 32 MiB/s, 192 MiB left take 6 s.
        {{.fileNumber = 0, .fileSize = big, .bytesDone = big / 4, .sinceFileBegan = 2s},
         "25 %, 32,0 МиБ/с, осталось 6 с"},
        {{.fileNumber = 2, .fileCount = 2, .fileSize = big, .bytesDone = 0, .sinceFileBegan = 1s},
         "файл 2 из 2, 0 %"},
        // The workers read a little past the end of what the scan has judged.
        {{.fileNumber = 0,
          .fileSize = kProgressFileSize,
          .bytesDone = kProgressFileSize + 5,
          .sinceFileBegan = 500ms},
         "100 %, 128,0 МиБ/с, осталось 0 с"},
    };
    for (const auto& c : cases) {
        bool empty = false;
        const std::string line = progressLine(c.facts, empty).encoded(ConsoleEncoding::Utf8);
        EXPECT_EQ(line, c.line);
        EXPECT_EQ(empty, c.line.empty()) << c.line;
    }
}

}  // namespace
}  // namespace tunedrg::test
