// Batch use: the tree below the mask's directory, the output directory, answers by
// switch, the JSON listing for scripts and the progress of long copies.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

#include "fixtures.hpp"
#include "run/listing.hpp"
#include "run/run_state.hpp"
#include "support/cli.hpp"
#include "support/descriptors.hpp"
#include "support/diagnostics.hpp"
#include "support/in_process.hpp"
#include "support/json.hpp"
#include "support/transcript.hpp"

namespace tunedrg::test {
namespace {

namespace fs = std::filesystem;

// One scanned file of a tree: its bytes are exactly one find at offset 0.
struct TreeFile {
    // Relative to the tree's root and written with forward slashes, as the program prints it. The
    // test cases use it as the key to look a file up.
    std::string path;
    Bytes bytes;
    // The description the console prints for a find of this format, taken from the shared
    // fixtures.
    std::string_view header;
    // With its leading dot, so that it can be appended to a copy's name as it is. The summary
    // wants the bare format name and cuts the dot off.
    std::string extension;
};

// Nested directories, a hidden one, a link back up that would loop if followed, a
// directory whose name matches the mask and a file that does not. Every directory
// holds at most one real subdirectory, so the order of the scan does not depend on
// the order the directories list their entries in.
class Tree {
public:
    // The list of directories goes from parent to child because create_directory makes a single
    // level at a time. The body runs after both members are initialised, so it can already walk
    // files.
    Tree() {
        // Open to every user whatever the umask, for the runs that drop privileges.
        for (const char* directory : {"sub", "sub/.deep", "sub/.deep/dir.dat"}) {
            fs::create_directory(dir / directory);
            fs::permissions(dir / directory, fs::perms::all);
        }
        for (const TreeFile& file : files) dir.write(file.path, file.bytes);
        // A complete RIFF under a name that "*.dat" does not match: if the mask were ignored, it
        // would turn up as an extra find.
        dir.write("notes.txt", makeRiff(100, 108));
        // The target is resolved from sub, so sub/loop is the root of the tree again. A scan that
        // followed it would reach A.DAT a second time as sub/loop/A.DAT.
        fs::create_directory_symlink("..", dir / "sub" / "loop");
    }

    ScratchDir dir;
    // Listed in the order of a full /SUB scan: the files of a directory come before those of its
    // subdirectories. The sizes are 108, 42, 68 and 48 bytes, 266 together, a total that a test
    // below spells out. Adding or resizing an entry changes the copy numbers and that total.
    const std::vector<TreeFile> files = {
        {"A.DAT", makeRiff(100, 108), kWaveHeader, ".wav"},
        {"sub/B.DAT", makeMidi({20}), kMidiHeader, ".mid"},
        {"sub/.deep/C.dat", makeRiff(60, 68), kWaveHeader, ".wav"},
        {"sub/.deep/dir.dat/E.DAT", makeRiff(40, 48), kWaveHeader, ".wav"},
    };

    // Throws for an unknown path, so a mistyped path in a case fails the test at once instead of
    // quietly shortening the expected output.
    const TreeFile& file(const std::string& path) const {
        for (const TreeFile& f : files) {
            if (f.path == path) return f;
        }
        throw std::runtime_error("no such tree file " + path);
    }
};

// Silent still expects the finds on the console, but neither a question nor a copy. Asked ends
// without copies too, since the end of input counts as no.
enum class Dialogue { Asked, ByYes, Silent };    // the questions, /Y, /N
enum class Formats { Default, MidiOnly, None };  // what the format arguments leave active

// The console output of a run over these tree files, the questions all answered by
// the end of input.
std::string expectedRun(const Tree& tree, const std::vector<std::string>& paths, Dialogue dialogue,
                        Formats formats, const std::string& outputPrefix) {
    Transcript expected;
    // Counts copies, not files, and runs on across directories. With /Y over the whole tree the
    // names are mus_0.wav, mus_1.mid, mus_2.wav and mus_3.wav.
    int number = 0;
    for (const std::string& path : paths) {
        const TreeFile& file = tree.file(path);
        expected.file(path).spin();
        // expectedSummary repeats this rule for its counts. The two must agree, or the console and
        // the summary would be checked against different finds.
        const bool found =
            formats == Formats::Default || (formats == Formats::MidiOnly && file.extension == ".mid");
        if (found) {
            // The find starts at offset 0 and spans the whole file, so the file's size is also the
            // size of the find.
            expected.erase().header(file.header).sizeAndOffset(file.bytes.size(), 0);
            if (dialogue == Dialogue::Asked) expected.ask();
            if (dialogue == Dialogue::ByYes) {
                expected.writing(outputPrefix + "mus_" + std::to_string(number++) + file.extension);
            }
            expected.spin();
        }
        expected.endFile();
    }
    return expected.str();
}

// The mus_ files of a directory, sorted.
std::vector<std::string> copiesIn(const fs::path& directory) {
    std::vector<std::string> names;
    if (!fs::is_directory(directory)) return names;
    for (const auto& entry : fs::directory_iterator(directory)) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with("mus_")) names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// A file that cannot be opened gives no bytes rather than an exception, so a missing copy shows up
// as a mismatch in the comparison.
Bytes readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The summary of a run over these tree files: found as the formats leave them, copied
// with /Y into where.
std::string expectedSummary(const Tree& tree, const std::vector<std::string>& paths, Dialogue dialogue,
                            Formats formats, const std::string& where, int errors) {
    // Counts each path given, with or without a find in it. For "/mid" over the tree that is 4
    // files and 1 find.
    Summary summary{.files = static_cast<int>(paths.size()), .where = where, .errors = errors};
    // The map keeps the formats in alphabetical order, the order the summary line lists them in:
    // "mid 1, wav 3" for the whole tree, although a wav is found first.
    std::map<std::string, int> byFormat;
    for (const std::string& path : paths) {
        const TreeFile& file = tree.file(path);
        // Added before the format is looked at: the bytes of a file are scanned even when nothing
        // in it is found.
        summary.bytes += static_cast<std::int64_t>(file.bytes.size());
        if (formats == Formats::Default || (formats == Formats::MidiOnly && file.extension == ".mid"))
            ++byFormat[file.extension.substr(1)];
    }
    for (const auto& [format, count] : byFormat) {
        summary.finds += count;
        summary.byFormat += (summary.byFormat.empty() ? "" : ", ") + format + " " + std::to_string(count);
    }
    // Holds as long as no copy meets an existing name, which is so in the fresh tree each case
    // starts with.
    if (dialogue == Dialogue::ByYes) summary.copies = summary.finds;
    return summaryLines(summary);
}

// Each case gets its own tree and one run, then checks four things against the same description:
// the console text, the exit code, standard error and the files left on disk.
TEST(BatchSwitches, CombinationsOverATree) {
    const std::vector<std::string> all = {"A.DAT", "sub/B.DAT", "sub/.deep/C.dat", "sub/.deep/dir.dat/E.DAT"};
    const struct {
        const char* name;
        std::vector<std::string> arguments;
        // In scan order, because the position in this list is also the number of the copy when /Y
        // is given.
        std::vector<std::string> scanned;
        Dialogue dialogue;
        Formats formats;
        std::string outputDirectory;  // where the copies of /Y go
        // Has a default, like errors, so that most cases can end at the output directory.
        std::string warnings = {};    // on standard error, before the summary
        int errors = 0;
    } cases[] = {
        {"without /SUB only the mask's directory",
         {"*.dat"},
         {"A.DAT"},
         Dialogue::Asked,
         Formats::Default,
         ""},
        {"/SUB: files first, then subdirectories, hidden ones too, no link followed",
         {"*.dat", "/SUB"},
         all,
         Dialogue::Asked,
         Formats::Default,
         ""},
        {"/sub /y: one numbering across the tree",
         {"*.DAT", "/sub", "/y"},
         all,
         Dialogue::ByYes,
         Formats::Default,
         ""},
        {"/O: with /SUB", {"*.dat", "/O:out", "/SUB", "/Y"}, all, Dialogue::ByYes, Formats::Default, "out"},
        {"/o: in lower case, without /SUB",
         {"*.dat", "/o:out/", "/Y"},
         {"A.DAT"},
         Dialogue::ByYes,
         Formats::Default,
         "out"},
        {"/N wins over /Y", {"*.dat", "/SUB", "/Y", "/N"}, all, Dialogue::Silent, Formats::Default, ""},
        {"paths as reached from the directory given",
         {"sub/*.DAT", "/n", "/SUB"},
         {"sub/B.DAT", "sub/.deep/C.dat", "sub/.deep/dir.dat/E.DAT"},
         Dialogue::Silent,
         Formats::Default,
         ""},
        {"a format switch still chooses",
         {"*.dat", "/SUB", "/mid"},
         all,
         Dialogue::Asked,
         Formats::MidiOnly,
         ""},
        {"an unknown switch still leaves nothing active",
         {"*.dat", "/SUB", "/foo"},
         all,
         Dialogue::Asked,
         Formats::None,
         "",
         errorLine("нет такого ключа: /foo")},
        {"with /SUB a name without wildcards is a DOS mask",
         {"b.dat", "/SUB"},
         {"sub/B.DAT"},
         Dialogue::Asked,
         Formats::Default,
         ""},
        {"/Sub is no switch",
         {"*.dat", "/Sub"},
         {"A.DAT"},
         Dialogue::Asked,
         Formats::None,
         "",
         errorLine("нет такого ключа: /Sub (может быть, /SUB?)")},
        {"a directory after the mask: its files, with /SUB its tree, once each",
         {"*.dat", "sub", "/SUB"},
         all,
         Dialogue::Asked,
         Formats::Default,
         ""},
        {"a directory after the mask without /SUB: its own files only",
         {"A.DAT", "sub/"},
         {"A.DAT", "sub/B.DAT"},
         Dialogue::Asked,
         Formats::Default,
         ""},
        {"a directory as the mask",
         {"sub/.deep", "/SUB"},
         {"sub/.deep/C.dat", "sub/.deep/dir.dat/E.DAT"},
         Dialogue::Asked,
         Formats::Default,
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Built anew for each case, so copies written by one run cannot collide with the names of
        // the next.
        Tree tree;
        // Made beforehand because the program does not create it: a missing output directory ends
        // the run, as the OutputDirectory tests show.
        if (!c.outputDirectory.empty()) fs::create_directory(tree.dir / c.outputDirectory);
        // The empty input makes every question meet the end of input, which counts as no. A case
        // without /Y therefore must leave no copies.
        const CliResult result = runCli({.arguments = c.arguments, .input = "", .workDir = tree.dir.path()});
        // The console joins directory and name with one slash, whether the switch was "/O:out" or
        // "/o:out/": both print "out/mus_0.wav".
        const std::string prefix = c.outputDirectory.empty() ? "" : c.outputDirectory + "/";
        EXPECT_EQ(result.output, expectedRun(tree, c.scanned, c.dialogue, c.formats, prefix));
        // An unknown switch brings a warning but is not counted as an error, so those cases expect
        // exit code 0 as well.
        EXPECT_EQ(result.exitCode, c.errors > 0 ? 1 : 0);
        std::string where;
        for (const std::string& argument : c.arguments) {
            // The summary is given the directory as it was typed, without the three characters of
            // the switch: "/o:out/" gives "out/", unlike the prefix above, which is built from the
            // case's plain name.
            if (argument.starts_with("/O:") || argument.starts_with("/o:")) where = argument.substr(3);
        }
        // The time a run took differs from run to run, so it is taken out before the comparison.
        EXPECT_EQ(withoutTime(result.errors),
                  c.warnings + expectedSummary(tree, c.scanned, c.dialogue, c.formats, where, c.errors));
        // The copies are the scanned files themselves, numbered in scan order.
        std::vector<std::string> expectedCopies;
        // With an empty outputDirectory this is the tree's root itself, where copies go without
        // /O:.
        const fs::path copies = tree.dir / c.outputDirectory;
        if (c.dialogue == Dialogue::ByYes) {
            // The index can serve as the number because each /Y case keeps all formats active and
            // each tree file is exactly one find.
            for (std::size_t k = 0; k < c.scanned.size(); ++k) {
                const TreeFile& file = tree.file(c.scanned[k]);
                const std::string name = "mus_" + std::to_string(k) + file.extension;
                expectedCopies.push_back(name);
                EXPECT_EQ(readFile(copies / name), file.bytes) << name;
            }
            std::sort(expectedCopies.begin(), expectedCopies.end());
        }
        // Without /Y the expected list is empty, so this also proves that a declined or silent run
        // wrote nothing.
        EXPECT_EQ(copiesIn(copies), expectedCopies);
        // With /O: the copies must be in the output directory alone, not in the working directory
        // as well.
        if (!c.outputDirectory.empty()) {
            EXPECT_EQ(copiesIn(tree.dir.path()), std::vector<std::string>{});
        }
    }
}

TEST(BatchSwitches, AnUnreadableDirectoryOrFileIsReportedAndTheRunGoesOn) {
    if (const auto why = whyAnotherUserCannotRun()) GTEST_SKIP() << *why;
    Tree tree;
    // A second subdirectory beside .deep, which the tree otherwise avoids. The order of the two
    // does not matter here: this one yields a single message before the first scan and no files.
    fs::create_directory(tree.dir / "sub" / "locked");
    // Written before the permissions are taken away, since afterwards an ordinary user could not
    // create it. F.DAT must not appear in any count.
    tree.dir.write("sub/locked/F.DAT", makeRiff(100, 108));
    fs::permissions(tree.dir / "sub" / "locked", fs::perms::none);
    // Its 10 bytes are not part of the expected total either: 108 + 42 + 68 + 48 = 266 covers just
    // the four files that can be opened.
    tree.dir.write("sub/.deep/G.DAT", filler(10));
    fs::permissions(tree.dir / "sub" / ".deep" / "G.DAT", fs::perms::none);
    const std::string cannotRead = "\aНе могу прочитать каталог: sub/locked\n";
    const std::string cannotOpen = "\aНе могу открыть файл sub/.deep/G.DAT\n";

    // Root reads any directory, so the runs drop to an unprivileged user first.
    const CliResult shown =
        runCli({.arguments = {"*.dat", "/SUB", "/N"}, .workDir = tree.dir.path(), .dropPrivileges = true});
    // Both failures are counted as errors in the summary, yet the run was carried through, and
    // that decides the exit code.
    EXPECT_EQ(shown.exitCode, 0);
    // Each with its reason on standard error, and counted as errors.
    const std::string reasons = errorLine("не могу прочитать каталог: sub/locked: Permission denied") +
                                errorLine("не могу открыть файл: sub/.deep/G.DAT: Permission denied");
    EXPECT_EQ(withoutTime(shown.errors),
              reasons + summaryLines(
                            {.files = 4, .bytes = 266, .finds = 4, .byFormat = "mid 1, wav 3", .errors = 2}));
    // The whole list is made first: the message comes before the first scan.
    ASSERT_TRUE(shown.output.starts_with(kBannerLine + cannotRead)) << shown.output;
    EXPECT_NE(shown.output.find(cannotOpen), std::string::npos) << shown.output;
    // E.DAT lies one directory below G.DAT and comes later in the scan, so its line shows that the
    // run went on after the file that could not be opened.
    EXPECT_NE(shown.output.find("sub/.deep/dir.dat/E.DAT  "), std::string::npos) << shown.output;

    const CliResult listed =
        runCli({.arguments = {"*.dat", "/SUB", "/LIST"}, .workDir = tree.dir.path(), .dropPrivileges = true});
    EXPECT_EQ(listed.exitCode, 0);
    // Beside a listing the console's messages go to standard error as well, each
    // before its reason.
    const std::size_t reasonsEnd = cannotRead.size() + reasons.size() + cannotOpen.size();
    // The first newline separates the two reasons, so each can be put behind its own console
    // message. Interleaving does not change the total length, which is why reasonsEnd can be a
    // plain sum. The summary that follows on the same stream is not compared here.
    EXPECT_EQ(listed.errors.substr(0, reasonsEnd), cannotRead + reasons.substr(0, reasons.find('\n') + 1) +
                                                       cannotOpen + reasons.substr(reasons.find('\n') + 1));
    // The totals line is the last one and a flat object, so the last opening brace in the output
    // is where it starts.
    const std::string totals = listed.output.substr(listed.output.rfind('{'));
    EXPECT_EQ(totals,
              "{\"type\":\"totals\",\"files_scanned\":4,\"files_unreadable\":1,\"directories_unreadable\":1,"
              "\"finds\":4,\"copies_written\":0,\"copies_skipped\":0,\"bytes_written\":0,\"errors\":2}\n");
}

TEST(OutputDirectory, OneThatCannotBeWrittenEndsTheRunBeforeTheFirstScan) {
    ScratchDir dir;
    dir.write("A.DAT", makeRiff(100, 108));
    const struct {
        std::vector<std::string> arguments;
        std::string message;
        std::string reason;
    } cases[] = {
        {{"*.dat", "/O:missing", "/Y"},
         "\aНе могу писать в каталог: missing\n",
         "missing: No such file or directory"},
        {{"*.dat", "/O:A.DAT", "/Y"}, "\aНе могу писать в каталог: A.DAT\n", "A.DAT: Not a directory"},
        {{"*.dat", "/O:", "/Y"}, "\aНе могу писать в каталог: \n", ": No such file or directory"},
        // Checked before the files are looked for: this message, not "no files".
        {{"*.none", "/O:missing"},
         "\aНе могу писать в каталог: missing\n",
         "missing: No such file or directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.arguments));
        // The input offers a yes, so a run that went as far as asking something could go on and
        // write. The exact output shows that no question came.
        const CliResult result = runCli({.arguments = c.arguments, .input = "y\n", .workDir = dir.path()});
        EXPECT_EQ(result.output, kBannerLine + c.message);
        // Nothing was scanned: no summary.
        EXPECT_EQ(result.errors, errorLine("не могу писать в каталог: " + c.reason));
        EXPECT_EQ(result.exitCode, 1);
        // Still just the source file: the missing directory was not created, and A.DAT was not
        // replaced when it was named as the directory itself.
        EXPECT_EQ(dir.list(), std::vector<std::string>{"A.DAT"});
    }
    // With /LIST a script still gets its closing totals line, all zero except for the one error.
    // The console's message moves to standard error, ahead of the reason, and standard output
    // stays pure JSON.
    const CliResult listed =
        runCli({.arguments = {"*.dat", "/O:missing", "/LIST", "/Y"}, .workDir = dir.path()});
    EXPECT_EQ(listed.output,
              "{\"type\":\"totals\",\"files_scanned\":0,\"files_unreadable\":0,\"directories_unreadable\":0,"
              "\"finds\":0,\"copies_written\":0,\"copies_skipped\":0,\"bytes_written\":0,\"errors\":1}\n");
    EXPECT_EQ(listed.errors, "\aНе могу писать в каталог: missing\n" +
                                 errorLine("не могу писать в каталог: missing: No such file or directory"));
    EXPECT_EQ(listed.exitCode, 1);
}

TEST(OutputDirectory, AReadOnlyDirectoryEndsTheRun) {
    // Root may write into any directory; the run drops to an unprivileged user.
    if (const auto why = whyAnotherUserCannotRun()) GTEST_SKIP() << *why << ", and root may write anywhere";
    ScratchDir dir;
    dir.write("A.DAT", makeRiff(100, 108));
    fs::create_directory(dir / "ro");
    // Readable and enterable for everyone but writable for no one, so the failure can come from
    // the attempt to write and not from reaching the directory.
    fs::permissions(dir / "ro", fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                    fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
    const CliResult result =
        runCli({.arguments = {"*.dat", "/O:ro", "/Y"}, .workDir = dir.path(), .dropPrivileges = true});
    EXPECT_EQ(result.output, kBannerLine + "\aНе могу писать в каталог: ro\n");
    EXPECT_EQ(result.errors, errorLine("не могу писать в каталог: ro: Permission denied"));
    EXPECT_EQ(result.exitCode, 1);
    // Neither a copy nor a leftover of the check for writing.
    EXPECT_TRUE(fs::is_empty(dir / "ro"));
}

// Reads the listing as one JSON value per line. It uses EXPECT rather than ASSERT because a
// function that returns a value cannot use ASSERT. A line that does not parse is reported and left
// out, so callers must check the number of lines before they index them.
std::vector<JsonValue> parseLines(const std::string& output) {
    std::vector<JsonValue> lines;
    EXPECT_TRUE(output.empty() || output.back() == '\n') << "the listing ends inside a line";
    for (std::size_t at = 0; at < output.size();) {
        const std::size_t end = output.find('\n', at);
        // On a last line without a newline, end is npos and the length is far too large; substr
        // cuts it at the end of the output. The step at the end of the loop handles the same case
        // by jumping to the end.
        const std::string line = output.substr(at, end - at);
        std::string error;
        const auto value = parseJson(line, error);
        EXPECT_TRUE(value) << error << ": " << line;
        if (value) lines.push_back(*value);
        at = end == std::string::npos ? output.size() : end + 1;
    }
    return lines;
}

// The source holds two finds, so a run offers mus_0.wav, which exists already, and then mus_1.wav,
// which does not. The cases vary who decides about the first one: a question, /OVR, or nobody when
// /LIST is given.
TEST(OutputDirectory, AnExistingNameWithAndWithoutOvr) {
    const Bytes first = makeRiff(100, 108);
    const Bytes second = makeRiff(200, 208);
    const Bytes old = {'o', 'l', 'd'};
    const struct {
        std::vector<std::string> switches;
        std::string input;
        bool questionShown;
        // What out/mus_0.wav must hold after the run: either the old three bytes or the first
        // find.
        Bytes mus0;
    } cases[] = {
        {{"/Y"}, "", true, old},  // end of input: no
        {{"/Y"}, "y\n", true, first},
        {{"/Y", "/OVR"}, "", false, first},
        {{"/ovr"}, "y\nn\n", false, first},  // the offer is still asked
        {{"/Y", "/LIST"}, "y\n", false, old},
        {{"/Y", "/LIST", "/OVR"}, "", false, first},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.switches) + " " + c.input);
        ScratchDir dir;
        // 108 + 50 + 208 = 366 bytes, the figure in the summaries below. The filler keeps the two
        // finds apart.
        dir.write("GAME.DAT", concat({first, filler(50), second}));
        fs::create_directory(dir / "out");
        dir.write("out/mus_0.wav", old);
        std::vector<std::string> arguments = {"GAME.DAT", "/O:out"};
        arguments.insert(arguments.end(), c.switches.begin(), c.switches.end());
        const CliResult result = runCli({.arguments = arguments, .input = c.input, .workDir = dir.path()});
        EXPECT_EQ(result.exitCode, 0);
        // Both streams are searched because the console's text goes to standard error when /LIST
        // is given.
        const bool asked = (result.output + result.errors).find("Перезаписать?") != std::string::npos;
        EXPECT_EQ(asked, c.questionShown);
        // In the case with /Y, /LIST and a waiting "y" the old file stays: the answer is not used,
        // because no question is put beside a listing.
        EXPECT_EQ(dir.read("out/mus_0.wav"), c.mus0);
        // Without /Y the second offer is answered n.
        const bool secondWritten = c.switches != std::vector<std::string>{"/ovr"};
        // The second copy is mus_1.wav even when the first was not written, so a refused name uses
        // up its number.
        ASSERT_EQ(dir.exists("out/mus_1.wav"), secondWritten);
        if (secondWritten) {
            EXPECT_EQ(dir.read("out/mus_1.wav"), second);
        }
        const bool kept = c.mus0 == old;
        if (std::find(c.switches.begin(), c.switches.end(), "/LIST") != c.switches.end()) {
            // The copy kept out is said in the listing, with its reason, and on
            // standard error, since nobody was asked.
            const std::vector<JsonValue> lines = parseLines(result.output);
            // Two finds and the totals make three lines, and a copy left out adds a fourth. The
            // check must stop the test on failure, since the lines are indexed below.
            ASSERT_EQ(lines.size(), kept ? 4u : 3u);
            // A find whose copy was not written has no "copy" member at all, rather than an empty
            // one.
            EXPECT_EQ(lines[0].member("copy") != nullptr, !kept);
            if (kept) {
                EXPECT_EQ(lines[1].member("type")->text, "copy_skipped");
                EXPECT_EQ(lines[1].member("path")->text, "GAME.DAT");
                EXPECT_EQ(lines[1].member("offset")->integer(), 0);
                EXPECT_EQ(lines[1].member("copy")->text, "out/mus_0.wav");
                EXPECT_EQ(lines[1].member("reason")->text, "File exists");
            }
            // The copy_skipped line comes directly after its find and moves the second find from
            // index 1 to 2.
            const JsonValue& secondFind = lines[kept ? 2 : 1];
            ASSERT_NE(secondFind.member("copy"), nullptr);
            EXPECT_EQ(secondFind.member("copy")->text, "out/mus_1.wav");
            EXPECT_EQ(lines.back().member("copies_skipped")->integer(), kept ? 1 : 0);
            EXPECT_EQ(withoutTime(result.errors),
                      (kept ? errorLine("файл уже есть, копия не записана: out/mus_0.wav") : "") +
                          summaryLines({.files = 1,
                                        .bytes = 366,
                                        .finds = 2,
                                        .byFormat = "wav 2",
                                        .copies = kept ? 1 : 2,
                                        .where = "out",
                                        .skipped = kept ? 1 : 0}));
        } else {
            // A declined question is the user's own choice: no line of its own.
            const int copies = (kept ? 0 : 1) + (secondWritten ? 1 : 0);
            EXPECT_EQ(withoutTime(result.errors), summaryLines({.files = 1,
                                                                .bytes = 366,
                                                                .finds = 2,
                                                                .byFormat = "wav 2",
                                                                .copies = copies,
                                                                .where = "out",
                                                                .skipped = kept ? 1 : 0}));
        }
    }
}

TEST(OutputDirectory, OvrNeverReplacesACopyOfThisRun) {
    // The numbering wraps: the second copy is offered the first one's name again.
    const Bytes first = makeRiff(100, 108);
    const Bytes second = makeRiff(200, 208);
    // The end of input keeps the first copy, a yes replaces it with the second. The two finds
    // differ in size, so the content of mus_0.wav tells which one is there.
    for (const auto& [answers, mus0] :
         {std::pair{std::string(""), first}, std::pair{std::string("y\n"), second}}) {
        ScratchDir dir;
        const ScanTrace trace = scanInProcess(
            {.data = concat({first, filler(50), second}),
             .answers = answers,
             .prepare =
                 [](RunState& run) {
                     // Both switches are on, so nothing would be asked for a file from an earlier
                     // run. The question expected below can come only from the rule that protects
                     // this run's own copies.
                     run.extraction.yesToAll = true;
                     run.extraction.overwriteUnasked = true;
                     // Taken by value before the member is overwritten. The new callback passes
                     // each call on to it, so the trace keeps recording; calling the member
                     // instead would make the callback call itself.
                     CopyFinished traced = run.observer.copyFinished;
                     // run is captured by reference because the number has to change in the state
                     // the scan is using. The previous callback is captured by value, since the
                     // local variable is gone once prepare returns.
                     run.observer.copyFinished = [&run, traced](const std::string& name, std::int64_t start,
                                                                std::int64_t size, bool written) {
                         traced(name, start, size, written);
                         run.extraction.nextNumber = 65535;  // the next one is mus_0 again
                     };
                 },
             .workDir = dir.path()});
        EXPECT_NE(trace.output.find("Перезаписать? (Y/N)"), std::string::npos) << answers;
        EXPECT_EQ(dir.read("mus_0.wav"), mus0) << answers;
    }
}

// Bytes as a JSON parser gives them back: valid UTF-8 as it is, every other byte U+FFFD.
struct OddFile {
    // The raw bytes of the name on disk, which need not be valid UTF-8.
    std::string path;
    Bytes bytes;
    std::string format;
    // Empty when the listing must leave the member out, not when its value is zero. The same goes
    // for title and pathHex.
    std::optional<std::int64_t> channels;
    std::optional<std::string> title;  // as UTF-8
    std::string pathInListing;
    // Present when the path is not valid UTF-8: the hex digits of the whole path, from which a
    // script can recover the name. In the one case here "fffe" stands where the readable path
    // shows two U+FFFD.
    std::optional<std::string> pathHex;
};

TEST(Listing, EveryLineIsJsonWithEveryField) {
    // A title with a quote, a backslash, control bytes, CP866 letters and zero padding.
    const std::string_view oddTitle("q\"b\\\x01\x1b\x9b\x7f\xff", 9);
    // Between them the files cover every optional member and the awkward names: JSON's own special
    // characters, control bytes that are still valid UTF-8, bytes that are not, and Cyrillic. Each
    // title byte becomes one character, as 0x9b becomes Ы and 0x01 becomes ☺.
    const std::vector<OddFile> files = {
        {"quote\"back\\slash.dat", makeMod({.tag = "6CHN", .title = oddTitle}), "mod", 6, "q\"b\\☺←Ы⌂\u00A0",
         "quote\"back\\slash.dat", std::nullopt},
        {"plain.dat", makeMod({}), "mod", std::nullopt, "tunedrg module", "plain.dat", std::nullopt},
        {"sub dir/ctl\x01\x1b[31m\xc2\x9b.dat", makeRiff(100, 108), "wav", std::nullopt, std::nullopt,
         "sub dir/ctl\x01\x1b[31m\xc2\x9b.dat", std::nullopt},
        {"sub dir/bad\xff\xfe.dat", makeMidi({20}), "mid", std::nullopt, std::nullopt,
         "sub dir/bad\uFFFD\uFFFD.dat", "737562206469722f626164fffe2e646174"},
        {"sub dir/кириллица.dat", makeVoc(), "voc", std::nullopt, std::nullopt, "sub dir/кириллица.dat",
         std::nullopt},
    };
    // The second round leaves /Y out but still supplies yeses on the input. It must copy nothing,
    // because a listing puts no offers.
    for (const bool yes : {true, false}) {
        SCOPED_TRACE(yes ? "/Y" : "without /Y");
        ScratchDir dir;
        fs::create_directories(dir / "sub dir");
        fs::create_directories(dir / "out");
        for (const OddFile& file : files) dir.write(file.path, file.bytes);
        std::vector<std::string> arguments = {"*.DAT", "/LIST", "/SUB", "/O:out"};
        if (yes) arguments.push_back("/y");
        const CliResult result =
            runCli({.arguments = arguments, .input = "y\ny\ny\n", .workDir = dir.path()});
        EXPECT_EQ(result.exitCode, 0);
        std::int64_t bytesScanned = 0;
        // Each file is one find from its first byte to its last, so the same sizes serve for the
        // bytes scanned and for the size of each find.
        for (const OddFile& file : files) bytesScanned += static_cast<std::int64_t>(file.bytes.size());
        EXPECT_EQ(withoutTime(result.errors), summaryLines({.files = 5,
                                                            .bytes = bytesScanned,
                                                            .finds = 5,
                                                            .byFormat = "mid 1, mod 2, voc 1, wav 1",
                                                            .copies = yes ? 5 : 0,
                                                            .where = "out"}));
        // Bytes from file names and titles must arrive escaped. A raw newline may end a line but
        // not occur inside one, which the count of lines below confirms.
        for (const char c : result.output) {
            const auto byte = static_cast<unsigned char>(c);
            EXPECT_FALSE((byte < 0x20 && c != '\n') || byte == 0x7F) << "control byte " << int(byte);
        }
        // U+009B is the two bytes C2 9B in UTF-8, which the loop above does not catch because both
        // lie above 0x7F.
        EXPECT_EQ(result.output.find("\xc2\x9b"), std::string::npos) << "a C1 control in the listing";

        const std::vector<JsonValue> lines = parseLines(result.output);
        ASSERT_EQ(lines.size(), files.size() + 1);
        std::int64_t bytesWritten = 0;
        std::map<std::string, bool> seen;
        for (std::size_t k = 0; k < files.size(); ++k) {
            const JsonValue& line = lines[k];
            ASSERT_EQ(line.kind, JsonValue::Kind::Object);
            ASSERT_NE(line.member("path"), nullptr);
            // Looked up by path and not by index: four of the files share a directory or its
            // parent's scan, and the order in which a directory lists its entries is not fixed.
            const auto file = std::find_if(files.begin(), files.end(), [&](const OddFile& f) {
                return f.pathInListing == line.member("path")->text;
            });
            ASSERT_NE(file, files.end()) << line.member("path")->text;
            SCOPED_TRACE(file->pathInListing);
            // Keyed by path, so a file listed twice counts once and the size check after the loop
            // would fail.
            seen[file->path] = true;
            // The order of the members is compared too. path_hex follows path, and channels, title
            // and copy come at the end, each just when it applies.
            std::vector<std::string> names = {"type", "path"};
            if (file->pathHex) names.push_back("path_hex");
            for (const char* name : {"offset", "size", "format"}) names.push_back(name);
            if (file->channels) names.push_back("channels");
            if (file->title) names.push_back("title");
            if (yes) names.push_back("copy");
            EXPECT_EQ(line.names(), names);
            EXPECT_EQ(line.member("type")->text, "find");
            if (file->pathHex) {
                EXPECT_EQ(line.member("path_hex")->text, *file->pathHex);
            }
            EXPECT_EQ(line.member("offset")->integer(), 0);
            EXPECT_EQ(line.member("size")->integer(), static_cast<std::int64_t>(file->bytes.size()));
            EXPECT_EQ(line.member("format")->text, file->format);
            if (file->channels) {
                EXPECT_EQ(line.member("channels")->integer(), *file->channels);
            }
            if (file->title) {
                EXPECT_EQ(line.member("title")->text, *file->title);
            }
            // The check of the names above does not stop the test, so a missing copy must not be
            // dereferenced here.
            if (yes && line.member("copy") != nullptr) {
                const std::string copy = line.member("copy")->text;
                // The number is not fixed, as it depends on the scan order; the directory and the
                // extension are.
                EXPECT_TRUE(copy.starts_with("out/mus_") && copy.ends_with("." + file->format)) << copy;
                EXPECT_EQ(dir.read(copy), file->bytes);
                bytesWritten += static_cast<std::int64_t>(file->bytes.size());
            }
        }
        EXPECT_EQ(seen.size(), files.size());
        const JsonValue& totals = lines.back();
        EXPECT_EQ(totals.names(),
                  (std::vector<std::string>{"type", "files_scanned", "files_unreadable",
                                            "directories_unreadable", "finds", "copies_written",
                                            "copies_skipped", "bytes_written", "errors"}));
        EXPECT_EQ(totals.member("type")->text, "totals");
        EXPECT_EQ(totals.member("files_scanned")->integer(), 5);
        EXPECT_EQ(totals.member("files_unreadable")->integer(), 0);
        EXPECT_EQ(totals.member("finds")->integer(), 5);
        EXPECT_EQ(totals.member("copies_written")->integer(), yes ? 5 : 0);
        // Compared with the sum of the copies read back above, so it is 0 in the round without /Y.
        EXPECT_EQ(totals.member("bytes_written")->integer(), bytesWritten);
        EXPECT_EQ(copiesIn(dir / "out").size(), yes ? 5u : 0u);
    }
}

TEST(Listing, JsonStringsOfOddBytes) {
    const struct {
        std::string_view bytes;
        std::string_view json;
    } cases[] = {
        {"plain", "\"plain\""},
        {"\"\\/", "\"\\\"\\\\/\""},
        {"\n\t\r\x01\x1f\x7f", "\"\\n\\t\\u000d\\u0001\\u001f\\u007f\""},
        {"\xc2\x80\xc2\x9f\xc2\xa0", "\"\\u0080\\u009f\xc2\xa0\""},  // C1 escaped, U+00A0 kept
        {"\xd0\x96\xe2\x99\xab\xf0\x9f\x8e\xb5", "\"Ж♫🎵\""},         // two, three and four bytes
        {"\xc0\xaf", "\"\uFFFD\uFFFD\""},                            // an overlong '/'
        {"\xed\xa0\x80", "\"\uFFFD\uFFFD\uFFFD\""},                  // a surrogate
        {"\xf4\x90\x80\x80", "\"\uFFFD\uFFFD\uFFFD\uFFFD\""},        // above U+10FFFF
        {"\xe2\x99", "\"\uFFFD\uFFFD\""},                            // cut short at the end
        {std::string_view("a\0b", 3), "\"a\\u0000b\""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(jsonString(c.bytes), c.json) << ::testing::PrintToString(std::string(c.bytes));
        std::string error;
        // Comparing the text shows the exact form; parsing it as well shows that the form is valid
        // JSON, whatever bytes went in.
        EXPECT_TRUE(parseJson(jsonString(c.bytes), error)) << error;
    }
}

// A pseudo-terminal in raw mode, so that the bytes written arrive unchanged.
struct PseudoTerminal {
    // Leaves slave at -1 when a step fails, which the test reads as a reason to skip. The slave
    // side can be opened only after grantpt and unlockpt. O_NOCTTY keeps the test process from
    // taking the device as its controlling terminal.
    PseudoTerminal() {
        master = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) return;
        slave = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
        termios mode{};
        // Outside raw mode the terminal would turn each "\n" into "\r\n", and the output would no
        // longer equal the transcript.
        if (slave >= 0 && ::tcgetattr(slave, &mode) == 0) {
            ::cfmakeraw(&mode);
            ::tcsetattr(slave, TCSANOW, &mode);
        }
        ::fcntl(master, F_SETFL, O_NONBLOCK);
    }
    // Owns both descriptors. Either may still be -1 after a constructor that returned early.
    ~PseudoTerminal() {
        if (slave >= 0) ::close(slave);
        if (master >= 0) ::close(master);
    }
    // Reads until nothing is waiting. The master is non-blocking, so read then fails instead of
    // waiting for more from the slave, which is still open.
    std::string drain() const {
        std::string bytes;
        char buffer[4096];
        for (ssize_t n; (n = ::read(master, buffer, sizeof buffer)) > 0;) bytes.append(buffer, n);
        return bytes;
    }
    int master = -1;
    int slave = -1;
};

TEST(CopyProgress, ShownOnATerminalOnlyAndAtMostTenTimesASecond) {
    // 200,000 bytes: seven blocks of the copy. The clock moves 60 ms at every look,
    // so every second block shows its percentage.
    const Bytes wave = makeWave(200000 - 44);
    Transcript plain;
    plain.file("scanned.bin").spin().soundFind(kWaveHeader, 200000, 0).writing("mus_0.wav");
    // The first look shows 0% and the next comes 60 ms later, too soon; at 120 ms the interval has
    // passed. So the figures are those after 0, 2, 4 and 6 blocks. With blocks of 32,768 bytes,
    // two are 65,536 of 200,000, which is 32% rounded down. At the end four spaces wipe out the
    // four characters of the figure.
    const std::string progress = "\r  0%\r 32%\r 65%\r 98%\r    \r";
    const struct {
        const char* name;
        bool terminal;
        // The copy must be larger than this, not equal: 200,000 bytes show progress above 199,999
        // but not above 200,000. The pipe case sets it far lower, so that the missing progress
        // there is due to the descriptor alone.
        std::int64_t shownAbove;
        std::string betweenWritingAndScan;
    } cases[] = {
        {"a terminal and a long copy", true, 199999, progress},
        {"a copy not above the threshold", true, 200000, ""},
        {"a pipe", false, 1000, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PseudoTerminal terminal;
        if (terminal.slave < 0) GTEST_SKIP() << "no pseudo-terminal could be opened";
        // The output is read after the run has ended, so all of it must fit into the kernel's
        // buffer for the pipe or the terminal; a longer one would block the writer.
        int pipeEnds[2];
        ASSERT_EQ(::pipe(pipeEnds), 0);
        // Starts at the clock's epoch and moves when the code under test asks for the time, so the
        // result does not depend on how fast the machine is. It has to outlive the scan, which
        // holds a reference to it through the lambda.
        auto now = std::chrono::steady_clock::time_point{};
        const ScanTrace trace = scanInProcess({.data = wave,
                                               .answers = "y\n",
                                               .prepare =
                                                   [&](RunState& run) {
                                                       run.extraction.progressAbove = c.shownAbove;
                                                       run.extraction.clock = [&now] {
                                                           now += std::chrono::milliseconds(60);
                                                           return now;
                                                       };
                                                   },
                                               .consoleFd = c.terminal ? terminal.slave : pipeEnds[1]});
        ::close(pipeEnds[1]);
        // The write end is closed first. While it stayed open, reading the pipe to its end would
        // wait for more data.
        std::string output = c.terminal ? terminal.drain() : readAll(pipeEnds[0]);
        ::close(pipeEnds[0]);
        ASSERT_EQ(trace.copies.size(), 1u);
        // A copy of the common beginning, so each case can add its own middle without changing
        // plain for the next.
        Transcript expected = plain;
        expected.text(c.betweenWritingAndScan).spin(7).endFile();
        // A transcript begins with the banner line, which a scan run inside the test process does
        // not print, so it is cut off the expected text.
        EXPECT_EQ(output, expected.str().substr(kBannerLine.size()));
    }
}

}  // namespace
}  // namespace tunedrg::test
