// GDM, IMF and STX through the program: the real GDM and IMF files and constructed
// STX modules at odd offsets in one data file, found by their switches (each in both
// spellings) and by /ALL behind the table's STM and S3M slots, copied byte for byte
// and read by the players as the originals are; a run without their switches reports
// none of them.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "second_wave_stx.hpp"
#include "support/cli.hpp"
#include "support/corpus.hpp"
#include "support/json.hpp"
#include "support/listed_finds.hpp"
#include "support/scan_cases.hpp"
#include "support/tools.hpp"

namespace tunedrg::test {
namespace {

namespace fs = std::filesystem;

struct Embedded {
    const char* name;  // of the original: a corpus file or a constructed module
    const char* format;
    Bytes bytes;
    std::int64_t offset = 0;
};

// The real files and two constructed STX modules (one with the other tracker name),
// each behind filler of an odd length; the first STX with foreign bytes behind it.
class SecondWaveCli : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        modules_ = {
            {"libxmp-testdata__m__3d_foot.gdm", "gdm", corpusFile("libxmp-testdata__m__3d_foot.gdm")},
            {"libxmp-testdata__finefx_imf.imf", "imf", corpusFile("libxmp-testdata__finefx_imf.imf")},
            {"constructed.stx", "stx", makeStx({.patterns = 2, .sampleLengths = {64, 100}})},
            {"constructed-bmod.stx", "stx",
             makeStx({.tracker = "BMOD2STM", .lengthWords = false, .patterns = 3, .sampleLengths = {64}})},
        };
        Bytes data = filler(1001);
        for (std::size_t i = 0; i < modules_.size(); ++i) {
            modules_[i].offset = sizeOf(data);
            data = concat({data, modules_[i].bytes, i == 2 ? ascii("FCFCUFF100") : Bytes{},
                           filler(333 + 2 * i, static_cast<std::uint8_t>(i))});
        }
        data_ = data;
    }

    static std::vector<ListedFind> run(const ScratchDir& dir, std::vector<std::string> switches) {
        dir.write("GAME.DAT", data_);
        std::vector<std::string> arguments = {"GAME.DAT", "/Y", "/LIST"};
        arguments.insert(arguments.end(), switches.begin(), switches.end());
        const CliResult result = runCli({.arguments = arguments, .workDir = dir.path()});
        EXPECT_EQ(result.exitCode, 0) << result.errors;
        return listedFindsOf(result.output);
    }

    static std::vector<Embedded> modules_;
    static Bytes data_;
};

std::vector<Embedded> SecondWaveCli::modules_;
Bytes SecondWaveCli::data_;

TEST_F(SecondWaveCli, AllFindsEachWholeAndCopiesItByteForByte) {
    ScratchDir dir;
    const std::vector<ListedFind> finds = run(dir, {"/ALL"});
    ASSERT_EQ(finds.size(), modules_.size());
    for (std::size_t i = 0; i < modules_.size(); ++i) {
        SCOPED_TRACE(modules_[i].name);
        EXPECT_EQ(finds[i].format, modules_[i].format);
        EXPECT_EQ(finds[i].offset, modules_[i].offset);
        EXPECT_EQ(finds[i].size, sizeOf(modules_[i].bytes));
        EXPECT_TRUE(dir.read(finds[i].copy) == modules_[i].bytes);
        EXPECT_EQ(fs::path(finds[i].copy).extension().string(), std::string(".") + modules_[i].format);
    }
}

TEST_F(SecondWaveCli, EachSwitchInBothSpellingsFindsItsFormatOnly) {
    for (const char* format : {"gdm", "imf", "stx"}) {
        std::string upper = std::string("/") + format;
        for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        for (const std::string& spelling : {upper, std::string("/") + format}) {
            ScratchDir dir;
            std::vector<std::int64_t> expected;
            for (const Embedded& module : modules_) {
                if (std::string_view(module.format) == format) expected.push_back(module.offset);
            }
            std::vector<std::int64_t> offsets;
            for (const ListedFind& find : run(dir, {spelling})) {
                EXPECT_EQ(find.format, format) << spelling;
                offsets.push_back(find.offset);
            }
            EXPECT_EQ(offsets, expected) << spelling;
        }
    }
}

TEST_F(SecondWaveCli, ARunWithoutTheirSwitchesReportsNoneOfThem) {
    ScratchDir dir;
    EXPECT_TRUE(run(dir, {}).empty());
    EXPECT_TRUE(run(dir, {"/STM", "/S3M", "/MOD", "/MTM", "/WAV", "/MID", "/VOC"}).empty());
}

TEST(SecondWaveCliLimits, AnStxWithTheStmMarkerAt28IsLeftToTheStmSlot) {
    // A first pattern size of 1Ah puts the STM marker at 28: the table's STM slot at 20
    // judges the header and its verdict covers the STX's own pattern at 21, so /ALL
    // reports no STX there (a known limit); with /STRICT the STM slot rejects it and
    // moves on one byte, and the STX row finds it, as /STX alone does.
    const Bytes module = makeStx({.lengthWords = false, .firstPatternSize = 0x1A});
    ScratchDir dir;
    dir.write("GAME.DAT", concat({filler(501), module, filler(77)}));
    const auto formatsFound = [&](std::initializer_list<std::string> switches) {
        std::vector<std::string> arguments = {"GAME.DAT", "/N", "/LIST"};
        arguments.insert(arguments.end(), switches.begin(), switches.end());
        const CliResult result = runCli({.arguments = arguments, .workDir = dir.path()});
        std::vector<std::string> formats;
        for (const ListedFind& find : listedFindsOf(result.output))
            formats.push_back(find.format + "@" + std::to_string(find.offset));
        return formats;
    };
    EXPECT_EQ(formatsFound({"/STX"}), std::vector<std::string>{"stx@501"});
    for (const std::string& found : formatsFound({"/ALL"})) EXPECT_NE(found, "stx@501");
    EXPECT_EQ(formatsFound({"/ALL", "/STRICT"}), std::vector<std::string>{"stx@501"});
}

// The lines players print for a copy and for its original.
const char* const kInfoLines[] = {"Type", "Title", "Channels", "Patterns", "Samples"};

TEST_F(SecondWaveCli, OpenmptReadsEachCopyAsItsOriginal) {
    const auto openmpt = findTool("openmpt123");
    if (!openmpt)
        GTEST_SKIP()
            << "openmpt123 is not installed: skipped the player check of the GDM, IMF and STX copies";
    ScratchDir dir;
    const std::vector<ListedFind> finds = run(dir, {"/ALL"});
    ASSERT_EQ(finds.size(), modules_.size());
    for (std::size_t i = 0; i < modules_.size(); ++i) {
        SCOPED_TRACE(modules_[i].name);
        dir.write("original" + std::to_string(i) + "." + modules_[i].format, modules_[i].bytes);
        auto copy = openmptInfo(*openmpt, dir / finds[i].copy);
        auto original =
            openmptInfo(*openmpt, dir / ("original" + std::to_string(i) + "." + modules_[i].format));
        EXPECT_EQ(copy["Type"].substr(0, 3), modules_[i].format);
        for (const char* line : kInfoLines) EXPECT_EQ(copy[line], original[line]) << line;
    }
}

TEST_F(SecondWaveCli, XmpLoadsEachCopy) {
    const auto xmp = findTool("xmp");
    if (!xmp)
        GTEST_SKIP() << "xmp is not installed: skipped the loading check of the GDM, IMF and STX copies";
    ScratchDir dir;
    const std::vector<ListedFind> finds = run(dir, {"/ALL"});
    ASSERT_EQ(finds.size(), modules_.size());
    for (std::size_t i = 0; i < modules_.size(); ++i) {
        const ToolResult loaded = runTool(*xmp, {"--load-only", (dir / finds[i].copy).string()});
        EXPECT_EQ(loaded.exitCode, 0) << modules_[i].name << loaded.errors;
    }
}

}  // namespace
}  // namespace tunedrg::test
