// Standard input and output as the run finds them: descriptors closed at the start
// are never taken by the scanned file or a copy, and output that cannot be written
// makes the run fail.
#include <gtest/gtest.h>

#include "fixtures.hpp"
#include "support/cli.hpp"
#include "support/transcript.hpp"

namespace tunedrg::test {
namespace {

TEST(StandardStreams, ClosedDescriptorsAreNeverTakenByAFile) {
    // The scanned file starts with what would be an answer, read from it if it took
    // descriptor 0; console text would land in a copy that took descriptor 1.
    const Bytes wave = makeRiff(100, 108);
    const struct {
        const char* name;
        std::vector<int> closed;
        std::string input;
        bool copied;  // the find is written
    } cases[] = {
        {"standard input", {0}, "", false},
        {"standard input and output", {0, 1}, "", false},
        {"all three", {0, 1, 2}, "", false},
        {"standard output", {1}, "y\n", true},
        {"standard output and error", {1, 2}, "y\n", true},
    };
    for (const auto& c : cases) {
        ScratchDir dir;
        const Bytes data = concat({ascii("y\na\n"), filler(30), wave});
        dir.write("GAME.DAT", data);

        const CliResult result = runCli({.arguments = {"GAME.DAT"},
                                         .input = c.input,
                                         .workDir = dir.path(),
                                         .closedDescriptors = c.closed});

        EXPECT_EQ(result.exitCode, 0) << c.name;
        const std::vector<std::string> files = c.copied ? std::vector<std::string>{"GAME.DAT", "mus_0.wav"}
                                                        : std::vector<std::string>{"GAME.DAT"};
        EXPECT_EQ(dir.list(), files) << c.name;
        if (c.copied) {
            EXPECT_EQ(dir.read("mus_0.wav"), wave) << c.name;
        }
        EXPECT_EQ(dir.read("GAME.DAT"), data) << c.name;
        if (c.closed == std::vector<int>{0}) {
            Transcript expected;  // the end of input answers no
            expected.file("GAME.DAT").spin().soundFind(kWaveHeader, 108, 34).spin().endFile();
            EXPECT_EQ(result.output, expected.str()) << c.name;
        }
    }
}

TEST(StandardStreams, OutputThatCannotBeWrittenFailsTheRun) {
    const struct {
        const char* name;
        std::vector<std::string> arguments;
        bool copied;
    } cases[] = {
        {"the banner alone", {"--version"}, false},
        {"a scan with a copy", {"GAME.DAT"}, true},
    };
    for (const auto& c : cases) {
        ScratchDir dir;
        dir.write("GAME.DAT", makeRiff(100, 108));
        const CliResult result = runCli(
            {.arguments = c.arguments, .input = "y\n", .workDir = dir.path(), .outputPath = "/dev/full"});
        EXPECT_EQ(result.exitCode, 1) << c.name;
        EXPECT_EQ(dir.exists("mus_0.wav"), c.copied) << c.name << ": the run still does all it can";
    }
}

}  // namespace
}  // namespace tunedrg::test
