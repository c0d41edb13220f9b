// Copies for batch use: named after their source (/NAME), written once for the same
// bytes (/UNIQUE), files of a tree reached under several names scanned once, and the
// listing's lines for copies that were not written.
#include <gtest/gtest.h>

#include <filesystem>

#include "extract/extraction.hpp"
#include "fixtures.hpp"
#include "support/cli.hpp"
#include "support/diagnostics.hpp"
#include "support/json.hpp"

namespace tunedrg::test {
namespace {

namespace fs = std::filesystem;

// Parses each line of the output as its own JSON value. A line that does not parse fails the test
// and is left out, which shifts the later ones down by one index; this is why the tests assert the
// number of lines before they index into the result.
std::vector<JsonValue> listingOf(const std::string& output) {
    std::vector<JsonValue> lines;
    for (std::size_t at = 0; at < output.size();) {
        // Without a final newline, end is npos and the count end - at is far too large; substr
        // cuts it to what is left, and the loop then ends. A final newline yields no empty last
        // entry, since at has then reached the size.
        const std::size_t end = output.find('\n', at);
        std::string error;
        const auto value = parseJson(output.substr(at, end - at), error);
        EXPECT_TRUE(value) << error;
        if (value) lines.push_back(*value);
        at = end == std::string::npos ? output.size() : end + 1;
    }
    return lines;
}

std::vector<std::string> namesIn(const fs::path& directory) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(directory))
        names.push_back(entry.path().filename().string());
    // directory_iterator gives entries in no defined order, so they are sorted to be comparable
    // with a literal list.
    std::sort(names.begin(), names.end());
    return names;
}

TEST(NamedCopies, TheNameIsTheSourceAndTheOffset) {
    const std::string longAscii(300, 'x');
    // "x" and then two-byte letters: the cut at 242 bytes would fall inside one.
    std::string longCyrillic = "x";
    // Letter k takes bytes 2k+1 and 2k+2, so the letter with k = 120 takes bytes 241 and 242. A
    // cut at 242 would keep only its first half; the expected name therefore keeps 241 bytes, the
    // "x" and 120 whole letters.
    for (int k = 0; k < 150; ++k) longCyrillic += "я";
    // The offset is upper-case hex padded to eight digits, but a larger one keeps all its digits,
    // as 123456789 does. Slashes of the source path become underscores, so files of different
    // directories get names in one folder. Only the source part is shortened: 242 bytes + "." + 8
    // digits + ".wav" makes 255.
    const struct {
        std::string source;
        std::int64_t start;
        std::string extension;
        std::string name;
    } cases[] = {
        {"GAME.DAT", 0x1A2F0, ".mod", "GAME.DAT.0001A2F0.mod"},
        {"sub/.deep/C.dat", 0, ".wav", "sub_.deep_C.dat.00000000.wav"},
        {"BIG.DAT", std::int64_t{0x123456789}, ".s3m", "BIG.DAT.123456789.s3m"},
        {longAscii, 8, ".wav", std::string(242, 'x') + ".00000008.wav"},
        {longCyrillic, 0, ".wav", longCyrillic.substr(0, 241) + ".00000000.wav"},
    };
    for (const auto& c : cases) {
        const std::string name = namedCopyFileName(c.source, c.start, c.extension);
        EXPECT_EQ(name, c.name) << c.source;
        // 255 bytes is the usual limit for one file name on Linux, counted in bytes and not in
        // letters.
        EXPECT_LE(name.size(), 255u);
    }
}

TEST(NamedCopies, ATreeIntoOneFolderAndASecondRunIntoTheSameFolder) {
    ScratchDir dir;
    fs::create_directories(dir / "sub" / "deeper");
    fs::create_directory(dir / "out");
    const Bytes wave = makeRiff(100, 108);
    const Bytes midi = makeMidi({20});
    // The 16 filler bytes put the wave at offset 16, hence the 00000010 in its name.
    dir.write("GAME.DAT", concat({filler(16), wave}));
    dir.write("sub/deeper/GAME.DAT", midi);
    const std::vector<std::string> arguments = {"*.DAT", "/SUB", "/Y", "/NAME", "/O:out", "/LIST"};

    const CliResult first = runCli({.arguments = arguments, .workDir = dir.path()});
    EXPECT_EQ(first.exitCode, 0);
    EXPECT_EQ(namesIn(dir / "out"),
              (std::vector<std::string>{"GAME.DAT.00000010.wav", "sub_deeper_GAME.DAT.00000000.mid"}));
    EXPECT_EQ(dir.read("out/GAME.DAT.00000010.wav"), wave);
    EXPECT_EQ(dir.read("out/sub_deeper_GAME.DAT.00000000.mid"), midi);
    const std::vector<JsonValue> listed = listingOf(first.output);
    // One line for each of the two finds, then the totals.
    ASSERT_EQ(listed.size(), 3u);
    EXPECT_EQ(listed[0].member("copy")->text, "out/GAME.DAT.00000010.wav");

    // The second run finds both names taken: nothing is replaced, and both the
    // listing and standard error say why.
    const CliResult second = runCli({.arguments = arguments, .workDir = dir.path()});
    // A skipped copy is not an error: the exit code stays 0, while a copy that fails to be written
    // gives 1.
    EXPECT_EQ(second.exitCode, 0);
    const std::vector<JsonValue> again = listingOf(second.output);
    // Each find is now followed by its copy_skipped line: 2 + 2 + 1 for the totals.
    ASSERT_EQ(again.size(), 5u);
    EXPECT_EQ(again[1].member("type")->text, "copy_skipped");
    EXPECT_EQ(again[1].member("copy")->text, "out/GAME.DAT.00000010.wav");
    EXPECT_EQ(again[1].member("offset")->integer(), 16);
    EXPECT_EQ(again[1].member("reason")->text, "File exists");
    EXPECT_EQ(again.back().member("copies_skipped")->integer(), 2);
    EXPECT_EQ(again.back().member("copies_written")->integer(), 0);
    EXPECT_EQ(withoutTime(second.errors),
              errorLine("файл уже есть, копия не записана: out/GAME.DAT.00000010.wav") +
                  errorLine("файл уже есть, копия не записана: out/sub_deeper_GAME.DAT.00000000.mid") +
                  summaryLines({.files = 2,
                                .bytes = 16 + 108 + static_cast<std::int64_t>(midi.size()),
                                .finds = 2,
                                .byFormat = "mid 1, wav 1",
                                .skipped = 2}));
    // With /OVR the copies of the first run are replaced by those of this one.
    std::vector<std::string> replacing = arguments;
    // The folder still holds the files of the first run, so two written copies can only come from
    // replacing them.
    replacing.push_back("/OVR");
    const CliResult third = runCli({.arguments = replacing, .workDir = dir.path()});
    EXPECT_EQ(listingOf(third.output).back().member("copies_written")->integer(), 2);
}

TEST(UniqueCopies, TheSameBytesAreWrittenOnce) {
    ScratchDir dir;
    const Bytes wave = makeRiff(100, 108);
    Bytes sameSizeOtherBytes = wave;
    // Flipping a byte keeps the length at 108, so a comparison by size alone would wrongly take
    // this wave for a duplicate.
    sameSizeOtherBytes[60] ^= 0xFF;
    // The waves start at 0, 118 and 236, giving 344 bytes; with the 108 of B.DAT the summary
    // counts 452, which is 108 * 4 + 20.
    dir.write("A.DAT", concat({wave, filler(10), sameSizeOtherBytes, filler(10), wave}));
    dir.write("B.DAT", wave);
    const CliResult result =
        runCli({.arguments = {"A.DAT", "B.DAT", "/Y", "/UNIQUE", "/LIST"}, .workDir = dir.path()});
    EXPECT_EQ(result.exitCode, 0);
    // Four finds leave two files. The skipped ones use up no number.
    EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"A.DAT", "B.DAT", "mus_0.wav", "mus_1.wav"}));
    EXPECT_EQ(dir.read("mus_1.wav"), sameSizeOtherBytes);
    const std::vector<JsonValue> lines = listingOf(result.output);
    // find, find, find + skipped, find + skipped, totals
    ASSERT_EQ(lines.size(), 7u);
    EXPECT_EQ(lines[2].member("same_as")->text, "mus_0.wav");
    // A find that was not written names the earlier copy in same_as and has no copy member at all.
    EXPECT_EQ(lines[2].member("copy"), nullptr);
    EXPECT_EQ(lines[3].member("type")->text, "copy_skipped");
    EXPECT_EQ(lines[3].member("reason")->text, "Same bytes as an earlier copy");
    // Copies are compared across the input files of a run, not just within one.
    EXPECT_EQ(lines[4].member("path")->text, "B.DAT");
    EXPECT_EQ(lines[4].member("same_as")->text, "mus_0.wav");
    EXPECT_EQ(lines.back().member("copies_skipped")->integer(), 2);
    EXPECT_EQ(withoutTime(result.errors), errorLine("копия равна уже записанной, не пишем: mus_0.wav") +
                                              errorLine("копия равна уже записанной, не пишем: mus_0.wav") +
                                              summaryLines({.files = 2,
                                                            .bytes = 108 * 4 + 20,
                                                            .finds = 4,
                                                            .byFormat = "wav 4",
                                                            .copies = 2,
                                                            .skipped = 2}));
}

TEST(TreeScan, AFileUnderSeveralNamesIsScannedOnceWithSUB) {
    ScratchDir dir;
    fs::create_directory(dir / "sub");
    dir.write("A.DAT", makeRiff(100, 108));
    fs::create_hard_link(dir / "A.DAT", dir / "sub" / "HARD.DAT");
    // A relative link target is resolved from the link's own directory, so "../A.DAT" leads from
    // sub back to the top.
    fs::create_symlink("../A.DAT", dir / "sub" / "LINK.DAT");

    const CliResult tree = runCli({.arguments = {"*.DAT", "/SUB", "/LIST"}, .workDir = dir.path()});
    const std::vector<JsonValue> lines = listingOf(tree.output);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].member("path")->text, "A.DAT");
    // Asserted, not just expected, because the loop below dereferences the pointer.
    ASSERT_NE(lines[0].member("other_names"), nullptr);
    std::vector<std::string> others;
    for (const JsonValue& name : lines[0].member("other_names")->items) others.push_back(name.text);
    std::sort(others.begin(), others.end());
    EXPECT_EQ(others, (std::vector<std::string>{"sub/HARD.DAT", "sub/LINK.DAT"}));
    EXPECT_EQ(lines[1].member("files_scanned")->integer(), 1);

    // Without /SUB every name of the mask's directory is scanned, as it always was.
    fs::create_hard_link(dir / "A.DAT", dir / "B.DAT");
    const CliResult flat = runCli({.arguments = {"*.DAT", "/LIST"}, .workDir = dir.path()});
    // Both names share one file, yet count as two scans; the names in sub are not reached.
    EXPECT_EQ(listingOf(flat.output).back().member("files_scanned")->integer(), 2);
}

TEST(Listing, ACopyThatFailsHasItsLineAndReason) {
    ScratchDir dir;
    dir.write("A.DAT", makeWave(100000 - 44));
    // The limit of 40000 bytes applies to the run and lies well below the size of the wave, so the
    // copy cannot be completed.
    const CliResult result =
        runCli({.arguments = {"A.DAT", "/Y", "/LIST"}, .workDir = dir.path(), .fileSizeLimit = 40000});
    EXPECT_EQ(result.exitCode, 1);
    const std::vector<JsonValue> lines = listingOf(result.output);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[1].member("type")->text, "copy_failed");
    EXPECT_EQ(lines[1].member("path")->text, "A.DAT");
    EXPECT_EQ(lines[1].member("copy")->text, "mus_0.wav");
    EXPECT_EQ(lines[1].member("reason")->text, "File too large");
    EXPECT_EQ(lines[2].member("errors")->integer(), 1);
    EXPECT_EQ(lines[2].member("copies_written")->integer(), 0);
    // The console's message beside the listing, then its reason.
    EXPECT_TRUE(withoutTime(result.errors)
                    .starts_with("\aОшибка записи\n" + errorLine("ошибка записи: mus_0.wav: File too large")))
        << result.errors;
}

}  // namespace
}  // namespace tunedrg::test
