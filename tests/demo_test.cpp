// The demo data of the quick start: every embedded file is found and copied exactly,
// and the copies are accepted by real players where those are installed.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "demo_data.hpp"
#include "support/cli.hpp"
#include "support/tools.hpp"

namespace tunedrg::test {
namespace {

const demo::DemoData& demoData() {
    static const demo::DemoData data = demo::buildDemoData();
    return data;
}

std::string copyName(std::size_t index, const demo::DemoPiece& piece) {
    return "mus_" + std::to_string(index) + piece.extension;
}

TEST(DemoData, BuiltFileIsTheOneTheGeneratorDescribes) {
    std::ifstream in(TUNEDRG_DEMO_DATA, std::ios::binary);
    ASSERT_TRUE(in) << "the build did not make " << TUNEDRG_DEMO_DATA;
    const Bytes built(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>{});
    EXPECT_EQ(built, demoData().bytes);
}

// Within a chunk a signature of an earlier slot hides a find of a later slot in front
// of it; in slot order, and apart, every piece is met first by its own pass.
TEST(DemoData, PiecesStandApartInSlotOrder) {
    const std::vector<demo::DemoPiece>& pieces = demoData().pieces;
    ASSERT_FALSE(pieces.empty());
    for (std::size_t i = 1; i < pieces.size(); ++i) {
        SCOPED_TRACE(pieces[i].kind);
        EXPECT_LE(pieces[i - 1].slot, pieces[i].slot);
        EXPECT_LE(pieces[i - 1].offset + pieces[i - 1].bytes.size(), pieces[i].offset);
    }
    EXPECT_LE(pieces.back().offset + pieces.back().bytes.size(), demoData().bytes.size());
}

TEST(DemoData, EveryEmbeddedFileIsFoundAndCopiedExactly) {
    ScratchDir dir;
    const CliResult result =
        runCli({.arguments = {TUNEDRG_DEMO_DATA}, .input = "a\n", .workDir = dir.path()});
    EXPECT_EQ(result.exitCode, 0);

    const std::vector<demo::DemoPiece>& pieces = demoData().pieces;
    std::vector<std::string> expectedNames;
    for (std::size_t i = 0; i < pieces.size(); ++i) expectedNames.push_back(copyName(i, pieces[i]));
    std::sort(expectedNames.begin(), expectedNames.end());
    ASSERT_EQ(dir.list(), expectedNames) << result.output;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        const demo::DemoPiece& piece = pieces[i];
        SCOPED_TRACE(piece.kind + " at " + std::to_string(piece.offset));
        EXPECT_EQ(dir.read(copyName(i, piece)), piece.expectedCopy);
    }
}

// What a real reader of the format must say about a copy for it to count as playable.
struct PlayerCheck {
    std::string tool;
    std::vector<std::string> argumentsBefore;  // the copy's path follows
    std::vector<std::string> argumentsAfter;
    std::string mustSay;  // in its standard output or standard error
    std::string mustNotSay;
};

PlayerCheck playerFor(const demo::DemoPiece& piece) {
    const std::string format = piece.extension.substr(1);
    if (format == "wav" || format == "voc") return {"sox", {}, {"-n", "stat"}, "Samples read", "WARN"};
    if (format == "mid") return {"midicsv", {}, {}, "End_of_file", "Error"};
    return {"openmpt123", {"--info"}, {}, "Type.......: " + format, "error"};
}

TEST(DemoData, CopiesAreAcceptedByRealPlayers) {
    ScratchDir dir;
    const CliResult result =
        runCli({.arguments = {TUNEDRG_DEMO_DATA}, .input = "a\n", .workDir = dir.path()});
    ASSERT_EQ(result.exitCode, 0);

    const std::vector<demo::DemoPiece>& pieces = demoData().pieces;
    std::vector<std::string> missing;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        const demo::DemoPiece& piece = pieces[i];
        const PlayerCheck check = playerFor(piece);
        const auto tool = findTool(check.tool);
        if (!tool) {
            if (std::find(missing.begin(), missing.end(), check.tool) == missing.end())
                missing.push_back(check.tool);
            continue;
        }
        std::vector<std::string> arguments = check.argumentsBefore;
        arguments.push_back((dir / copyName(i, piece)).string());
        arguments.insert(arguments.end(), check.argumentsAfter.begin(), check.argumentsAfter.end());
        // A time limit: midicsv can loop on a damaged track.
        const ToolResult played = runTool(*tool, arguments, 30);
        const std::string said = played.output + played.errors;
        SCOPED_TRACE(piece.kind + ": " + check.tool + "\n" + said);
        EXPECT_EQ(played.exitCode, 0);
        EXPECT_NE(said.find(check.mustSay), std::string::npos);
        EXPECT_EQ(said.find(check.mustNotSay), std::string::npos);
    }
    if (!missing.empty()) {
        std::string names;
        for (const std::string& tool : missing) {
            if (!names.empty()) names += ", ";
            names += tool;
        }
        GTEST_SKIP() << "not installed, so those copies were not played: " << names;
    }
}

}  // namespace
}  // namespace tunedrg::test
