// Real files that hold no music (tests/nonmusic/fetch.sh: executables, libraries, a
// JRE's module image, fonts, images, game data without its sounds): the formats beyond
// the table, each confirmed by its structure, find nothing in them, and with /STRICT
// neither do the table's formats, also in what their compressed streams hold. The set is
// fetched into $TUNEDRG_NONMUSIC_DIR, else build/nonmusic in the source tree.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "run/signature_table.hpp"
#include "support/cli.hpp"
#include "support/json.hpp"

namespace tunedrg::test {
namespace {

namespace fs = std::filesystem;

fs::path nonMusicDir() {
    if (const char* dir = std::getenv("TUNEDRG_NONMUSIC_DIR"); dir != nullptr && *dir != '\0') return dir;
    return fs::path(TUNEDRG_SOURCE_DIR) / "build" / "nonmusic";
}

// The finds of a scan of the whole set with these switches, one line each
// ("format size at offset in path"), and the files the scan read.
struct SetScan {
    std::vector<std::string> finds;
    std::int64_t filesScanned = 0;
};

SetScan scanSet(const fs::path& dir, const std::vector<std::string>& switches) {
    std::vector<std::string> arguments = {"*.*", "/SUB", "/N", "/LIST"};
    arguments.insert(arguments.end(), switches.begin(), switches.end());
    const CliResult result = runCli({.arguments = arguments, .workDir = dir, .timeoutSeconds = 900});
    EXPECT_EQ(result.exitCode, 0) << result.errors;
    SetScan scan;
    std::istringstream lines(result.output);
    for (std::string line; std::getline(lines, line);) {
        std::string error;
        const auto value = parseJson(line, error);
        if (!value) {
            ADD_FAILURE() << error << ": " << line;
            continue;
        }
        if (value->member("type")->text == "totals") {
            scan.filesScanned = value->member("files_scanned")->integer().value_or(0);
            continue;
        }
        scan.finds.push_back(value->member("format")->text + " " + value->member("size")->text + " at " +
                             value->member("offset")->text + " in " + value->member("path")->text);
    }
    return scan;
}

std::string listed(const std::vector<std::string>& finds) {
    std::string text;
    for (std::size_t i = 0; i < finds.size() && i < 20; ++i) text += "\n  " + finds[i];
    if (finds.size() > 20) text += "\n  ...";
    return text;
}

class NonMusicSet : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = nonMusicDir();
        if (!fs::exists(dir_ / "READY"))
            GTEST_SKIP() << "the set of real files without music is not at " << dir_.string()
                         << ": run tests/nonmusic/fetch.sh (needs apt-get) to fetch it";
    }
    fs::path dir_;
};

// Every switch of a format beyond the table: the chance finds those formats must not
// make.
std::vector<std::string> switchesBeyondTheTable() {
    const std::vector<std::string_view> table = {"/STM", "/S3M", "/MOD", "/MTM",
                                                 "/WAV", "/MID", "/VOC", "/ALL"};
    std::vector<std::string> switches;
    for (const std::string_view name : formatSwitchNames()) {
        if (std::find(table.begin(), table.end(), name) == table.end()) switches.emplace_back(name);
    }
    return switches;
}

TEST_F(NonMusicSet, TheFormatsBeyondTheTableFindNothing) {
    const SetScan scan = scanSet(dir_, switchesBeyondTheTable());
    EXPECT_GT(scan.filesScanned, 1000);
    EXPECT_TRUE(scan.finds.empty()) << scan.finds.size() << " chance finds:" << listed(scan.finds);
}

TEST_F(NonMusicSet, EveryFormatWithStrictFindsNothing) {
    const SetScan scan = scanSet(dir_, {"/ALL", "/STRICT"});
    EXPECT_GT(scan.filesScanned, 1000);
    EXPECT_TRUE(scan.finds.empty()) << scan.finds.size() << " chance finds:" << listed(scan.finds);
}

// The compressed streams of the set (gzip documents, zlib data in fonts and images, a
// game's xz-compressed saves of 16-byte records) decode to more data without music.
TEST_F(NonMusicSet, WhatItsCompressedStreamsHoldFindsNothingWithStrict) {
    const SetScan scan = scanSet(dir_, {"/ALL", "/STRICT", "/UNPACK"});
    EXPECT_GT(scan.filesScanned, 1000);
    EXPECT_TRUE(scan.finds.empty()) << scan.finds.size() << " chance finds:" << listed(scan.finds);
}

}  // namespace
}  // namespace tunedrg::test
