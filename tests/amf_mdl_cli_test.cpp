// The real AMF and MDL files through the whole program: embedded at odd offsets in
// filler, found with /ALL and with their own switches, copied byte for byte, and read
// by the players as the originals are.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>

#include "byte_builder.hpp"
#include "second_wave_amf.hpp"
#include "support/cli.hpp"
#include "support/corpus.hpp"
#include "support/tools.hpp"

namespace tunedrg::test {
namespace {

// Embeds three real modules in filler, runs the command line program over the result and checks
// what it reports and what it copies out. The fixture does one /ALL run for the whole suite and
// ties the copies to the modules by offset; its tests then read that shared result, directory and
// list, and leave them unchanged. The player tests compare a copy with its corpus file by asking
// the same tool about both, so no expected titles or counts are written here. The tests of single
// switches and of the large module build their own input and run the program themselves.
struct RealFile {
    const char* name;
    const char* header;     // the report's first line
    const char* extension;  // of the copy
};

const RealFile kRealFiles[] = {
    {"libxmp-testdata__format_dsmi_pan.amf", "Найден AMF", ".amf"},
    {"libxmp-testdata__PERIOD.MDL", "Найден MDL", ".mdl"},
    {"libxmp-testdata__m__Avoid.amf", "Найден AMF", ".amf"},
};

std::string corpusPath(const std::string& name) { return std::string(TUNEDRG_CORPUS_DIR) + "/" + name; }

// The file pointer points into kRealFiles, which outlives every Placed. An empty copy means that
// no report named this offset, so tests assert on it before they use the name.
struct Placed {
    const RealFile* file;
    std::int64_t offset;
    std::string copy;  // its name, once written
};

// The files behind odd runs of filler, and a tail of filler.
Bytes embedded(std::vector<Placed>& placed) {
    Bytes data;
    std::size_t gap = 1001;
    for (const RealFile& file : kRealFiles) {
        // The gap also seeds the filler, cut to its low byte: gaps of 1001, 9199 and 17397 give
        // 233, 239 and 245, so the runs differ.
        data = concat({data, filler(gap, static_cast<std::uint8_t>(gap))});
        // The offset is the size reached so far, so it must be taken after the filler is added and
        // before the module is.
        placed.push_back({&file, static_cast<std::int64_t>(data.size()), ""});
        data = concat({data, corpusFile(file.name)});
        // An even step keeps each gap odd.
        gap += 2 * 4099;
    }
    // With bytes behind the last module too, a copy that simply ran to the end of the file would
    // not equal its original.
    return concat({data, filler(333)});
}

// Each report's offset and the copy it names.
std::map<std::int64_t, std::string> copiesByOffset(const std::string& output) {
    const std::string offsetLabel = "Смещение от начала файла: ";
    const std::string copyLabel = "Пишем в файл: ";
    std::map<std::int64_t, std::string> copies;
    for (std::size_t at = output.find(offsetLabel); at != std::string::npos;
         at = output.find(offsetLabel, at + 1)) {
        // The copy's line is searched from the offset's label onwards, so this relies on a report
        // giving its offset before the copy's name.
        const std::size_t copy = output.find(copyLabel, at);
        if (copy == std::string::npos) break;
        const std::size_t name = copy + copyLabel.size();
        // stoll stops at the first character that is no digit, so the text behind the number does
        // no harm. Two reports of one offset leave one entry, the later one.
        copies[std::stoll(output.substr(at + offsetLabel.size()))] =
            output.substr(name, output.find('\n', name) - name);
    }
    return copies;
}

// The value behind a label that begins a line, up to the line's end. The newline put before the
// label keeps it from matching in mid-line, so a label on the very first line of the text is not
// found. A missing label gives an empty string.
std::string infoLine(const std::string& info, const std::string& label) {
    const std::size_t at = info.find("\n" + label);
    if (at == std::string::npos) return "";
    const std::size_t value = at + 1 + label.size();
    return info.substr(value, info.find('\n', value) - value);
}

class AmfMdlCli : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = std::make_unique<ScratchDir>();
        dir_->write("GAME.DAT", embedded(placed_));
        result_ = runCli({.arguments = {"GAME.DAT", "/ALL"}, .input = "a\n", .workDir = dir_->path()});
        const auto copies = copiesByOffset(result_.output);
        // Runs after embedded() has filled placed_ and the program has ended. A module without a
        // report at its exact offset keeps an empty name.
        for (Placed& p : placed_)
            if (copies.contains(p.offset)) p.copy = copies.at(p.offset);
    }
    static void TearDownTestSuite() { dir_.reset(); }

    static std::unique_ptr<ScratchDir> dir_;
    static std::vector<Placed> placed_;
    static CliResult result_;
};

std::unique_ptr<ScratchDir> AmfMdlCli::dir_;
std::vector<Placed> AmfMdlCli::placed_;
CliResult AmfMdlCli::result_;

TEST_F(AmfMdlCli, AllFindsEachAtItsOffsetAndCopiesItByteForByte) {
    EXPECT_EQ(result_.exitCode, 0);
    // The count bars reports at further offsets, such as a chance find in the filler; the loop
    // below ties each expected offset to its copy.
    EXPECT_EQ(copiesByOffset(result_.output).size(), std::size(kRealFiles)) << result_.output;
    for (const Placed& p : placed_) {
        SCOPED_TRACE(p.file->name);
        ASSERT_FALSE(p.copy.empty()) << result_.output;
        EXPECT_TRUE(p.copy.ends_with(p.file->extension)) << p.copy;
        EXPECT_EQ(dir_->read(p.copy), corpusFile(p.file->name));
        EXPECT_NE(result_.output.find(std::string("\n") + p.file->header + "\n"), std::string::npos);
    }
}

TEST_F(AmfMdlCli, TheirOwnSwitchesFindThemAndNoOtherSwitchDoes) {
    ScratchDir dir;
    std::vector<Placed> placed;
    dir.write("GAME.DAT", embedded(placed));
    const struct {
        std::vector<std::string> switches;
        // The finds expected over all three modules: two AMF and one MDL, so both switches
        // together give 3. The mixed spelling, /amf beside /AMF, also checks that case does not
        // matter.
        std::size_t finds;
    } cases[] = {{{"/amf"}, 2}, {{"/MDL"}, 1}, {{"/AMF", "/mdl"}, 3}, {{}, 0}, {{"/XM", "/IT", "/FAR"}, 0}};
    for (const auto& c : cases) {
        std::vector<std::string> arguments = {"GAME.DAT", "/N"};
        arguments.insert(arguments.end(), c.switches.begin(), c.switches.end());
        const CliResult result = runCli({.arguments = arguments, .workDir = dir.path()});
        std::size_t finds = 0;
        // The bare first word of the report's headline, at a line's start, counts finds of
        // whatever format.
        for (std::size_t at = result.output.find("\nНайден"); at != std::string::npos;
             at = result.output.find("\nНайден", at + 1))
            ++finds;
        EXPECT_EQ(finds, c.finds) << result.output;
    }
}

TEST_F(AmfMdlCli, OpenmptReadsTheCopiesAsTheOriginals) {
    const auto openmpt = findTool("openmpt123");
    if (!openmpt)
        GTEST_SKIP() << "openmpt123 is not installed: skipped the player check of the AMF and MDL copies";
    for (const Placed& p : placed_) {
        SCOPED_TRACE(p.file->name);
        ASSERT_FALSE(p.copy.empty());
        const ToolResult copy = runTool(*openmpt, {"--info", (dir_->path() / p.copy).string()});
        const ToolResult original = runTool(*openmpt, {"--info", corpusPath(p.file->name)});
        EXPECT_EQ(copy.exitCode, 0) << copy.errors;
        // A label missing from both outputs would compare equal as two empty strings, so the type
        // must be there first.
        EXPECT_NE(infoLine(copy.output, "Type......."), "");
        for (const char* label : {"Type.......", "Title......", "Channels...", "Patterns...", "Samples...."})
            EXPECT_EQ(infoLine(copy.output, label), infoLine(original.output, label)) << label;
    }
}

TEST_F(AmfMdlCli, XmpReadsTheCopiesAsTheOriginals) {
    const auto xmp = findTool("xmp");
    if (!xmp) GTEST_SKIP() << "xmp is not installed: skipped the loading check of the AMF and MDL copies";
    for (const Placed& p : placed_) {
        SCOPED_TRACE(p.file->name);
        ASSERT_FALSE(p.copy.empty());
        const ToolResult copy = runTool(*xmp, {"--load-only", (dir_->path() / p.copy).string()});
        const ToolResult original = runTool(*xmp, {"--load-only", corpusPath(p.file->name)});
        // Both output streams are joined, so the labels are found whichever one the tool writes
        // them to.
        const std::string copySaid = copy.output + copy.errors;
        const std::string originalSaid = original.output + original.errors;
        EXPECT_NE(infoLine(copySaid, "Module type  : "), "") << copySaid;
        for (const char* label :
             {"Module name  : ", "Module type  : ", "Patterns     : ", "Instruments  : ", "Channels     : "})
            EXPECT_EQ(infoLine(copySaid, label), infoLine(originalSaid, label)) << label;
    }
}

// A module whose tracks reach far beyond what the scan's window holds around the find
// (20,000 tracks of 64 events, 3.9 MB) is found whole: its walk reads them a stretch
// at a time, well within what any walk may spend.
TEST(AmfCli, AModuleWithTracksFarBeyondTheWindowIsFoundWhole) {
    const Bytes module =
        makeDsmiAmf({.version = 14, .channels = 1, .extraEmptyTracks = 20000, .extraTrackEvents = 64});
    // Guards the premise: the built module must exceed 3,145,728 bytes, or the test would no
    // longer show what it is meant to.
    ASSERT_GT(module.size(), 3u << 20);
    ScratchDir dir;
    dir.write("GAME.DAT", concat({filler(4097), module, filler(11)}));
    const CliResult result = runCli({.arguments = {"GAME.DAT", "/AMF", "/N"}, .workDir = dir.path()});
    EXPECT_EQ(result.exitCode, 0);
    // The space behind the number ends it, so a longer number with the same leading digits does
    // not match. The 11 filler bytes behind the module make a size measured to the end of the file
    // differ from the module's own.
    EXPECT_NE(result.output.find("Размер: " + std::to_string(module.size()) + " "), std::string::npos)
        << result.output;
    EXPECT_NE(result.output.find("Смещение от начала файла: 4097 "), std::string::npos) << result.output;
}

}  // namespace
}  // namespace tunedrg::test
