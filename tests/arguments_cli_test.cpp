// The arguments after the mask as a user types them, or a shell expands them: switch
// forms, names of files and directories (which never switch a format off), switches
// that match nothing (warned of, with the switch they are close to) and names that
// do not exist.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "fixtures.hpp"
#include "support/cli.hpp"
#include "support/diagnostics.hpp"
#include "support/transcript.hpp"

namespace tunedrg::test {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kNoSuchFile = ": No such file or directory";

// A.DAT (a wave), sub/B.DAT (a MIDI file), sub/deeper/C.DAT (a wave), a FIFO, a
// dangling link and a file whose name begins with "-".
class Folder {
public:
    Folder() {
        fs::create_directories(dir / "sub" / "deeper");
        dir.write("A.DAT", wave);
        dir.write("sub/B.DAT", midi);
        dir.write("sub/deeper/C.DAT", wave);
        dir.write("-mod", wave);
        ::mkfifo((dir / "FIFO").c_str(), 0666);
        fs::create_symlink(dir / "nowhere", dir / "DANGLING");
    }
    ScratchDir dir;
    const Bytes wave = makeRiff(100, 108);
    const Bytes midi = makeMidi({20});
};

// The output of a run that scans these files, each found file's find declined.
std::string scanned(const std::vector<std::pair<std::string, bool>>& files, const Folder& folder) {
    Transcript expected;
    for (const auto& [path, found] : files) {
        expected.file(path).spin();
        if (found) {
            const bool isMidi = path.ends_with("B.DAT");
            expected.soundFind(isMidi ? kMidiHeader : kWaveHeader,
                               isMidi ? folder.midi.size() : folder.wave.size(), 0);
            expected.spin();
        }
        expected.endFile();
    }
    return expected.str();
}

TEST(PathOperands, NamesAfterTheMaskAreScannedAndNeverSwitchFormatsOff) {
    Folder folder;
    const std::string absolute = (folder.dir / "sub" / "B.DAT").string();
    const struct {
        const char* name;
        std::vector<std::string> arguments;
        std::vector<std::string> files;  // scanned in this order, every format of the default table on
        std::string errors;              // before the summary
        int exitCode;
    } cases[] = {
        {"a name that does not exist is said, the rest is scanned",
         {"A.DAT", "nosuch.dat"},
         {"A.DAT"},
         errorLine("нет такого файла: nosuch.dat" + std::string(kNoSuchFile)),
         1},
        {"a directory: its own files", {"A.DAT", "sub"}, {"A.DAT", "sub/B.DAT"}, "", 0},
        {"a directory with /SUB: its tree",
         {"A.DAT", "sub/", "/SUB"},
         {"A.DAT", "sub/B.DAT", "sub/deeper/C.DAT"},
         "",
         0},
        {"the mask names a directory", {"sub"}, {"sub/B.DAT"}, "", 0},
        {"an absolute name is a path, not a switch", {"A.DAT", absolute}, {"A.DAT", absolute}, "", 0},
        {"an existing name that begins with - is a path", {"A.DAT", "-mod"}, {"A.DAT", "-mod"}, "", 0},
        {"a FIFO is skipped",
         {"A.DAT", "FIFO"},
         {"A.DAT"},
         errorLine("не файл и не каталог, пропускаем: FIFO"),
         1},
        {"a dangling link is skipped",
         {"A.DAT", "DANGLING"},
         {"A.DAT"},
         errorLine("ссылка никуда не ведёт, пропускаем: DANGLING" + std::string(kNoSuchFile)),
         1},
        {"a file given twice is scanned once",
         {"A.DAT", "sub", "sub/B.DAT", "./A.DAT"},
         {"A.DAT", "sub/B.DAT"},
         "",
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const CliResult result =
            runCli({.arguments = c.arguments, .workDir = folder.dir.path(), .timeoutSeconds = 20});
        ASSERT_FALSE(result.timedOut) << "a FIFO was opened";
        std::vector<std::pair<std::string, bool>> files;
        Summary summary{.files = static_cast<int>(c.files.size())};
        int waves = 0;
        int midis = 0;
        for (const std::string& path : c.files) {
            files.emplace_back(path, true);
            const bool isMidi = path.ends_with("B.DAT");
            summary.bytes += static_cast<std::int64_t>(isMidi ? folder.midi.size() : folder.wave.size());
            ++(isMidi ? midis : waves);
        }
        summary.finds = waves + midis;
        summary.byFormat = midis > 0 ? "mid " + std::to_string(midis) : "";
        if (waves > 0)
            summary.byFormat += (summary.byFormat.empty() ? "" : ", ") + ("wav " + std::to_string(waves));
        summary.errors = c.exitCode;
        EXPECT_EQ(result.output, scanned(files, folder));
        EXPECT_EQ(withoutTime(result.errors), c.errors + summaryLines(summary));
        EXPECT_EQ(result.exitCode, c.exitCode);
    }
}

TEST(UnknownSwitches, EachIsSaidWithTheSwitchItIsCloseToAndStillSelectsNothing) {
    Folder folder;
    const struct {
        std::vector<std::string> arguments;  // after "A.DAT"
        std::string warnings;
        int exitCode = 0;
    } cases[] = {
        {{"/Mod"}, errorLine("нет такого ключа: /Mod (может быть, /MOD?)")},
        {{"-mid"}, errorLine("нет такого ключа: -mid (может быть, /MID?)")},
        {{"--all"}, errorLine("нет такого ключа: --all (может быть, /ALL?)")},
        {{"-Y"}, errorLine("нет такого ключа: -Y (может быть, /Y?)")},
        {{"/Unique"}, errorLine("нет такого ключа: /Unique (может быть, /UNIQUE?)")},
        {{"/MOD/"}, errorLine("нет такого ключа: /MOD/ (может быть, /MOD?)")},
        {{"/xyz"}, errorLine("нет такого ключа: /xyz")},
        {{"-o:out"}, errorLine("нет такого ключа: -o:out (может быть, /O:out?)")},
        {{"/O"}, errorLine("нет такого ключа: /O (может быть, /O:путь?)")},
        {{"/O", "/Y"}, errorLine("нет такого ключа: /O (может быть, /O:путь?)")},
        // The directory after it is a name that does not exist, and said as such.
        {{"/O", "nodir"},
         errorLine("нет такого ключа: /O (может быть, /O:nodir?)") +
             errorLine("нет такого файла: nodir" + std::string(kNoSuchFile)),
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.arguments));
        std::vector<std::string> arguments = {"A.DAT"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        const CliResult result = runCli({.arguments = arguments, .workDir = folder.dir.path()});
        // Standard output is that of a run in which no format is active.
        EXPECT_EQ(result.output, scanned({{"A.DAT", false}}, folder));
        EXPECT_EQ(withoutTime(result.errors),
                  c.warnings + summaryLines({.files = 1, .bytes = 108, .errors = c.exitCode}));
        EXPECT_EQ(result.exitCode, c.exitCode);
    }
}

}  // namespace
}  // namespace tunedrg::test
