// The program as a user runs it: banner and usage, masks, switches, the chunked scan
// with its spinner, and files that cannot be scanned.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "fixtures.hpp"
#include "support/cli.hpp"
#include "support/diagnostics.hpp"
#include "support/transcript.hpp"
#include "unpack/codec.hpp"

namespace tunedrg::test {
namespace {

namespace fs = std::filesystem;

// The help text is compared byte for byte, so a change to the program's wording has to be repeated
// here. The last line is present only when unpack::decodersMissing() returns a non-empty string,
// which lets the same test pass in builds with and without the decoding libraries.
const std::string kUsage =
    "Запускай: TUNEDRG.EXE [путь]<маска файлов> [ключи]\n"
    "Ключи: /STM, /S3M, /MOD, /MTM, /VOC, /MID, /WAV - искать музоны только\n"
    "       такого типа. Если ключи не указаны, то искать музоны всех типов.\n"
    "Примеры: TUNEDRG.EXE *.dat\n"
    "         TUNEDRG c:\\demos\\*.* /stm /S3M /MOD /mtm\n"
    "Ключи /XM, /IT, /MODX, /MED, /OKT, /669, /PTM, /ULT, /FAR, /GDM, /AMF, /PSM,\n"
    "       /J2B, /MDL, /DBM, /IMF, /DSM, /STX, /AMS, /MT2, /XMI, /MUS, /HMP, /CMF,\n"
    "       /RAD, /OGG, /MP3, /FLAC, /AIF, /SVX, /AU - искать и музоны этих типов;\n"
    "       /ALL - музоны всех типов, какие знаю. Без ключей типов ищутся только\n"
    "       музоны первых семи типов; ключи ниже типов не выбирают.\n"
    "Ключ /SUB      - искать файлы по маске и во всех подкаталогах.\n"
    "Ключ /O:путь   - писать музоны в этот каталог, а не в текущий.\n"
    "Ключ /Y        - писать все музоны, не спрашивая.\n"
    "Ключ /N        - ничего не писать и не спрашивать (сильнее /Y).\n"
    "Ключ /OVR      - перезаписывать существующие файлы, не спрашивая.\n"
    "Ключ /LIST     - список находок в JSON на стандартный вывод (пишет с /Y).\n"
    "Ключ /NAME     - имя копии из имени файла и смещения: GAME.DAT.0001A2F0.mod.\n"
    "Ключ /UNIQUE   - не писать копию, равную уже записанной.\n"
    "Ключ /STRICT   - строже проверять заголовки, чтобы не было случайных находок.\n"
    "Ключ /UNPACK   - искать и в сжатом: zip, gzip, zlib, xz, bzip2, zstd, LHA.\n" +
    // A build without some decoding library names the streams it cannot decode.
    (unpack::decodersMissing().empty()
         ? std::string()
         : "               Собрано без распаковки: " + unpack::decodersMissing() + "\n");
// The bell character comes first and is part of what is compared. The trailing newline belongs to
// the constant too, so a comparison line by line has to cut it off.
const std::string kNoFiles = "\aНе найдено файлов для обработки\n";

// The scratch directory is the working directory, so relative masks resolve inside it. With the
// default empty input, a question from the program meets end of input instead of an answer.
CliResult run(const ScratchDir& dir, std::vector<std::string> arguments, std::string input = "") {
    return runCli({.arguments = std::move(arguments), .input = std::move(input), .workDir = dir.path()});
}

// A mask that matches nothing in an existing directory gives the message and exit code 1 but no
// error line; a missing directory, or a plain name that does not exist, adds a line on the error
// stream. The help forms work when they stand alone: with a second argument, --help is taken as a
// file name.
TEST(CommandLine, UsageHelpVersionAndNoMatch) {
    ScratchDir dir;
    // With a file present, *.xyz fails for want of a match and not because the directory is empty.
    dir.write("A.DAT", filler(10));
    const std::string noSuchFile = ": No such file or directory\n";
    const struct {
        std::vector<std::string> arguments;
        std::string output;
        int exitCode;
        std::string errors = {};  // nothing was scanned: no summary
    } cases[] = {
        {{}, kBannerLine + kUsage, 0},
        {{"--help"}, kBannerLine + kUsage, 0},
        {{"-h"}, kBannerLine + kUsage, 0},
        {{"/?"}, kBannerLine + kUsage, 0},
        {{"--version"}, kBannerLine, 0},
        {{"*.xyz"}, kBannerLine + kNoFiles, 1},
        {{"missing/*.dat"},
         kBannerLine + kNoFiles,
         1,
         "tunedrg: не могу прочитать каталог: missing" + noSuchFile},
        // The first argument is always the mask; "*.dat" after it, not expanded, is
        // a name that does not exist.
        {{"--help", "*.dat"},
         kBannerLine + kNoFiles,
         1,
         "tunedrg: нет такого файла: --help" + noSuchFile + "tunedrg: нет такого файла: *.dat" + noSuchFile},
        {{"/?", "/MOD"}, kBannerLine + kNoFiles, 1},  // not alone: one-letter names in /
        {{"/MOD"}, kBannerLine + kNoFiles, 1, "tunedrg: нет такого файла: /MOD" + noSuchFile},
    };
    // The cases share one directory, which works as long as none of them writes into it; the
    // listing after the loop checks that.
    for (const auto& c : cases) {
        const CliResult result = run(dir, c.arguments);
        EXPECT_EQ(result.output, c.output) << ::testing::PrintToString(c.arguments);
        EXPECT_EQ(result.exitCode, c.exitCode) << ::testing::PrintToString(c.arguments);
        EXPECT_EQ(result.errors, c.errors) << ::testing::PrintToString(c.arguments);
    }
    EXPECT_EQ(dir.list(), std::vector<std::string>{"A.DAT"});
}

// The step count is the size divided by 32768, rounded up: 0 gives 0, 32768 gives 1, 32769 gives 2
// and 65537 gives 3. At 32799 bytes a look-ahead of 31 already reaches the end of the file, yet
// the second chunk still takes its step.
TEST(ChunkedScan, SpinnerStepsPerChunkAndLookAhead) {
    const struct {
        const char* name;
        Bytes data;
        int chunks;
    } cases[] = {
        {"an empty file has no spinner step", {}, 0},
        {"exactly one chunk", filler(32768), 1},
        {"one byte more: a second chunk", filler(32769), 2},
        {"31 bytes more: a look-ahead of 31", filler(32768 + 31), 2},
        {"two chunks and a bit", filler(65537), 3},
    };
    for (const auto& c : cases) {
        ScratchDir dir;
        dir.write("F.BIN", c.data);
        Transcript expected;
        expected.file("F.BIN").spin(c.chunks).endFile();
        const CliResult result = run(dir, {"F.BIN"});
        EXPECT_EQ(result.output, expected.str()) << c.name;
        EXPECT_EQ(result.exitCode, 0) << c.name;
        // The byte total equals the file size, so bytes seen as look-ahead and again in the next
        // chunk count once. The time differs from run to run and is left out of the comparison.
        EXPECT_EQ(withoutTime(result.errors),
                  summaryLines({.files = 1, .bytes = static_cast<std::int64_t>(c.data.size())}))
            << c.name;
    }
}

// A 108-byte wave whose "RIFF" begins at offset at; the file ends with filler.
Bytes waveAt(std::size_t at, std::size_t total) {
    Bytes data = filler(total);
    const Bytes wave = makeRiff(100, 108);
    // The copy overwrites filler and does not grow the vector, so at + 108 must not exceed total.
    // The largest offset used below, 32768, ends at 32876, well within 40000.
    std::copy(wave.begin(), wave.end(), data.begin() + static_cast<std::ptrdiff_t>(at));
    return data;
}

TEST(ChunkedScan, PatternsAcrossTheChunkEnd) {
    const std::size_t total = 40000;
    const struct {
        const char* name;
        std::size_t at;
        int chunksBeforeFind;  // spinner steps of the pass that finds it
    } cases[] = {
        {"first byte is the chunk's last: found through the look-ahead", 32767, 1},
        {"pattern straddles the chunk end", 32766, 1},
        {"first byte just after the chunk: found in the second chunk", 32768, 2},
    };
    for (const auto& c : cases) {
        ScratchDir dir;
        dir.write("F.BIN", waveAt(c.at, total));
        Transcript expected;
        // The steps before the find are at / 32768 + 1: 32767 gives 1 and 32768 gives 2. At 32767
        // three of the four pattern bytes lie beyond the chunk, so a find after a single step
        // proves that the look-ahead completed the match.
        expected.file("F.BIN").spin(c.chunksBeforeFind).soundFind(kWaveHeader, 108, c.at);
        // The next pass starts at at + 4: one or two chunks remain.
        const int chunksAfter = (total - (c.at + 4) + 32767) / 32768;
        // For at = 32767 the pass starts at 32771 and 7229 bytes remain: (7229 + 32767) / 32768 =
        // 1 step.
        expected.spin(chunksAfter).endFile();
        const CliResult result = run(dir, {"F.BIN"}, "n\n");
        EXPECT_EQ(result.output, expected.str()) << c.name;
        EXPECT_EQ(result.exitCode, 0) << c.name;
        // The total stays at 40000 although the scan takes two passes, and a find declined with
        // "n" still counts as a find.
        EXPECT_EQ(
            withoutTime(result.errors),
            summaryLines(
                {.files = 1, .bytes = static_cast<std::int64_t>(total), .finds = 1, .byFormat = "wav 1"}))
            << c.name;
    }
}

// The file ends in a pattern cut short by 1, 2 or 3 bytes: "RIF", "RI" or "R". An incomplete
// pattern at the end must give neither a report nor an extra spinner step.
TEST(ChunkedScan, APatternInTheLastBytesIsNotFound) {
    for (std::size_t cut = 1; cut <= 3; ++cut) {
        ScratchDir dir;
        Bytes data = filler(100);
        const std::string riff = "RIFF";
        for (std::size_t i = 0; i < 4 - cut; ++i) data.push_back(static_cast<std::uint8_t>(riff[i]));
        dir.write("F.BIN", data);
        Transcript expected;
        expected.file("F.BIN").spin().endFile();
        EXPECT_EQ(run(dir, {"F.BIN"}).output, expected.str()) << cut;
    }
}

// The bare name REALITY.FC prints a hint in place of a scan and still exits with 0. Putting ./
// before the same name is enough to have the file scanned normally.
TEST(ChunkedScan, RealityHintOnlyWithoutADirectoryPart) {
    ScratchDir dir;
    dir.write("REALITY.FC", filler(10));
    const CliResult bare = run(dir, {"REALITY.FC"});
    EXPECT_EQ(bare.output,
              kBannerLine + "Для выдирания музонов из этой программы используй утилиту 2ND_S3M.COM\n");
    EXPECT_EQ(bare.exitCode, 0);
    EXPECT_EQ(bare.errors, "");  // nothing was scanned: no summary
    Transcript scanned;
    scanned.file("./REALITY.FC").spin().endFile();
    const CliResult withPath = run(dir, {"./REALITY.FC"});
    EXPECT_EQ(withPath.output, scanned.str());
    EXPECT_EQ(withoutTime(withPath.errors), summaryLines({.files = 1, .bytes = 10}));
}

// The mask matches without regard to case, *.dat finding GAME.DAT, while the report joins the
// directory as typed to the file's name as stored.
TEST(FileCollection, DirectoryPartIsKeptAsTyped) {
    ScratchDir dir;
    fs::create_directories(dir / "Sub" / "Deeper");
    dir.write("Sub/GAME.DAT", makeRiff(100, 108));
    Transcript expected;
    // The second step belongs to the pass that resumes at offset 4, just behind "RIFF", and
    // reaches the end of the 108 bytes within one chunk.
    expected.file("Sub/GAME.DAT").spin().soundFind(kWaveHeader, 108, 0).spin().endFile();
    const CliResult result = run(dir, {"Sub/*.dat"}, "n\n");
    EXPECT_EQ(result.output, expected.str());
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(withoutTime(result.errors),
              summaryLines({.files = 1, .bytes = 108, .finds = 1, .byFormat = "wav 1"}));
}

// The output after the banner as sorted lines: one per scanned file when each file is
// a few bytes of filler, whatever the directory order.
std::vector<std::string> sortedLines(const std::string& output) {
    std::vector<std::string> lines;
    // The banner is cut off by length without being compared. Output no longer than the banner
    // gives an empty list.
    for (std::size_t at = kBannerLine.size(); at < output.size();) {
        // When the last line has no newline, find returns npos; min turns that into the end of the
        // output, so the line is kept and the loop ends.
        const std::size_t end = std::min(output.find('\n', at), output.size());
        lines.push_back(output.substr(at, end - at));
        at = end + 1;
    }
    std::sort(lines.begin(), lines.end());
    return lines;
}

// The order of preference is an exact regular file, then an exact directory, then the match that
// ignores case. The cases can share one directory because filler holds no pattern, so no scan
// offers a copy.
TEST(FileCollection, ANameWithoutWildcardsIsThatFileWhenItExistsExactly) {
    ScratchDir dir;
    // Several names here and below differ only in case, so the test needs a case-sensitive file
    // system.
    for (const char* name : {"GAME.DAT", "game.dat", "DIR.DAT", "DANGLING.DAT"}) dir.write(name, filler(5));
    fs::create_symlink("GAME.DAT", dir / "Link.dat");
    // A directory beside the file DIR.DAT: the exact name dir.dat leads to the directory's
    // content, while Dir.dat, exact for neither, gives the file alone.
    fs::create_directory(dir / "dir.dat");
    dir.write("dir.dat/INSIDE.DAT", filler(5));
    // The target is not created, so dangling.dat exists as a name but leads to no file, and asking
    // for it falls back to DANGLING.DAT.
    fs::create_symlink(dir / "nowhere", dir / "dangling.dat");
    fs::create_directory(dir / "Sub");
    dir.write("Sub/Music.mod", filler(5));
    dir.write("Sub/MUSIC.MOD", filler(5));
    const struct {
        const char* mask;
        std::vector<std::string> scanned;
    } cases[] = {
        {"GAME.DAT", {"GAME.DAT"}},  // what the shell makes of *.DAT
        {"game.dat", {"game.dat"}},
        {"Link.dat", {"Link.dat"}},
        {"Sub/Music.mod", {"Sub/Music.mod"}},
        // No regular file of exactly that name: the DOS match.
        {"Game.Dat", {"GAME.DAT", "game.dat"}},
        {"Sub/music.MOD", {"Sub/MUSIC.MOD", "Sub/Music.mod"}},
        // A directory of exactly that name is scanned as that directory.
        {"dir.dat", {"dir.dat/INSIDE.DAT"}},
        {"Dir.dat", {"DIR.DAT"}},
        {"dangling.dat", {"DANGLING.DAT"}},
        // Wildcards always match the whole directory.
        {"GAME.DA?", {"GAME.DAT", "game.dat"}},
        {"*.DAT", {"DANGLING.DAT", "DIR.DAT", "GAME.DAT", "Link.dat", "game.dat"}},
        {"*.mod", {}},  // Sub is not entered
    };
    for (const auto& c : cases) {
        std::vector<std::string> expected;
        for (const std::string& path : c.scanned) {
            Transcript scan;
            scan.file(path).spin().endFile();
            // Takes off the banner in front and the newline at the end, since sortedLines returns
            // lines without either.
            expected.push_back(
                scan.str().substr(kBannerLine.size(), scan.str().size() - kBannerLine.size() - 1));
        }
        if (c.scanned.empty()) expected.push_back(kNoFiles.substr(0, kNoFiles.size() - 1));
        // Both sides are sorted by byte value, capitals before small letters, so the order in
        // which the directory lists its files does not matter.
        std::sort(expected.begin(), expected.end());
        const CliResult result = run(dir, {c.mask});
        EXPECT_EQ(sortedLines(result.output), expected) << c.mask;
        EXPECT_EQ(result.exitCode, c.scanned.empty() ? 1 : 0) << c.mask;
    }
}

// A wildcard passes over directories, FIFOs and dangling links even when their names match, but
// follows a link to a regular file.
TEST(FileCollection, OnlyRegularFilesAreCollected) {
    ScratchDir dir;
    const Bytes wave = makeRiff(100, 108);
    dir.write("REAL.DAT", wave);
    fs::create_directory(dir / "DIR.DAT");
    // Opening a FIFO for reading blocks until a writer appears, and here none does. The time limit
    // on the run turns such a hang into a failure.
    ASSERT_EQ(::mkfifo((dir / "FIFO.DAT").c_str(), 0666), 0);
    fs::create_symlink(dir / "nowhere", dir / "DANGLING.DAT");
    fs::create_symlink("REAL.DAT", dir / "LINK.DAT");
    // The empty input leaves both offers unanswered; the run must still go on to the second file,
    // write nothing and exit with 0.
    const CliResult result =
        runCli({.arguments = {"*.DAT"}, .input = "", .workDir = dir.path(), .timeoutSeconds = 20});
    ASSERT_FALSE(result.timedOut) << "a FIFO was opened";
    EXPECT_EQ(result.exitCode, 0);
    // REAL.DAT and LINK.DAT in directory order; nothing else.
    Transcript real;
    real.file("REAL.DAT").spin().soundFind(kWaveHeader, 108, 0).spin().endFile();
    Transcript link;
    link.file("LINK.DAT").spin().soundFind(kWaveHeader, 108, 0).spin().endFile();
    const std::string realPart = real.str().substr(kBannerLine.size());
    const std::string linkPart = link.str().substr(kBannerLine.size());
    // Directory order is not defined, so either order of the two reports is accepted.
    EXPECT_TRUE(result.output == kBannerLine + realPart + linkPart ||
                result.output == kBannerLine + linkPart + realPart)
        << result.output;
    // The link counts as a file of its own, so the same 108 bytes are added twice: 216.
    EXPECT_EQ(withoutTime(result.errors),
              summaryLines({.files = 2, .bytes = 216, .finds = 2, .byFormat = "wav 2"}));
}

// A shell's * usually skips names that begin with a dot; the program's own matching does not.
TEST(FileCollection, HiddenFilesAreScanned) {
    ScratchDir dir;
    dir.write(".hidden.dat", filler(5));
    Transcript expected;
    expected.file(".hidden.dat").spin().endFile();
    EXPECT_EQ(run(dir, {"*.dat"}).output, expected.str());
}

// Covers names already expanded by a shell: repeats, switches placed after the files, and
// arguments that cannot be scanned.
TEST(FileCollection, ShellExpandedArgumentsAreScannedOnceInOrder) {
    ScratchDir dir;
    dir.write("A.DAT", makeRiff(100, 108));
    dir.write("B.DAT", concat({filler(8), makeMidi({20})}));
    dir.write("C.DAT", filler(3));
    // A 14-byte header chunk, an 8-byte track chunk header and 20 bytes of track data make 42
    // bytes. In B.DAT they follow 8 bytes of filler, hence the offset 8 in the expected finds.
    const std::size_t midiSize = 14 + 8 + 20;
    {
        // tunedrg *.DAT as a shell delivers it, A.DAT repeated and once more through ./
        Transcript expected;
        expected.file("A.DAT").spin().soundFind(kWaveHeader, 108, 0).spin().endFile();
        expected.file("B.DAT").spin().soundFind(kMidiHeader, midiSize, 8).spin().endFile();
        expected.file("C.DAT").spin().endFile();
        // Five arguments name three files. The two answers match the two finds; scanning A.DAT
        // again would add a report and a third question.
        const CliResult result = run(dir, {"A.DAT", "B.DAT", "A.DAT", "./A.DAT", "C.DAT"}, "n\nn\n");
        EXPECT_EQ(result.output, expected.str());
        EXPECT_EQ(result.exitCode, 0);
        // The bytes are 108 + 50 + 3 = 161, with the repeats left out. The formats are listed with
        // mid before wav although the wave is found first.
        EXPECT_EQ(withoutTime(result.errors),
                  summaryLines(
                      {.files = 3, .bytes = 108 + 8 + midiSize + 3, .finds = 2, .byFormat = "mid 1, wav 1"}));
    }
    {
        // File arguments do not count as unknown switches; /mid still selects MIDI only.
        Transcript expected;
        // A.DAT holds a wave, but with /mid its header is not searched for, so one pass runs to
        // the end without a find.
        expected.file("A.DAT").spin().endFile();
        expected.file("B.DAT").spin().soundFind(kMidiHeader, midiSize, 8).spin().endFile();
        const CliResult result = run(dir, {"A.DAT", "B.DAT", "/mid"}, "n\n");
        EXPECT_EQ(result.output, expected.str());
        EXPECT_EQ(result.exitCode, 0);
    }
    {
        // An unknown switch with no file behind it activates nothing; a device is not
        // scanned, and said to be skipped.
        Transcript expected;
        // The wave in A.DAT goes unreported here too: the unknown switch takes the place of the
        // default types and selects none itself.
        expected.file("A.DAT").spin().endFile();
        const CliResult result = run(dir, {"A.DAT", "/xyz", "/dev/null"});
        EXPECT_EQ(result.output, expected.str());
        // Both arguments get a message, yet the summary counts one error. The exit code is 1
        // although A.DAT was scanned.
        EXPECT_EQ(withoutTime(result.errors), errorLine("нет такого ключа: /xyz") +
                                                  errorLine("не файл и не каталог, пропускаем: /dev/null") +
                                                  summaryLines({.files = 1, .bytes = 108, .errors = 1}));
        EXPECT_EQ(result.exitCode, 1);
    }
}

// An open failure is announced on standard output and again, with the system's reason, on the
// error stream; the scan then moves on to B.DAT.
TEST(FileCollection, AnUnreadableFileIsReportedAndTheRunGoesOn) {
    // Without a second user to run as, the permission bits might not stop the open, so the test is
    // skipped with the reason.
    if (const auto why = whyAnotherUserCannotRun()) GTEST_SKIP() << *why;
    ScratchDir dir;
    dir.write("A.DAT", filler(10));
    dir.write("B.DAT", makeRiff(100, 108));
    fs::permissions(dir / "A.DAT", fs::perms::none);
    // Root reads any file, so the run drops to an unprivileged user first.
    const CliResult result = runCli(
        {.arguments = {"A.DAT", "B.DAT"}, .input = "n\n", .workDir = dir.path(), .dropPrivileges = true});
    Transcript expected;
    expected.message("Не могу открыть файл A.DAT");
    expected.file("B.DAT").spin().soundFind(kWaveHeader, 108, 0).spin().endFile();
    EXPECT_EQ(result.output, expected.str());
    // A file that cannot be opened leaves the exit code at 0, unlike the unknown switch and the
    // device above.
    EXPECT_EQ(result.exitCode, 0);
    // A.DAT adds to the errors but not to the files or bytes, so the totals are those of B.DAT
    // alone.
    EXPECT_EQ(withoutTime(result.errors),
              errorLine("не могу открыть файл: A.DAT: Permission denied") +
                  summaryLines({.files = 1, .bytes = 108, .finds = 1, .byFormat = "wav 1", .errors = 1}));
}

}  // namespace
}  // namespace tunedrg::test
