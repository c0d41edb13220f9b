// MT2: exact sizes at odd offsets with foreign bytes behind, the version fix-ups of
// the walk, cut files, the fields that reject a find, nested headers in one long run,
// and what a player reads from the copies.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "formats/trackers/mt2.hpp"
#include "second_wave_ams.hpp"
#include "second_wave_mt2.hpp"
#include "support/cli.hpp"
#include "support/json.hpp"
#include "support/listed_finds.hpp"
#include "support/player_fields.hpp"
#include "support/recognize.hpp"
#include "support/recognizer_scan.hpp"
#include "support/tools.hpp"

namespace tunedrg::test {
namespace {

std::string text(std::span<const std::uint8_t> bytes) { return {bytes.begin(), bytes.end()}; }

std::string padded(std::string_view title) {
    std::string all(title);
    all.resize(64, '\0');
    return all;
}

Bytes patched(Bytes module, std::size_t offset, std::initializer_list<std::uint8_t> bytes) {
    for (const std::uint8_t byte : bytes) module.at(offset++) = byte;
    return module;
}

// The 255 instrument and 256 sample slots of a module with one instrument of one
// sample of 32 bytes, from version 2.02 on, and their sample group and data.
constexpr std::size_t kSlotsAndData = 36 + 428 + 4 + 254 * 36 + 36 + 26 + 255 * 36 + 8 + 32;

TEST(Mt2, FoundWholeAtAnOddOffset) {
    const struct {
        const char* name;
        Mt2Layout layout;
    } cases[] = {
        {"version 2.50, one empty pattern", {}},
        {"patterns padded to even length", {.title = "odd", .patternSizes = {3, 0, 8, 1}}},
        {"drums: 274 bytes whatever their size says, drum patterns of 32 bytes a row",
         {.title = "drums", .drums = true, .drumPatternRows = {64, 1, 0}}},
        {"automation from 2.03: double-word heads, 260 bytes a flag bit",
         {.version = 0x0203,
          .title = "automated",
          .patternSizes = {4, 4},
          .flags = 0x02,
          .envelopeFlags = 0x05}},
        {"automation before 2.03: word heads",
         {.version = 0x0200, .title = "old automation", .flags = 0x02, .envelopeFlags = 0x01}},
        {"automation with drum and master envelopes and VST slots",
         {.title = "everything",
          .drums = true,
          .drumPatternRows = {2},
          .flags = 0x1A,
          .vstSlots = 3,
          .envelopeFlags = 0x80000001}},
        {"VST slots before 2.50 add no envelopes",
         {.version = 0x0240, .title = "old vst", .flags = 0x02, .vstSlots = 5}},
        {"version 2.01: no 4 more bytes an instrument; the short length 32 of a long record",
         {.version = 0x0201, .title = "short", .instruments = {{.samples = 2, .shortLength = true}}}},
        {"three instruments, samples external and empty",
         {.title = "samples",
          .instruments = {{.samples = 3}, {.samples = 0}, {}},
          .samples = {{.length = 100}, {.length = 0}, {.length = 8, .external = true}, {.length = 7}}}},
        {"no instruments, no samples", {.title = "", .instruments = {}, .samples = {}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes module = makeMt2(c.layout);
        const Bytes file = concat({filler(1001), module, filler(333, 5)});
        const Verdict verdict = recognizeInMemory(recognizeMt2, file, 1001);
        ASSERT_TRUE(verdict.isFound());
        const Find& find = verdict.find();
        EXPECT_EQ(find.start, 1001);
        EXPECT_EQ(find.size, static_cast<std::int64_t>(module.size()));
        EXPECT_EQ(verdict.advance(), find.size);
        EXPECT_EQ(find.shortName, "mt2");
        EXPECT_EQ(find.extension, ".mt2");
        ASSERT_TRUE(find.title);
        EXPECT_EQ(text(find.title->bytes()), padded(c.layout.title));
    }
    // The layout's own arithmetic: header 126, orders 256, drums size 2, extra length
    // 4, the pattern's rows and size 6, then the slots, the group and the data.
    EXPECT_EQ(makeMt2().size(), 126u + 256 + 2 + 4 + 6 + kSlotsAndData);
}

TEST(Mt2, EveryCutIsRejected) {
    const Bytes module = makeMt2({.drums = true,
                                  .drumPatternRows = {1},
                                  .flags = 0x02,
                                  .envelopeFlags = 1,
                                  .samples = {{.length = 5}, {.length = 4, .external = true}}});
    for (std::size_t length = 4; length < module.size(); length += length < 1000 ? 1 : 7) {
        const Bytes cut(module.begin(), module.begin() + static_cast<std::ptrdiff_t>(length));
        ASSERT_FALSE(recognizeInMemory(recognizeMt2, cut, 0).isFound()) << "cut to " << length;
    }
    const Bytes lastByteShort(module.begin(), module.end() - 1);
    EXPECT_FALSE(recognizeInMemory(recognizeMt2, lastByteShort, 0).isFound());
}

TEST(Mt2, FieldsThatRejectTheFind) {
    const Bytes module = makeMt2();
    constexpr std::size_t kFirstSampleSlot = 126 + 256 + 2 + 4 + 6 + 36 + 428 + 4 + 254 * 36;
    const struct {
        const char* name;
        std::size_t offset;
        std::initializer_list<std::uint8_t> bytes;
    } cases[] = {
        {"version 1.ff", 8, {0xFF, 0x01}},
        {"version 3.00", 8, {0x00, 0x03}},
        {"257 orders", 106, {0x01, 0x01}},
        {"no channels", 112, {0, 0}},
        {"65 channels", 112, {65, 0}},
        {"256 instruments", 122, {0, 1}},
        {"257 samples", 124, {1, 1}},
        {"a pattern beyond the end", 126 + 256 + 2 + 4 + 2, {0, 0, 0, 1}},
        {"a sample slot too short for its header", kFirstSampleSlot + 32, {25, 0}},
        {"a sample's data beyond the end", kFirstSampleSlot + 36, {0, 0, 1}},
    };
    for (const auto& c : cases)
        EXPECT_FALSE(recognizeInMemory(recognizeMt2, patched(module, c.offset, c.bytes), 0).isFound())
            << c.name;

    // Two VST2 sub-chunks give two counts of envelopes.
    ByteBuilder twice(makeMt2({.flags = 0x02, .vstSlots = 0}));
    const std::size_t msg = 126 + 256 + 2 + 4;
    ASSERT_EQ(text(std::span(twice.build()).subspan(msg, 3)), "MSG");
    twice.at(msg).bytes("VST2");
    EXPECT_FALSE(recognizeInMemory(recognizeMt2, twice.build(), 0).isFound());
    // A sample slot beyond the sample count holds a header but no data is read for it.
    ByteBuilder beyondCount(makeMt2({.samples = {{.length = 6}, {.length = 9}}}));
    beyondCount.at(124).le16(1);
    const Bytes oneSample = beyondCount.build();
    const Verdict verdict = recognizeInMemory(recognizeMt2, oneSample, 0);
    ASSERT_TRUE(verdict.isFound());
    EXPECT_EQ(verdict.find().size, static_cast<std::int64_t>(oneSample.size() - 9));
}

TEST(Mt2, NestedHeadersInOneLongRunWalkItOnce) {
    // A header owing 20,000 patterns of 394 bytes, one short of them stored, each
    // holding another such header whose patterns start at the next one of the outer
    // run: every walk runs past the end of the file along the rest of that run, which
    // the memory walks about once.
    constexpr int kPatterns = 20'000;
    constexpr std::size_t kPatternSize = 394;  // the inner header's patterns start 388 bytes behind it
    const auto header = [](ByteBuilder& b, std::size_t at) {
        b.at(at).bytes("MT20").le32(0).le16(0x0250);
        b.at(at + 106).le16(1).le16(0).le16(kPatterns).le16(4);
        b.at(at + 122).le16(0).le16(0);
        b.at(at + 382).le16(0).le32(0);  // no drums, no extra data
    };
    ByteBuilder b;
    header(b, 0);
    for (int i = 0; i < kPatterns - 1; ++i) {
        const std::size_t pattern = b.size();
        b.at(pattern).le16(64).le32(kPatternSize - 6);
        header(b, pattern + 6);
    }
    const Bytes file = b.build();
    ASSERT_EQ(file.size(), 388 + (kPatterns - 1) * kPatternSize);
    const RecognizerScan scan = scanWithRecognizer(recognizeMt2, file, "MT20");
    EXPECT_TRUE(scan.finds.empty());
    EXPECT_EQ(scan.calls, static_cast<std::uint64_t>(kPatterns));
    EXPECT_LT(scan.accesses, kPatterns * 60u);
}

TEST(Mt2, HeadersNestedInTheSubChunksOfOneExtraDataWalkThemOnce) {
    // A header with automation from version 2.50 on, whose extra data is 20,000
    // sub-chunks of 396 bytes, each holding another such header whose extra data is the
    // rest of the outer one: every walk looks for a VST2 sub-chunk along the rest of the
    // chain, then runs past the end of the file. With the memory the chain is walked
    // about once; a VST2 sub-chunk in it, and a second one, are still found.
    constexpr int kChunks = 20'000;
    constexpr std::size_t kChunk = 396;  // the inner header's extra data starts behind it
    const auto header = [](ByteBuilder& b, std::size_t at, std::size_t extraLength) {
        b.at(at).bytes("MT20").le32(0).le16(0x0250);
        b.at(at + 106).le16(1).le16(0).le16(0).le16(4).le16(882).u8(6).u8(4).le32(0x02).le16(0).le16(0);
        b.at(at + 382).le16(0).le32(static_cast<std::uint32_t>(extraLength));
    };
    const std::size_t extra = 388;
    const std::size_t end = extra + kChunks * kChunk;
    ByteBuilder b;
    header(b, 0, end - extra);
    for (int i = 0; i < kChunks; ++i) {
        const std::size_t chunk = extra + i * kChunk;
        b.at(chunk).bytes("TRKS").le32(kChunk - 8);
        header(b, chunk + 8, end - (chunk + kChunk));
    }
    const Bytes file = b.build();
    ASSERT_EQ(file.size(), end);
    const RecognizerScan scan = scanWithRecognizer(recognizeMt2, file, "MT20");
    EXPECT_TRUE(scan.finds.empty());
    EXPECT_EQ(scan.calls, static_cast<std::uint64_t>(kChunks + 1));
    EXPECT_LT(scan.accesses, (kChunks + 1) * 60u);

    // With the 511 empty slots behind the extra data every header is a module, unless
    // its extra data holds two VST2 sub-chunks. Judged through one memory, as with a
    // fresh memory each: the headers in front of the two are rejected, those behind
    // the first found.
    ByteBuilder withVst(file);
    withVst.resize(end + 255 * 36 + 256 * 36);
    withVst.at(extra + (kChunks - 300) * kChunk).bytes("VST2");
    withVst.at(extra + (kChunks - 200) * kChunk).bytes("VST2");
    const Bytes vstFile = withVst.build();
    MemoryByteSource source(vstFile);
    Mt2Memory memory;
    int found = 0, rejected = 0;
    for (int i = 0; i < kChunks; i += 37) {
        const std::int64_t find = i == 0 ? 0 : static_cast<std::int64_t>(extra + (i - 1) * kChunk + 8);
        FieldReader reader(source, find, source.size());
        const Verdict remembered = recognizeMt2(reader, memory);
        const Verdict alone = recognizeInMemory(recognizeMt2, vstFile, find);
        ASSERT_EQ(remembered.kind(), alone.kind()) << i;
        ASSERT_EQ(remembered.advance(), alone.advance()) << i;
        EXPECT_EQ(remembered.isFound(), i > kChunks - 300) << i;
        (remembered.isFound() ? found : rejected)++;
    }
    EXPECT_GT(found, 0);
    EXPECT_GT(rejected, 0);
}

TEST(Mt2Players, OpenmptReadsTheHeaderFieldsOfTheCopies) {
    const auto openmpt = findTool("openmpt123");
    if (!openmpt) GTEST_SKIP() << "openmpt123 is not installed: skipped the player check of the MT2 copies";
    const struct {
        Mt2Layout layout;
        std::string type;
        int channels, patterns, samples;  // the drums' 8 channels counted
    } cases[] = {
        {{.title = "mad tune", .channels = 6, .patternSizes = {0, 0, 0}, .samples = {{}, {.length = 64}}},
         "mt2 (MadTracker 2.50)",
         6,
         3,
         2},
        {{.version = 0x0203,
          .title = "mad automation",
          .patternSizes = {0, 0},
          .drums = true,
          .drumPatternRows = {4},
          .flags = 0x0A,
          .envelopeFlags = 0x03},
         "mt2 (MadTracker 2.03)",
         12,
         2,
         1},
        {{.version = 0x0201, .title = "mad old", .instruments = {{.shortLength = true}}},
         "mt2 (MadTracker 2.01)",
         4,
         1,
         1},
        {{.title = "mad vst", .flags = 0x12, .vstSlots = 2, .envelopeFlags = 0x01},
         "mt2 (MadTracker 2.50)",
         4,
         1,
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.layout.title);
        const Bytes module = makeMt2(c.layout);
        const Bytes file = concat({filler(77), module, filler(19, 3)});
        const Verdict verdict = recognizeInMemory(recognizeMt2, file, 77);
        ASSERT_TRUE(verdict.isFound());
        const auto begin = file.begin() + verdict.find().start;
        const Bytes copy(begin, begin + verdict.find().size);
        ASSERT_EQ(copy, module);
        ScratchDir dir;
        dir.write("copy.mt2", copy);
        auto info = openmptInfo(*openmpt, dir / "copy.mt2");
        expectOpenmptHeader(info, {c.type, std::string(c.layout.title), c.channels, c.patterns, c.samples});
    }
}

// ---- through the program ------------------------------------------------------------

TEST(AmsMt2Cli, FoundByTheirSwitchesAndAllAtOddOffsetsAndCopiedWhole) {
    // An Extreme's Tracker, a Velvet Studio and a MadTracker 2 module among filler, each
    // at an odd offset, foreign bytes right behind the last.
    const Bytes extreme = makeAmsExtreme({.samples = {{.length = 20, .packed = true, .packedSize = 6}, {}}});
    const Bytes velvet = makeAmsVelvet();
    const Bytes mt2 = makeMt2({.flags = 0x02, .envelopeFlags = 1});
    // The gap in front of a module that puts it at an odd offset behind end.
    const auto oddGap = [](std::size_t end, std::size_t gap) { return (end + gap) % 2 ? gap : gap + 1; };
    const std::size_t extremeAt = 3001;
    const std::size_t velvetAt = extremeAt + extreme.size() + oddGap(extremeAt + extreme.size(), 999);
    const std::size_t mt2At = velvetAt + velvet.size() + oddGap(velvetAt + velvet.size(), 2001);
    const Bytes data = concat({filler(extremeAt), extreme, filler(velvetAt - extremeAt - extreme.size(), 1),
                               velvet, filler(mt2At - velvetAt - velvet.size(), 2), mt2, filler(77, 3)});
    ASSERT_EQ(extremeAt % 2 + velvetAt % 2 + mt2At % 2, 3u);
    ScratchDir dir;
    dir.write("GAME.DAT", data);
    const struct {
        std::vector<std::string> switches;
        std::vector<std::size_t> offsets;
    } cases[] = {
        {{"/ALL"}, {extremeAt, velvetAt, mt2At}},
        {{"/ams"}, {extremeAt, velvetAt}},
        {{"/MT2"}, {mt2At}},
        {{}, {}},  // the default table knows neither
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.switches.empty() ? "no switch" : c.switches[0]);
        ScratchDir out;
        std::vector<std::string> arguments = {(dir / "GAME.DAT").string(), "/Y", "/LIST",
                                              "/O:" + out.path().string()};
        arguments.insert(arguments.end(), c.switches.begin(), c.switches.end());
        const CliResult result = runCli({.arguments = arguments, .workDir = dir.path()});
        EXPECT_EQ(result.exitCode, 0);
        const std::vector<ListedFind> finds = listedFindsOf(result.output);
        ASSERT_EQ(finds.size(), c.offsets.size()) << result.output;
        for (std::size_t i = 0; i < finds.size(); ++i) {
            EXPECT_EQ(finds[i].offset, static_cast<std::int64_t>(c.offsets[i]));
            const auto at = static_cast<std::size_t>(finds[i].offset);
            const Bytes& module = at == mt2At ? mt2 : at == velvetAt ? velvet : extreme;
            EXPECT_EQ(finds[i].size, static_cast<std::int64_t>(module.size()));
            EXPECT_EQ(finds[i].format, at == mt2At ? "mt2" : "ams");
            const std::filesystem::path copy(finds[i].copy);
            EXPECT_EQ(copy.extension(), at == mt2At ? ".mt2" : ".ams");
            EXPECT_TRUE(out.read(copy.filename().string()) == module) << finds[i].copy;
        }
    }
}

}  // namespace
}  // namespace tunedrg::test
