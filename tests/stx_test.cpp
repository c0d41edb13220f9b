// STX: the largest end of what the parapointers point to, for both converter versions
// and both tracker names, at odd offsets; foreign bytes behind the last sample, cut
// files, header checks, the pattern walk and the rows that a file of headers shares,
// how the table's STM recognizer leaves the STX's own pattern to be judged, and what
// players read from constructed modules.
#include <gtest/gtest.h>

#include "formats/trackers/scream_tracker.hpp"
#include "formats/trackers/stx.hpp"
#include "platform/byte_source.hpp"
#include "second_wave_stx.hpp"
#include "support/cli.hpp"
#include "support/recognize.hpp"
#include "support/scan_cases.hpp"
#include "support/tools.hpp"

namespace tunedrg::test {
namespace {

Bytes patched(Bytes module, std::size_t offset, std::initializer_list<std::uint8_t> bytes) {
    for (const std::uint8_t byte : bytes) module.at(offset++) = byte;
    return module;
}

// The verdict at the pattern the tracker name gives: "Scream!" at 21, "BMOD2STM" at 20.
Verdict recognizeModuleAt(const Bytes& file, std::int64_t start) {
    if (file.size() > static_cast<std::size_t>(start) + 20 &&
        file[static_cast<std::size_t>(start) + 20] == 'B')
        return recognizeInMemory(recognizeStxByBmodTag, file, start + 20);
    return recognizeInMemory(recognizeStxByScreamTag, file, start + 21);
}

TEST(Stx, FoundWholeAtAnOddOffsetWithForeignBytesBehind) {
    const struct {
        const char* name;
        StxLayout layout;
    } cases[] = {
        {"first version: length words in front of the patterns", {}},
        {"second version: rows only", {.lengthWords = false}},
        {"the other tracker name", {.tracker = "BMOD2STM"}},
        {"3 patterns, 3 samples, the last one empty", {.patterns = 3, .sampleLengths = {100, 7, 0}}},
        {"a pattern behind the sample data ends the module",
         {.patterns = 2, .lastPatternBehindSamples = true}},
        {"first version, the pattern behind the samples",
         {.lengthWords = true, .lastPatternBehindSamples = true}},
        {"second version, the pattern behind the samples",
         {.lengthWords = false, .lastPatternBehindSamples = true}},
        {"a size of 1Ah at 28: the second version", {.lengthWords = false, .firstPatternSize = 0x1A}},
        {"no samples: the last pattern ends it", {.patterns = 2, .sampleLengths = {}}},
        {"no patterns", {.patterns = 0}},
    };
    // Bytes of an unrelated resource right behind the last structure, as behind the
    // one real STX file known.
    const Bytes foreign = concat({ascii("FCFCUFF100"), Bytes(300, 0x00), filler(100)});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes module = makeStx(c.layout);
        const Verdict verdict = recognizeModuleAt(concat({filler(1001), module, foreign}), 1001);
        ASSERT_TRUE(verdict.isFound());
        EXPECT_EQ(verdict.find().start, 1001);
        EXPECT_EQ(verdict.find().size, sizeOf(module));
        EXPECT_EQ(verdict.find().shortName, "stx");
        EXPECT_EQ(verdict.find().extension, ".stx");
        const std::int64_t patternAt = 1001 + (c.layout.tracker == "BMOD2STM" ? 20 : 21);
        EXPECT_EQ(verdict.advance(), 1001 + sizeOf(module) - patternAt);
        std::string title(c.layout.title);
        title.resize(20, '\0');
        EXPECT_EQ(std::string(verdict.find().title->bytes().begin(), verdict.find().title->bytes().end()),
                  title);
    }
    for (const StxLayout& layout :
         {StxLayout{}, StxLayout{.lengthWords = false, .lastPatternBehindSamples = true}}) {
        const Bytes module = makeStx(layout);
        for (std::size_t length = 28; length < module.size(); ++length) {
            const Bytes cut(module.begin(), module.begin() + static_cast<std::ptrdiff_t>(length));
            ASSERT_FALSE(recognizeModuleAt(cut, 0).isFound()) << "cut to " << length;
        }
    }
}

TEST(Stx, HeaderChecks) {
    const Bytes module = makeStx({.patterns = 1, .sampleLengths = {64}});
    const struct {
        const char* name;
        std::size_t offset;
        std::initializer_list<std::uint8_t> bytes;
        bool found;
    } cases[] = {
        {"no '!' in front of Scream!", 20, {'?'}, false},
        {"no SCRM at 60", 60, {'S', 'C', 'R', 'S'}, false},
        {"an S3M's SCRM at 44 instead", 44, {'S', 'C', 'R', 'M'}, false},
        {"pattern size 63", 28, {63, 0}, false},
        {"pattern size 0x841", 28, {0x41, 0x08}, false},
        {"pattern size 0x840, the second version then", 28, {0x40, 0x08}, true},
        {"a word at 30 that is not 0", 30, {1, 0}, false},
        {"a double word at 38 that is not 0", 38, {0, 0, 1, 0}, false},
        {"global volume 65", 42, {65}, false},
        {"global volume 58h", 42, {0x58}, true},
        {"the double word at 44 not 1", 44, {2, 0, 0, 0}, false},
        {"65 patterns", 48, {65, 0}, false},
        {"97 samples", 50, {97, 0}, false},
        {"82h orders", 52, {0x82, 0}, false},
        {"101h orders", 52, {0x01, 0x01}, false},  // their table runs past the end
        {"a pattern pointer past the end", 64, {0xFF, 0x0F}, false},
        {"a sample pointer past the end", 80, {0xFF, 0x0F}, false},
        {"a sample's data past the end", 0, {}, false},
    };
    for (const auto& c : cases) {
        Bytes changed = patched(module, c.offset, c.bytes);
        if (c.bytes.size() == 0) {  // the data paragraph's top byte of the first sample header
            const std::size_t header = std::size_t{le16(&module[80])} * 16;
            changed[header + 13] = 0x10;
        }
        EXPECT_EQ(recognizeModuleAt(changed, 0).isFound(), c.found) << c.name;
    }
    // 101h orders are allowed where their table fits.
    const Bytes longOrders = concat({patched(module, 52, {0x01, 0x01}), Bytes(0x101 * 5, 0)});
    const Verdict verdict = recognizeModuleAt(longOrders, 0);
    ASSERT_TRUE(verdict.isFound());
    EXPECT_EQ(verdict.find().size, std::int64_t{le16(&module[36])} * 16 + 32 + 0x101 * 5);
}

TEST(Stx, PatternsAreSixtyFourRowsOfAtMostThirtyTwoEntries) {
    Bytes rows;
    for (int row = 0; row < 64; ++row) {
        rows.insert(rows.end(), 32, 0x01);
        rows.push_back(0);
    }
    EXPECT_EQ(stxPatternLength(rows), 64 * 33);
    rows.insert(rows.begin(), 0x01);
    EXPECT_EQ(stxPatternLength(rows), kStxRowTooLong);
    // Every flag's payload counts: 2 + 1 + 2 bytes.
    Bytes full;
    for (int row = 0; row < 64; ++row) full.insert(full.end(), {0xE0, 1, 2, 3, 4, 5, 0});
    EXPECT_EQ(stxPatternLength(full), 64 * 7);
    full.pop_back();
    EXPECT_EQ(stxPatternLength(full), kStxBytesEnd);

    // A pattern whose rows run on past the end of the file, or hold a row too long,
    // rejects the module.
    const Bytes module = makeStx({.lengthWords = false, .lastPatternBehindSamples = true});
    Bytes cutRows(module.begin(), module.end() - 1);
    EXPECT_FALSE(recognizeModuleAt(cutRows, 0).isFound());
    Bytes longRow = concat({Bytes(module.begin(), module.end() - 64), Bytes(40, 0x01), Bytes(64, 0)});
    EXPECT_FALSE(recognizeModuleAt(longRow, 0).isFound());
}

TEST(Stx, WalksOfHeadersThatShareRowsReadEachRowOnce) {
    // Headers 64 bytes apart whose tables lie at one place behind them; the pointers
    // count from each header's start, so the same 64 pattern pointers lead each header
    // 64 bytes further into one region of rows than the header before. A row of too
    // many entries in the region rejects the headers whose patterns reach it.
    constexpr int kHeaders = 100;
    const Bytes one = makeStx({.lengthWords = false, .patterns = 1, .sampleLengths = {}});
    const std::size_t tables = 64 * kHeaders;
    const std::size_t region = tables + 1024;
    ByteBuilder b;
    for (int h = 0; h < kHeaders; ++h) {
        const std::size_t start = 64 * static_cast<std::size_t>(h);
        const auto paragraph = [&](std::size_t at) { return static_cast<std::uint16_t>((at - start) / 16); };
        b.at(start).bytes(Bytes(one.begin(), one.begin() + 64));
        b.at(start + 28).le16(0x1A).at(start + 32).le16(paragraph(tables)).le16(paragraph(tables + 256));
        b.le16(paragraph(tables + 512)).at(start + 48).le16(64).le16(0).le16(1);
    }
    b.at(tables);
    for (int p = 0; p < 64; ++p)
        b.le16(static_cast<std::uint16_t>((region - tables) / 16 + 64 * kHeaders / 16 + 2 * p));
    b.at(region);
    const std::size_t rowsEnd = region + 64 * kHeaders + 32 * 64 + 64 * 5 + 64;
    while (b.cursor() < rowsEnd) b.u8(0x81).u8(1).u8(2).u8(0x01).u8(0);
    b.at(region + 6000).fill(40, 0x01);
    const Bytes file = b.build();

    MemoryByteSource source(file);
    StxMemory shared;
    int found = 0;
    int rejected = 0;
    for (int h = 0; h < kHeaders; ++h) {
        const std::int64_t find = 64 * h + 21;
        FieldReader reader(source, find, source.size());
        const Verdict remembered = recognizeStxByScreamTag(reader, shared);
        const Verdict plain = recognizeInMemory(recognizeStxByScreamTag, file, find);
        ASSERT_EQ(remembered.kind(), plain.kind()) << "header " << h;
        EXPECT_EQ(remembered.advance(), plain.advance()) << "header " << h;
        if (plain.isFound()) {
            EXPECT_EQ(remembered.find().size, plain.find().size) << "header " << h;
            ++found;
        } else {
            ++rejected;
        }
    }
    EXPECT_GT(found, 0);
    EXPECT_GT(rejected, 0);
    // 100 headers × 64 patterns × 64 rows, 409,600 rows walked: the region's rows are
    // read about once, besides the first row of every pattern, which starts inside a row.
    EXPECT_LT(shared.rowsRead, 2 * (rowsEnd - region) / 5 + 64u * kHeaders);
}

TEST(Stx, TheTableStmRecognizerPassesOnToTheStxPattern) {
    // "!Scream!" at 20 is the table's STM pattern. Where byte 28 is no 1Ah, the STM
    // recognizer rejects it with an advance of one byte, so the scan meets the STX's
    // "Scream!" at 21 next.
    const Bytes module = makeStx();
    ASSERT_NE(module[28], 0x1A);
    const Verdict stm = recognizeInMemory(recognizeStm, module, 20);
    EXPECT_FALSE(stm.isFound());
    EXPECT_EQ(stm.advance(), 1);
    EXPECT_TRUE(recognizeInMemory(recognizeStxByScreamTag, module, 21).isFound());
    // An STM is no STX: no "SCRM" at 60.
    Bytes noScrm = module;
    noScrm[60] = 0;
    EXPECT_FALSE(recognizeInMemory(recognizeStxByScreamTag, noScrm, 21).isFound());
}

struct Played {
    const char* name;
    StxLayout layout;
    const char* patterns;
    const char* samples;
};
const Played kPlayed[] = {
    {"first version", {.patterns = 2, .sampleLengths = {64, 100}}, "2", "2"},
    {"second version", {.lengthWords = false, .patterns = 3, .sampleLengths = {64}}, "3", "1"},
};

TEST(Stx, OpenmptReadsTheConstructedModules) {
    const auto openmpt = findTool("openmpt123");
    if (!openmpt) GTEST_SKIP() << "openmpt123 is not installed: skipped the player check of the STX fixtures";
    ScratchDir dir;
    for (const Played& played : kPlayed) {
        dir.write("fixture.stx", makeStx(played.layout));
        auto info = openmptInfo(*openmpt, dir.path() / "fixture.stx");
        EXPECT_EQ(info["Type"].substr(0, 3), "stx") << played.name;
        EXPECT_EQ(info["Title"], "tunedrg stx") << played.name;
        EXPECT_EQ(info["Channels"], "4") << played.name;
        EXPECT_EQ(info["Patterns"], played.patterns) << played.name;
        EXPECT_EQ(info["Samples"], played.samples) << played.name;
    }
}

TEST(Stx, XmpLoadsTheConstructedModules) {
    const auto xmp = findTool("xmp");
    if (!xmp) GTEST_SKIP() << "xmp is not installed: skipped the loading check of the STX fixtures";
    ScratchDir dir;
    for (const Played& played : kPlayed) {
        dir.write("fixture.stx", makeStx(played.layout));
        const ToolResult loaded = runTool(*xmp, {"--load-only", (dir.path() / "fixture.stx").string()});
        EXPECT_EQ(loaded.exitCode, 0) << played.name << loaded.output << loaded.errors;
    }
}

}  // namespace
}  // namespace tunedrg::test
