// Copies of every module kind: a copy that fails ends the scan of the file, and a real
// player loads each copy of the fixtures (the TZ copy only thanks to its new tag).
#include <gtest/gtest.h>

#include "fixtures.hpp"
#include "support/cli.hpp"
#include "support/tools.hpp"

namespace tunedrg::test {
namespace {

// The search resumes one byte after each match, so overlapping matches count too: "aa" occurs
// three times in "aaaa". An empty part would be counted once per position, the end included.
std::size_t occurrences(const std::string& text, std::string_view part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

TEST(ModuleCopies, AFailedCopyEndsTheScanOfTheFile) {
    const struct {
        const char* extension;
        Bytes module;
    } cases[] = {
        {".mod", makeMod()}, {".mod", makeMod({.tag = "8TZ "})}, {".stm", makeStm()}, {".s3m", makeS3m()},
        {".mtm", makeMtm()},
    };
    // Smaller than each fixture, so the write of each copy breaks off partway.
    constexpr std::uint64_t kLimit = 500;
    for (const auto& c : cases) {
        // A fixture that fitted within the limit would be copied whole, and the case would no
        // longer test a failure.
        ASSERT_GT(c.module.size(), kLimit);
        ScratchDir dir;
        // The second module would be found if the scan went on behind the first.
        dir.write("GAME.DAT", concat({c.module, filler(30), c.module}));

        const std::string copy = std::string("mus_0") + c.extension;
        // The second y would answer for the second module, so a scan that wrongly went on would
        // show a second report and not stall for want of input.
        const CliResult result = runCli(
            {.arguments = {"GAME.DAT"}, .input = "y\ny\n", .workDir = dir.path(), .fileSizeLimit = kLimit});

        // The copy's message, then the end of the file's line: no further pass finds anything.
        const std::string tail = "Пишем в файл: " + copy + "\n\aОшибка записи\n\b \n";
        // The sizes are unsigned: if the output were shorter than the tail, the subtraction below
        // would wrap and substr would throw.
        ASSERT_GE(result.output.size(), tail.size()) << c.extension;
        EXPECT_EQ(result.output.substr(result.output.size() - tail.size()), tail) << c.extension;
        // The report of a find contains this word, so one occurrence means the second module was
        // never reached.
        EXPECT_EQ(occurrences(result.output, "Найден"), 1u) << c.extension;
        EXPECT_EQ(result.exitCode, 1) << c.extension;
        EXPECT_EQ(dir.list(), std::vector<std::string>{"GAME.DAT"}) << c.extension << ": no partial copy";
    }
}

TEST(ModuleCopies, ARealPlayerLoadsEveryFixtureCopy) {
    const auto player = findTool("openmpt123");
    if (!player) GTEST_SKIP() << "openmpt123 is not installed: skipped the player check of the module copies";
    // The type strings name the tag that the player read, so the retagged case has to show 8CHN.
    // The titles are written without padding, as the player prints them.
    const struct {
        const char* name;
        Bytes module;
        const char* extension;
        const char* type;  // as openmpt123 --info names it
        const char* title;
    } cases[] = {
        {"M.K.", makeMod({.title = "four channels", .orders = {0, 1, 2, 5, 3}, .sampleWords = {100, 50}}),
         ".mod", "mod (ProTracker MOD (M.K.))", "four channels"},
        {"6CHN", makeMod({.tag = "6CHN", .title = "six channels"}), ".mod", "mod (ProTracker MOD (6CHN))",
         "six channels"},
        {"12CH", makeMod({.tag = "12CH", .title = "twelve channels"}), ".mod", "mod (ProTracker MOD (12CH))",
         "twelve channels"},
        {"8TZ, retagged 8CHN", makeMod({.tag = "8TZ ", .title = "twilight"}), ".mod",
         "mod (ProTracker MOD (8CHN))", "twilight"},
        {"STM", makeStm({.title = "scream two"}), ".stm", "stm (Scream Tracker 2)", "scream two"},
        {"S3M", makeS3m({.title = "scream three"}), ".s3m", "s3m (Scream Tracker 3)", "scream three"},
        {"S3M with a pan table and a 16-bit sample",
         makeS3m({.title = "panned",
                  .instruments = {{.length = 300}, {.length = 500, .sixteenBit = true}},
                  .panTable = true}),
         ".s3m", "s3m (Scream Tracker 3)", "panned"},
        {"MTM", makeMtm({.title = "multi"}), ".mtm", "mtm (MultiTracker)", "multi"},
    };
    for (const auto& c : cases) {
        ScratchDir dir;
        // The module begins at 301, so a copy taken from the start of the file would not load as
        // the expected type.
        dir.write("GAME.DAT", concat({filler(301), c.module, filler(17)}));
        // The result is not looked at here; a copy that was not made is caught by the existence
        // check below.
        runCli({.arguments = {"GAME.DAT"}, .input = "y\n", .workDir = dir.path()});
        const std::string copy = std::string("mus_0") + c.extension;
        ASSERT_TRUE(dir.exists(copy)) << c.name;

        const ToolResult info = runTool(*player, {"--info", (dir / copy).string()});
        // Both streams are joined so that a message is found whichever one the player writes it
        // to, and a failed case can print all of it.
        const std::string shown = info.output + info.errors;
        // The closing line break makes the match cover the rest of the line, so a longer type name
        // does not pass.
        EXPECT_NE(shown.find(std::string("Type.......: ") + c.type + "\n"), std::string::npos)
            << c.name << shown;
        EXPECT_NE(shown.find(std::string("Title......: ") + c.title + "\n"), std::string::npos)
            << c.name << shown;
        // A player may report a problem and still print type and title, so the word itself counts
        // as a failure.
        EXPECT_EQ(shown.find("error"), std::string::npos) << c.name << shown;
    }
}

}  // namespace
}  // namespace tunedrg::test
