// MOD family: the size rule, the tag forms and their rejections, where the next pass
// starts, the report lines, and the TZ tag rewrite of the written copy.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "fixtures.hpp"
#include "formats/trackers/mod.hpp"
#include "support/cli.hpp"
#include "support/in_process.hpp"
#include "support/scan_cases.hpp"
#include "support/transcript.hpp"

namespace tunedrg::test {
namespace {

// Every expected size is 1084 + patterns * channels * 256 + 2 * the sum of the length words, where
// the pattern count is the highest order entry plus one. In the worked example the highest entry
// is 5, not the last one, so six patterns of 1024 bytes and 150 words give 1084 + 6144 + 300 =
// 7528.
TEST(ModSize, FromTheFieldsRead) {
    auto fields = [](std::vector<std::pair<std::size_t, std::uint8_t>> orders,
                     std::vector<std::uint16_t> words) {
        // Entries that a case does not name keep the struct's defaults, and the expected sizes
        // count on those being zero.
        ModSizeFields f;
        for (const auto& [at, value] : orders) f.orders[at] = value;
        // std::copy checks no bounds, so a case must not list more words than the array holds; the
        // longest list here has 31.
        std::copy(words.begin(), words.end(), f.sampleLengthWords.begin());
        return f;
    };
    const struct {
        const char* name;
        ModSizeFields fields;
        int channels;
        std::int64_t size;
    } cases[] = {
        {"an order table of zeros is one pattern", fields({}, {}), 4, 1084 + 1024},
        {"the worked example", fields({{1, 1}, {2, 2}, {3, 5}, {4, 3}}, {100, 50}), 4, 1084 + 6 * 1024 + 300},
        {"255 in the last entry: 256 patterns", fields({{127, 255}}, {}), 4, 1084 + 256 * 1024},
        {"length word FF FF", fields({}, {0xFFFF}), 4, 1084 + 1024 + 2 * 65535},
        {"length word 80 00", fields({}, {0x8000}), 4, 1084 + 1024 + 65536},
        {"the 31st word counts", fields({}, std::vector<std::uint16_t>(31, 1)), 4, 1084 + 1024 + 62},
        {"16 channels, 256 patterns, 31 full samples",
         fields({{0, 255}}, std::vector<std::uint16_t>(31, 0xFFFF)), 16, 1084 + 256 * 4096 + 31 * 2 * 65535},
    };
    for (const auto& c : cases) EXPECT_EQ(modSize(c.fields, c.channels), c.size) << c.name;
}

// Works on its own copy, so the caller's module stays whole. The argument must not be empty, since
// pop_back on an empty vector is undefined.
Bytes withoutLastByte(Bytes bytes) {
    bytes.pop_back();
    return bytes;
}

// Each case gives the bytes, the expected finds as offset and size, the starts of the passes and,
// in some, the answers typed. The next pass starts four bytes behind the match, found or rejected.
// The match is the whole tag for M.K. and 10CH, but begins behind the digit for CHN and TZ: at
// offset 0 that gives 1080 + 4 = 1084 against 1081 + 4 = 1085. Answer S adds one more byte.
TEST(ModRecognizers, SizesRejectionsAndNextPass) {
    const Bytes standard = makeMod();  // 1084 + 1024 + 128
    ASSERT_EQ(standard.size(), 2236u);
    // Only the last of the 128 entries is high. With song length 1 it is never played, yet it must
    // still raise the count to 256 patterns.
    std::vector<std::uint8_t> lateOrder(128, 0);
    lateOrder[127] = 255;
    const ScanCase cases[] = {
        {"M.K. at 1080", concat({standard, filler(20)}), {{0, 2236}}, {0, 1084}},
        {"at an offset in the file", concat({filler(333), standard}), {{333, 2236}}, {0, 333 + 1084}},
        {"ending exactly at the end", standard, {{0, 2236}}, {0, 1084}},
        {"one byte beyond the end", withoutLastByte(standard), {}, {0, 1084}},
        {"M.K. below 1080", concat({filler(500), ascii("M.K."), filler(100)}), {}, {0, 504}},
        {"10CH below 1080", concat({filler(1079), ascii("10CH"), filler(10)}), {}, {0, 1083}},
        {"CHN at 1080, below 1081", concat({filler(1079), ascii("6CHN"), filler(10)}), {}, {0, 1084}},
        {"TZ below 1081", concat({filler(999), ascii("8TZ "), filler(10)}), {}, {0, 1004}},
        {"6CHN", makeMod({.tag = "6CHN"}), {{0, 1084 + 6 * 256 + 128}}, {0, 1085}},
        {"9CHN", makeMod({.tag = "9CHN"}), {{0, 1084 + 9 * 256 + 128}}, {0, 1085}},
        {"10CH", makeMod({.tag = "10CH"}), {{0, 1084 + 10 * 256 + 128}}, {0, 1084}},
        {"16CH", makeMod({.tag = "16CH"}), {{0, 1084 + 4096 + 128}}, {0, 1084}},
        {"4TZ ", makeMod({.tag = "4TZ "}), {{0, 1084 + 4 * 256 + 128}}, {0, 1085}},
        {"an order entry 255 beyond the song length",
         makeMod({.orders = lateOrder, .songLength = 1}),
         {{0, 1084 + 256 * 1024 + 128}},
         {0, 1084}},
        {"song length 0 sizes the same", makeMod({.songLength = 0}), {{0, 2236}}, {0, 1084}},
        {"song length 127 sizes the same", makeMod({.songLength = 127}), {{0, 2236}}, {0, 1084}},
        {"length word FF FF", makeMod({.sampleWords = {0xFFFF}}), {{0, 1084 + 1024 + 131070}}, {0, 1084}},
        {"length word 80 00", makeMod({.sampleWords = {0x8000}}), {{0, 1084 + 1024 + 65536}}, {0, 1084}},
        {"answer S: one byte further", standard, {}, {0, 1085}, "s\n"},
        {"answer S to a CHN module", makeMod({.tag = "6CHN"}), {}, {0, 1086}, "s\n"},
    };
    for (const ScanCase& c : cases) expectScan(c);
}

TEST(ModRecognizers, OnlyADigitOneToNineBeforeChnOrTz) {
    for (const char* suffix : {"CHN", "TZ "}) {
        // '0' and ':' are the direct neighbours of the range 1 to 9, and B9h is '9' with its top
        // bit set, which a test that drops that bit or mishandles signed chars would accept.
        for (const char before : {'0', ':', '/', 'A', '\0', '\xB9'}) {
            // The count-and-character constructor keeps a zero byte as a real character; building
            // the tag from a C string would end it there.
            const std::string tag = std::string(1, before) + suffix;
            // The cast makes B9h read as 185 in the case name even where char is signed. The
            // channel count is given outright because none of these tags states a valid one. The
            // next pass still starts at 1085, just as after a find.
            expectScan({"byte " + std::to_string(static_cast<unsigned char>(before)) + " before " + suffix,
                        makeMod({.tag = tag, .channels = 4}),
                        {},
                        {0, 1085}});
        }
    }
}

// Titles are shown filled with spaces to 20 columns, so "six" is followed by 17. In the control
// byte case eight bytes become eight glyphs and 12 spaces follow; the columns count glyphs, not
// the UTF-8 bytes of the expected string.
TEST(ModReports, ExactLines) {
    const std::string title20 = "twenty chars of name";
    const struct {
        const char* name;
        Bytes module;
        std::string_view header;
        std::string channels;  // empty: no channel line
        std::string title;     // as shown
    } cases[] = {
        {"M.K. has no channel line", makeMod({.title = title20}), kStandardModHeader, "", title20},
        {"a CHN digit", makeMod({.tag = "6CHN", .title = "six"}), kModHeader, "6",
         "six" + std::string(17, ' ')},
        {"10CH shows 10", makeMod({.tag = "10CH", .title = "ten"}), kModHeader, "10",
         "ten" + std::string(17, ' ')},
        {"16CH shows 16", makeMod({.tag = "16CH", .title = ""}), kModHeader, "16", std::string(20, ' ')},
        {"a TZ digit", makeMod({.tag = "8TZ ", .title = "tz"}), kTzModHeader, "8",
         "tz" + std::string(18, ' ')},
        {"control bytes show as their DOS glyphs, never as controls",
         makeMod({.title = "\x01\x02\x1B[31m\x7F"}), kStandardModHeader, "",
         "☺☻←[31m⌂" + std::string(12, ' ')},
    };
    for (const auto& c : cases) {
        // Answer n declines the copy, so the transcript goes from the question straight on to the
        // spinner with no writing line.
        const ScanTrace trace = scanInProcess({.data = c.module, .answers = "n\n"});
        Transcript expected;
        expected.file("scanned.bin").spin().erase().header(c.header);
        if (!c.channels.empty()) expected.channels(c.channels);
        expected.title(c.title).sizeAndOffset(c.module.size(), 0).ask().spin().endFile();
        // The in-process output lacks the banner that the transcript begins with, so it is put in
        // front before comparing.
        EXPECT_EQ(kBannerLine + trace.output, expected.str()) << c.name;
    }
}

TEST(ModCli, FourChannelWorkedExample) {
    ScratchDir dir;
    const Bytes module =
        makeMod({.title = "worked example", .orders = {0, 1, 2, 5, 3}, .sampleWords = {100, 50}});
    ASSERT_EQ(module.size(), 1084u + 6 * 1024 + 300);
    // The foreign bytes behind the module must not reach the copy, which is compared with the
    // module alone.
    const Bytes data = concat({module, filler(37)});
    dir.write("SONG.DAT", data);

    const CliResult result = runCli({.arguments = {"SONG.DAT"}, .input = "y\n", .workDir = dir.path()});

    Transcript expected;
    expected.file("SONG.DAT").spin().erase().header(kStandardModHeader).paddedTitle("worked example", 20);
    // The lines are spelled out instead of built by sizeAndOffset, which pins the decimal and the
    // eight-digit hex form themselves: 7528 is 1D68h.
    expected.text("Размер: 7528 (00001D68h)\n").text("Смещение от начала файла: 0 (00000000h)\n");
    expected.ask().writing("mus_0.mod").spin().endFile();
    EXPECT_EQ(result.output, expected.str());
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(dir.read("mus_0.mod"), module);
}

// The copy of a TZ module as it must be written: "CHN" over bytes 1081 to 1083.
Bytes retagged(Bytes module) {
    // The module needs at least 1084 bytes. The digit at 1080 stays, so "8TZ " becomes "8CHN" with
    // the same channel count and size.
    std::copy_n("CHN", 3, module.begin() + 1081);
    return module;
}

TEST(TzRewrite, WorkedExample) {
    ScratchDir dir;
    const Bytes module = makeMod({.tag = "8TZ ", .title = "twilight", .sampleWords = {}});
    ASSERT_EQ(module.size(), 1084u + 8 * 256);
    const Bytes data = concat({module, filler(10)});
    dir.write("TZ.DAT", data);

    const CliResult result = runCli({.arguments = {"TZ.DAT"}, .input = "y\n", .workDir = dir.path()});

    Transcript expected;
    expected.file("TZ.DAT").spin().erase().header(kTzModHeader).channels("8").paddedTitle("twilight", 20);
    expected.sizeAndOffset(3132, 0).ask().writing("mus_0.mod").spin().endFile();
    EXPECT_EQ(result.output, expected.str());
    const Bytes copy = dir.read("mus_0.mod");
    EXPECT_EQ(copy, retagged(module));
    // Checks the tag as literal text, so that a mistake in retagged() cannot hide one in the
    // program.
    EXPECT_EQ(std::string(copy.begin() + 1080, copy.begin() + 1084), "8CHN");
    EXPECT_EQ(dir.read("TZ.DAT"), data);
    // The starts of the passes come from a second scan of the same bytes in process: "TZ " matches
    // at 1081, so the next pass begins at 1085.
    EXPECT_EQ(scanInProcess({.data = data, .answers = "y\n"}).passStarts,
              (std::vector<std::int64_t>{0, 1085}));
}

// The module is 1084 + 2048 + 1000 = 4132 bytes, so a limit of 2000 stops the copy after the tag
// at 1080 has been written but before the end. Such a partial copy must vanish, and an earlier
// file must keep its old content even though the overwrite was agreed to.
TEST(TzRewrite, OnlyACopyWrittenInFullIsRewritten) {
    const Bytes module = makeMod({.tag = "8TZ ", .sampleWords = {500}});
    const Bytes data = concat({module, filler(10)});
    const Bytes kept = ascii("an earlier file of that name");
    const struct {
        const char* name;
        std::string input;
        bool earlierFile;
        std::optional<std::uint64_t> fileSizeLimit;
        std::optional<Bytes> copy;  // what mus_0.mod holds afterwards
    } cases[] = {
        {"answer n", "n\n", false, std::nullopt, std::nullopt},
        {"answer s", "s\n", false, std::nullopt, std::nullopt},
        {"an existing file not overwritten", "y\nn\n", true, std::nullopt, kept},
        {"a copy that fails at 2000 bytes", "y\n", false, 2000, std::nullopt},
        {"an overwrite that fails at 2000 bytes", "y\ny\n", true, 2000, kept},
        {"overwritten in full", "y\ny\n", true, std::nullopt, retagged(module)},
    };
    for (const auto& c : cases) {
        ScratchDir dir;
        dir.write("TZ.DAT", data);
        if (c.earlierFile) dir.write("mus_0.mod", kept);
        runCli({.arguments = {"TZ.DAT"},
                .input = c.input,
                .workDir = dir.path(),
                .fileSizeLimit = c.fileSizeLimit});
        // Asserted, not just expected, because the read below needs the file to exist.
        ASSERT_EQ(dir.exists("mus_0.mod"), c.copy.has_value()) << c.name;
        if (c.copy) {
            EXPECT_EQ(dir.read("mus_0.mod"), *c.copy) << c.name;
        }
        // Counts the source and, where one is due, the copy; a temporary file left behind by a
        // failed write would show up here.
        EXPECT_EQ(dir.list().size(), c.copy ? 2u : 1u) << c.name;
        EXPECT_EQ(dir.read("TZ.DAT"), data) << c.name;
    }
}

// One answer "a" has to serve the three modules of the first file and the one in the second. The
// output numbers run on across both files, so the last module becomes mus_3.mod, and the standard
// module is copied without any change.
TEST(TzRewrite, AfterAnswerAEveryLaterTzModuleIsRewritten) {
    ScratchDir dir;
    const Bytes standard = makeMod();
    const Bytes fourTz = makeMod({.tag = "4TZ ", .sampleWords = {10}});
    const Bytes eightTz = makeMod({.tag = "8TZ ", .sampleWords = {20}});
    // The standard module comes first: its slot outranks the TZ slot within a chunk.
    const Bytes first = concat({standard, filler(51), fourTz, filler(52), eightTz, filler(53)});
    const Bytes second = concat({filler(77), eightTz});
    dir.write("A.DAT", first);
    dir.write("B.DAT", second);

    const CliResult result = runCli({.arguments = {"A.DAT", "B.DAT"}, .input = "a\n", .workDir = dir.path()});

    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(dir.read("mus_0.mod"), standard);
    EXPECT_EQ(dir.read("mus_1.mod"), retagged(fourTz));
    EXPECT_EQ(dir.read("mus_2.mod"), retagged(eightTz));
    EXPECT_EQ(dir.read("mus_3.mod"), retagged(eightTz));
    EXPECT_EQ(dir.read("A.DAT"), first);
    EXPECT_EQ(dir.read("B.DAT"), second);
}

TEST(TzRewrite, TheScannedFileIsNeverOpenedForWriting) {
    // The scanned file carries the next output name: the copy is skipped, so there
    // is nothing to rewrite, and the file keeps its TZ tag.
    ScratchDir dir;
    const Bytes data = concat({makeMod({.tag = "8TZ "}), filler(10)});
    dir.write("mus_0.mod", data);

    const CliResult result = runCli({.arguments = {"mus_0.mod"}, .input = "y\n", .workDir = dir.path()});

    // The message says that a file of this name is being scanned right now.
    EXPECT_NE(result.output.find("Файл с таким именем сейчас сканируется"), std::string::npos);
    EXPECT_EQ(dir.read("mus_0.mod"), data);
    // The refused copy must not leave a temporary file or take another name either.
    EXPECT_EQ(dir.list(), std::vector<std::string>{"mus_0.mod"});
}

// Restores the process's file creation mask when the test ends.
class UmaskScope {
public:
    // umask returns the mask it replaces, which is kept for the destructor. The mask belongs to
    // the whole process, so anything else that creates files during the scope is affected too.
    explicit UmaskScope(mode_t mask) : previous_(::umask(mask)) {}
    ~UmaskScope() { ::umask(previous_); }

private:
    mode_t previous_;
};

TEST(TzRewrite, ACopyMadeReadOnlyByTheUmaskIsStillRewritten) {
    // The run needs a user without root's rights, because root may write to read-only files and
    // the test would then prove nothing.
    if (const auto why = whyAnotherUserCannotRun()) GTEST_SKIP() << *why;
    // Under umask 222 the copy is created read-only: the tag is rewritten through the
    // descriptor that created it, before the copy takes its name.
    ScratchDir dir;
    const Bytes module = makeMod({.tag = "8TZ ", .sampleWords = {}});
    const Bytes data = concat({module, filler(40), module});
    dir.write("TZ.DAT", data);

    CliResult result;
    {
        // The object needs a name: an unnamed temporary would restore the old mask before runCli
        // starts. The block ends the scope right after the run.
        const UmaskScope readOnlyCopies(0222);
        result = runCli(
            {.arguments = {"TZ.DAT"}, .input = "y\ny\n", .workDir = dir.path(), .dropPrivileges = true});
    }

    EXPECT_EQ(result.exitCode, 0);
    for (const char* copy : {"mus_0.mod", "mus_1.mod"}) {
        EXPECT_EQ(dir.read(copy), retagged(module)) << copy;
        // The mode must be exactly 0444, so the rewrite may not leave a write bit set on the copy.
        EXPECT_EQ(std::filesystem::status(dir / copy).permissions(), std::filesystem::perms::owner_read |
                                                                         std::filesystem::perms::group_read |
                                                                         std::filesystem::perms::others_read)
            << copy;
    }
    EXPECT_EQ(dir.read("TZ.DAT"), data);
}

}  // namespace
}  // namespace tunedrg::test
