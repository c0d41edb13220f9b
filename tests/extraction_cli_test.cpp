// The extraction dialogue: answers and their lasting effects, the overwrite guard,
// numbering, the block copy and the run-ending failure to create a file.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <map>

#include "extract/extraction.hpp"
#include "fixtures.hpp"
#include "run/run_state.hpp"
#include "support/cli.hpp"
#include "support/diagnostics.hpp"
#include "support/in_process.hpp"
#include "support/transcript.hpp"

namespace tunedrg::test {
namespace {

namespace fs = std::filesystem;

// Two waves in one file, far enough apart to need no second chunk.
struct TwoWaves {
    Bytes first = makeRiff(100, 108);
    Bytes second = makeRiff(200, 208);
    // Members are initialised in declaration order, so data has to stay below the two waves it
    // joins. The first wave fills bytes 0 to 107, the filler 108 to 157, and the second wave
    // starts at 158.
    Bytes data = concat({first, filler(50), second, filler(10)});
    std::size_t secondAt = 108 + 50;
};

TEST(ExtractionDialogue, AnswersAndWhatTheyLeaveBehind) {
    const TwoWaves w;
    // Which wave each written file must hold.
    const std::map<std::string, Bytes> firstThenSecond = {{"mus_0.wav", w.first}, {"mus_1.wav", w.second}};
    // Each row gives the whole of standard input and the exact set of files it must leave. The
    // file names show the numbering: with "n\ny\n" the second wave lands in mus_0.wav, because a
    // declined find takes no number.
    const struct {
        const char* name;
        std::string input;
        std::map<std::string, Bytes> written;
        // Counts the copy question alone. Two finds normally mean two questions; "a" and "s"
        // settle the second find in advance, so those rows expect one.
        int questions;
    } cases[] = {
        {"y then y", "y\ny\n", firstThenSecond, 2},
        {"Y then n", "Y\nn\n", {{"mus_0.wav", w.first}}, 2},
        {"n does not use up a number", "n\ny\n", {{"mus_0.wav", w.second}}, 2},
        {"x and an empty line decline", "x\n\n", {}, 2},
        {"a answers every later question", "a\n", firstThenSecond, 1},
        {"A too", "A\n", firstThenSecond, 1},
        {"s stops asking and copying", "s\ny\n", {}, 1},
        {"end of input is no", "", {}, 2},
        {"only the first character counts", "yes please\nnope\n", {{"mus_0.wav", w.first}}, 2},
    };
    for (const auto& c : cases) {
        // A fresh directory for each row, since a mus_0.wav left by the row before would bring up
        // the overwrite question and shift the meaning of the answers.
        ScratchDir dir;
        dir.write("GAME.DAT", w.data);
        const CliResult result = runCli({.arguments = {"GAME.DAT"}, .input = c.input, .workDir = dir.path()});
        std::map<std::string, Bytes> written;
        // Everything except the input is collected, so a leftover temporary file or a wrongly
        // named copy fails the comparison too.
        for (const std::string& name : dir.list()) {
            if (name != "GAME.DAT") written[name] = dir.read(name);
        }
        EXPECT_EQ(written, c.written) << c.name;
        std::size_t questions = 0;
        // The search resumes one byte past the last hit. Without the increment, find would return
        // the same position forever.
        for (std::size_t at = 0; (at = result.output.find("Изволите записать", at)) != std::string::npos;
             ++at)
            ++questions;
        EXPECT_EQ(questions, static_cast<std::size_t>(c.questions)) << c.name;
        EXPECT_EQ(result.exitCode, 0) << c.name;
        // Finds stay at 2 whatever was answered, since declining or stopping ends the copying but
        // not the scan. Only the number of copies follows the answers.
        EXPECT_EQ(withoutTime(result.errors), summaryLines({.files = 1,
                                                            .bytes = static_cast<std::int64_t>(w.data.size()),
                                                            .finds = 2,
                                                            .byFormat = "wav 2",
                                                            .copies = static_cast<int>(c.written.size())}))
            << c.name;
        EXPECT_EQ(dir.read("GAME.DAT"), w.data) << c.name;
    }
}

TEST(ExtractionDialogue, StopAnswerMovesTheNextPassOneByteFurther) {
    const Bytes wave = makeRiff(100, 108);
    // The wave starts at 0 and fills the file, so the second number is the distance from the find
    // to the next pass: 4 after "n", 5 after "s". The scan resumes inside the find, not behind its
    // 108 bytes.
    EXPECT_EQ(scanInProcess({.data = wave, .answers = "n\n"}).passStarts, (std::vector<std::int64_t>{0, 4}));
    EXPECT_EQ(scanInProcess({.data = wave, .answers = "s\n"}).passStarts, (std::vector<std::int64_t>{0, 5}));
}

// Both the standing answer and the number counter must outlive a single file, and the counter is
// shared between formats: the wave takes 0 and the MIDI file takes 1.
TEST(ExtractionDialogue, AnswersLastAcrossFilesAndNumberingRunsOn) {
    ScratchDir dir;
    dir.write("A.DAT", makeRiff(100, 108));
    dir.write("B.DAT", concat({filler(3), makeMidi({20})}));
    Transcript expected;
    expected.file("A.DAT").spin().soundFind(kWaveHeader, 108, 0).writing("mus_0.wav").spin().endFile();
    // No ask() comes before writing() here: the "a" given for A.DAT still holds. The three filler
    // bytes put the find at offset 3.
    expected.file("B.DAT").spin().erase().header(kMidiHeader).sizeAndOffset(42, 3).writing("mus_1.mid");
    expected.spin().endFile();
    const CliResult result = runCli({.arguments = {"A.DAT", "B.DAT"}, .input = "a\n", .workDir = dir.path()});
    EXPECT_EQ(result.output, expected.str());
    EXPECT_EQ(result.exitCode, 0);
    // B.DAT has 3 + 42 = 45 bytes. The format list puts mid before wav although the wave was found
    // first, so it does not follow the order of the finds.
    EXPECT_EQ(
        withoutTime(result.errors),
        summaryLines({.files = 2, .bytes = 108 + 45, .finds = 2, .byFormat = "mid 1, wav 1", .copies = 2}));

    // After "s" later files are still reported, never asked about.
    ScratchDir quiet;
    quiet.write("A.DAT", makeRiff(100, 108));
    quiet.write("B.DAT", concat({filler(3), makeMidi({20})}));
    Transcript stopped;
    stopped.file("A.DAT").spin().soundFind(kWaveHeader, 108, 0).spin().endFile();
    stopped.file("B.DAT").spin().erase().header(kMidiHeader).sizeAndOffset(42, 3).spin().endFile();
    // The "y" after "s" must stay unread. If B.DAT did ask, that answer would also start a copy,
    // and the output would differ in both places.
    EXPECT_EQ(runCli({.arguments = {"A.DAT", "B.DAT"}, .input = "s\ny\n", .workDir = quiet.path()}).output,
              stopped.str());
}

TEST(ExtractionDialogue, ExistingOutputNameBringsTheOverwriteQuestion) {
    const TwoWaves w;
    // The answers interleave two kinds of question. In "y\nn\ny\n" the first accepts the first
    // wave, the second refuses the overwrite and the third accepts the second wave. In "a\nn\n"
    // the "a" covers both waves, which leaves "n" for the overwrite question.
    const struct {
        const char* name;
        std::string input;
        Bytes mus0;                        // afterwards
        std::vector<std::string> written;  // mus_ files, sorted
    } cases[] = {
        {"n keeps the old file and uses up the number",
         "y\nn\ny\n",
         Bytes{'o', 'l', 'd'},
         {"mus_0.wav", "mus_1.wav"}},
        {"y replaces it", "y\ny\nn\n", w.first, {"mus_0.wav"}},
        {"a does not answer the overwrite question",
         "a\nn\n",
         Bytes{'o', 'l', 'd'},
         {"mus_0.wav", "mus_1.wav"}},
    };
    for (const auto& c : cases) {
        ScratchDir dir;
        dir.write("GAME.DAT", w.data);
        dir.write("mus_0.wav", {'o', 'l', 'd'});
        const CliResult result = runCli({.arguments = {"GAME.DAT"}, .input = c.input, .workDir = dir.path()});
        // The bell and the question must follow the file name directly. Only this fragment is
        // compared, because the rest of the output differs from row to row.
        EXPECT_NE(result.output.find(
                      "Пишем в файл: mus_0.wav\n\aФайл с таким именем уже существует. Перезаписать? (Y/N)\n"),
                  std::string::npos)
            << c.name;
        EXPECT_EQ(dir.read("mus_0.wav"), c.mus0) << c.name;
        std::vector<std::string> files = dir.list();
        // With the input removed, the list must match exactly, so a staged copy left behind after
        // a refusal would show up here.
        std::erase(files, "GAME.DAT");
        EXPECT_EQ(files, c.written) << c.name;
        // The row that replaces the old file declines the second wave, so there is no mus_1.wav to
        // read in that case.
        if (dir.exists("mus_1.wav")) {
            EXPECT_EQ(dir.read("mus_1.wav"), w.second) << c.name;
        }
    }
}

TEST(ExtractionDialogue, ALinkUnderTheOutputNameIsReplacedNotWrittenThrough) {
    const struct {
        const char* name;
        void (*link)(const fs::path& target, const fs::path& outputName);
    } cases[] = {
        {"a symbolic link", [](const fs::path& t, const fs::path& o) { fs::create_symlink(t, o); }},
        {"a hard link", [](const fs::path& t, const fs::path& o) { fs::create_hard_link(t, o); }},
    };
    for (const auto& c : cases) {
        ScratchDir dir;
        ScratchDir elsewhere;
        elsewhere.write("precious", {'k', 'e', 'e', 'p'});
        dir.write("GAME.DAT", makeRiff(100, 108));
        c.link(elsewhere / "precious", dir / "mus_0.wav");
        // The first "y" accepts the find, the second the overwrite: a link under the output name
        // counts as an existing file.
        const CliResult result =
            runCli({.arguments = {"GAME.DAT"}, .input = "y\ny\n", .workDir = dir.path()});
        EXPECT_EQ(result.exitCode, 0) << c.name;
        EXPECT_EQ(elsewhere.read("precious"), (Bytes{'k', 'e', 'e', 'p'})) << c.name;
        // symlink_status does not follow links. Plain status would report a regular file even if
        // the symbolic link were still in place.
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir / "mus_0.wav"))) << c.name;
        // This covers the hard link: a count of 1 means the name no longer shares its file with
        // "precious".
        EXPECT_EQ(fs::hard_link_count(dir / "mus_0.wav"), 1u) << c.name;
        EXPECT_EQ(dir.read("mus_0.wav"), makeRiff(100, 108)) << c.name;
        EXPECT_EQ(dir.list(), (std::vector<std::string>{"GAME.DAT", "mus_0.wav"})) << c.name;
    }
}

TEST(ExtractionDialogue, TheScannedFileIsNeverTheCopysTarget) {
    // A copy from an earlier run, scanned again from the current directory.
    ScratchDir dir;
    const Bytes wave = concat({makeRiff(100, 108)});
    dir.write("mus_0.wav", wave);
    dir.write("other.dat", makeMidi({20}));
    // The second "y" is meant for other.dat. If the first file wrongly asked about overwriting, it
    // would consume that answer, and other.dat would meet the end of input, which counts as no.
    const CliResult result =
        runCli({.arguments = {"mus_0.wav", "other.dat"}, .input = "y\ny\n", .workDir = dir.path()});
    Transcript expected;
    expected.file("mus_0.wav").spin().soundFind(kWaveHeader, 108, 0).writing("mus_0.wav");
    expected.message("Файл с таким именем сейчас сканируется, пропускаем").spin().endFile();
    // The skipped copy has used up number 0, so this file gets mus_1.mid.
    expected.file("other.dat")
        .spin()
        .erase()
        .header(kMidiHeader)
        .sizeAndOffset(42, 0)
        .ask()
        .writing("mus_1.mid");
    expected.spin().endFile();
    EXPECT_EQ(result.output, expected.str());
    EXPECT_EQ(result.exitCode, 0);
    // A copy refused for this reason counts as skipped, not as an error, which is why the exit
    // code stays 0.
    EXPECT_EQ(withoutTime(result.errors), summaryLines({.files = 2,
                                                        .bytes = 108 + 42,
                                                        .finds = 2,
                                                        .byFormat = "mid 1, wav 1",
                                                        .copies = 1,
                                                        .skipped = 1}));
    EXPECT_EQ(dir.read("mus_0.wav"), wave);
    EXPECT_EQ(dir.read("mus_1.mid"), makeMidi({20}));
}

TEST(ExtractionDialogue, AnOutputThatCannotBeCreatedEndsTheRunAtOnce) {
    ScratchDir dir;
    dir.write("A.DAT", makeRiff(100, 108));
    dir.write("B.DAT", makeRiff(100, 108));
    fs::create_directory(dir / "mus_0.wav");  // stops root as well as anyone
    // Two answers are needed even for a directory: the name is taken, so the overwrite question
    // comes before the attempt to create the file fails.
    const CliResult result =
        runCli({.arguments = {"A.DAT", "B.DAT"}, .input = "y\ny\n", .workDir = dir.path()});
    Transcript expected;
    // The transcript stops at the message, with no endFile() and nothing for B.DAT, because this
    // failure ends the run and not just the current file.
    expected.file("A.DAT").spin().soundFind(kWaveHeader, 108, 0).writing("mus_0.wav").overwriteQuestion();
    expected.message("Не могу открыть файл на запись");
    EXPECT_EQ(result.output, expected.str());
    EXPECT_EQ(result.exitCode, 1);
    // The find is counted although its copy failed, and the summary still follows the error line.
    // Only A.DAT enters the file and byte totals.
    EXPECT_EQ(withoutTime(result.errors),
              errorLine("не могу создать файл: mus_0.wav: Is a directory") +
                  summaryLines({.files = 1, .bytes = 108, .finds = 1, .byFormat = "wav 1", .errors = 1}));
}

TEST(ExtractionDialogue, AReadOnlyOutputFileEndsTheRunForAnUnprivilegedUser) {
    // Permission bits do not stop root, so the test needs a second user to run the program as, and
    // is skipped with the reason where that is impossible.
    if (const auto why = whyAnotherUserCannotRun()) GTEST_SKIP() << *why;
    ScratchDir dir;
    dir.write("A.DAT", makeRiff(100, 108));
    dir.write("mus_0.wav", {'o', 'l', 'd'});
    // Nobody may write the file. Renaming over a name needs no write access to the file being
    // replaced, so a copy that is staged and then renamed must still respect this protection and
    // refuse.
    fs::permissions(dir / "mus_0.wav",
                    fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    const CliResult result =
        runCli({.arguments = {"A.DAT"}, .input = "y\ny\n", .workDir = dir.path(), .dropPrivileges = true});
    Transcript expected;
    expected.file("A.DAT").spin().soundFind(kWaveHeader, 108, 0).writing("mus_0.wav").overwriteQuestion();
    expected.message("Не могу открыть файл на запись");
    EXPECT_EQ(result.output, expected.str());
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(withoutTime(result.errors),
              errorLine("не могу создать файл: mus_0.wav: Permission denied") +
                  summaryLines({.files = 1, .bytes = 108, .finds = 1, .byFormat = "wav 1", .errors = 1}));
    EXPECT_EQ(dir.read("mus_0.wav"), (Bytes{'o', 'l', 'd'}));
}

TEST(ExtractionCopy, BlocksOfAChunkAndRangesEndingAtTheEnd) {
    // Two sizes are exact multiples of 32768, one is a single byte over, and 100000 is 3 × 32768 +
    // 1696, so both even and uneven endings of the copy loop are covered.
    for (const std::size_t size :
         {std::size_t{32768}, std::size_t{65536}, std::size_t{32769}, std::size_t{100000}}) {
        ScratchDir dir;
        // A plain WAV header takes 44 bytes, so subtracting them makes the whole file exactly size
        // bytes long.
        const Bytes wave = makeWave(static_cast<std::uint32_t>(size - 44));
        const Bytes data = concat({filler(7), wave});  // the range ends exactly at the end
        dir.write("A.DAT", data);
        runCli({.arguments = {"A.DAT", "/wav"}, .input = "y\n", .workDir = dir.path()});
        EXPECT_EQ(dir.read("mus_0.wav"), wave) << size;
    }
}

TEST(ExtractionCopy, NumbersWrapAfter65535) {
    ScratchDir dir;
    const Bytes data = concat({makeRiff(100, 108), makeRiff(0, 8)});
    // Starting the counter at 65535 reaches the wrap with two finds: the first copy takes that
    // number and the next one gets 0.
    const ScanTrace trace =
        scanInProcess({.data = data,
                       .answers = "a\n",
                       .prepare = [](RunState& run) { run.extraction.nextNumber = 65535; },
                       .workDir = dir.path()});
    // An ASSERT, because the indexing below would run past the end of the vector if a copy were
    // missing.
    ASSERT_EQ(trace.copies.size(), 2u);
    EXPECT_EQ(trace.copies[0].fileName, "mus_65535.wav");
    EXPECT_EQ(trace.copies[1].fileName, "mus_0.wav");
    EXPECT_EQ(dir.read("mus_0.wav"), makeRiff(0, 8));
}

TEST(ExtractionCopy, CopiesGoToTheOutputDirectoryAndNothingElseDoes) {
    ScratchDir work;
    ScratchDir out;
    const Bytes module = makeMod({.tag = "8TZ "});
    std::vector<std::string> seenDuringTheCopy;
    const ScanTrace trace =
        scanInProcess({.data = concat({module, makeRiff(100, 108)}),
                       .answers = "a\n",
                       .prepare =
                           [&](RunState& run) {
                               run.extraction.outputDirectory = out.path().string();
                               // Each call replaces the list, so what remains after the scan is
                               // the state at the last progress report, during the second copy.
                               // The captured locals have to outlive the scan.
                               run.observer.copyProgress = [&](const std::string&, std::int64_t) {
                                   seenDuringTheCopy = out.list();
                               };
                           },
                       .workDir = work.path()});
    ASSERT_EQ(trace.copies.size(), 2u);
    // The working directory holds only the scanned data, so neither a copy nor a staged file
    // passed through it.
    EXPECT_EQ(work.list(), std::vector<std::string>{"scanned.bin"});
    EXPECT_EQ(out.list(), (std::vector<std::string>{"mus_0.mod", "mus_1.wav"}));
    Bytes retagged = module;
    // The four-character tag sits at offset 1080. Its first character, the channel digit, stays,
    // and the three after it change, so "8TZ " becomes "8CHN" in the copy.
    std::copy_n("CHN", 3, retagged.begin() + 1081);
    EXPECT_EQ(out.read("mus_0.mod"), retagged);
    EXPECT_EQ(out.read("mus_1.wav"), makeRiff(100, 108));
    // During the second copy: the first under its name, the second staged beside it.
    ASSERT_EQ(seenDuringTheCopy.size(), 2u);
    // The staged file comes first because a dot sorts before "m". Only its prefix is checked, so
    // the rest of the name is left open.
    EXPECT_TRUE(seenDuringTheCopy[0].starts_with(".tunedrg-")) << seenDuringTheCopy[0];
    EXPECT_EQ(seenDuringTheCopy[1], "mus_0.mod");
}

TEST(ExtractionCopy, OutputFileName) {
    // The number is written in decimal without leading zeros, and the extension brings its own
    // dot. 65535 is the last number before the wrap.
    EXPECT_EQ(outputFileName(0, ".mod"), "mus_0.mod");
    EXPECT_EQ(outputFileName(12, ".voc"), "mus_12.voc");
    EXPECT_EQ(outputFileName(65535, ".s3m"), "mus_65535.s3m");
}

}  // namespace
}  // namespace tunedrg::test
