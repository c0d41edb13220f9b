// 669, PTM, ULT and FAR: exact sizes at odd offsets, cut files, the checks that keep
// short signatures out of random data, bounded cost on hostile files, and what
// players read from the copies.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <random>
#include <sstream>

#include "dos_trackers.hpp"
#include "formats/trackers/composer669.hpp"
#include "formats/trackers/far.hpp"
#include "formats/trackers/ptm.hpp"
#include "formats/trackers/ult.hpp"
#include "support/cli.hpp"
#include "support/counting_source.hpp"
#include "support/player_fields.hpp"
#include "support/recognize.hpp"
#include "support/tools.hpp"

namespace tunedrg::test {
namespace {

// Drives the recognizers with modules built in memory, mostly through one table entry per format,
// so that embedding, cutting and cost checks are written once. A test builds a module from a
// layout, surrounds it with filler or changes some bytes, starts the recognizer where a scan would
// have met the pattern, and examines the verdict. PTM and ULT also carry a memory from call to
// call, and their tests hold its answers to plain walks over the same bytes. The closing part cuts
// the found copies out and hands them to external players.
struct Format {
    const char* name;
    // Hides the type of each recognizer's memory: newMemory() gives it as a shared_ptr<void>,
    // which is passed back with the reader on each call.
    AnyRecognizer recognize;
    std::int64_t patternOffset;  // of the pattern in the module
    std::string_view pattern;
    // The most bytes that one call may ask of its source, whatever the file holds.
    std::int64_t maxBytesRead;
    std::string_view header, shortName, extension;
    // The length of the title as the verdict returns it, padding included; expected titles are
    // filled up to it.
    std::size_t titleLength;
};

// One entry serves both markers: "JN" modules go through the same recognizer at the same offset,
// and no test writes this pattern into a file.
const Format k669{"669", recognize669, 0, "if", k669MaxBytesRead, "", "669", ".669", 36};
// The pattern lies inside the header here, so the module starts 44 bytes before the place where a
// scan meets it.
const Format kPtm{"PTM", recognizePtm, 44, "PTMF", kPtmMaxBytesRead, "", "ptm", ".ptm", 28};
// The pattern stops before the version digit, which is byte 14 of the module, so all versions
// share it and the recognizer judges the digit.
const Format kUlt{"ULT", recognizeUlt, 0, "MAS_UTrack_V00", kUltMaxBytesRead, "", "ult", ".ult", 32};
const Format kFar{"FAR", recognizeFar, 0, "FAR\xFE", kFarMaxBytesRead, "", "far", ".far", 40};

std::string text(std::span<const std::uint8_t> bytes) { return {bytes.begin(), bytes.end()}; }

// Titles come back with their padding, so "one" must be compared as three letters and 29 zeros for
// ULT. A title longer than the field would be cut.
std::string padded(std::string_view title, std::size_t length) {
    std::string all(title);
    all.resize(length, '\0');
    return all;
}

// Turns the start of a module into the offset of its pattern, from which recognizers work: a PTM
// module at 1001 is judged from 1045.
Verdict recognizeAt(const Format& format, const Bytes& file, std::int64_t moduleStart) {
    return recognizeInMemory(format.recognize, file, moduleStart + format.patternOffset);
}

// The module embedded at an odd offset is found whole: its exact start and size.
void expectFoundWhole(const Format& format, const Bytes& module, std::string_view title) {
    // Filler on both sides makes a wrong start or size show: with nothing behind the module, a
    // size that merely ran to the end of the file would look right.
    const Bytes file = concat({filler(1001), module, filler(33)});
    const Verdict verdict = recognizeAt(format, file, 1001);
    ASSERT_TRUE(verdict.isFound());
    const Find& find = verdict.find();
    EXPECT_EQ(find.start, 1001);
    EXPECT_EQ(find.size, static_cast<std::int64_t>(module.size()));
    // The advance is counted from the pattern, not from the start of the module. For a PTM module
    // of S bytes it is S - 44, which lands the scan on the first byte behind it.
    EXPECT_EQ(verdict.advance(), find.start + find.size - (1001 + format.patternOffset));
    EXPECT_EQ(find.shortName, format.shortName);
    EXPECT_EQ(find.extension, format.extension);
    EXPECT_FALSE(find.channelLine);
    ASSERT_TRUE(find.title);
    EXPECT_EQ(text(find.title->bytes()), padded(title, format.titleLength));
}

// No length short of the whole module is found.
void expectEveryCutRejected(const Format& format, const Bytes& module) {
    // The shortest cut still holds the whole pattern, 48 bytes for PTM, because a scan would not
    // call the recognizer without it.
    for (std::size_t length = static_cast<std::size_t>(format.patternOffset) + format.pattern.size();
         length < module.size(); ++length) {
        const Bytes cut(module.begin(), module.begin() + static_cast<std::ptrdiff_t>(length));
        ASSERT_FALSE(recognizeAt(format, cut, 0).isFound()) << format.name << " cut to " << length;
    }
}

// Takes the module by value, so the caller's copy stays unchanged for its next case. at() throws
// past the end, so a wrong offset fails the test and never lengthens the module.
Bytes patched(Bytes module, std::size_t offset, std::initializer_list<std::uint8_t> bytes) {
    for (const std::uint8_t byte : bytes) module.at(offset++) = byte;
    return module;
}

// ---- 669 --------------------------------------------------------------------------

TEST(Composer669, FoundWholeAtAnOddOffset) {
    const struct {
        const char* name;
        Composer669Layout layout;
    } cases[] = {
        {"Composer 669", {}},
        {"UNIS 669", {.marker = "JN", .title = "unis", .patterns = 3, .sampleLengths = {32, 100, 7}}},
        {"no samples", {.sampleLengths = {}}},
        {"no patterns: every order FFh", {.patterns = 0}},
        {"128 patterns, 64 samples", {.patterns = 128, .sampleLengths = std::vector<std::uint32_t>(64, 3)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expectFoundWhole(k669, make669(c.layout), c.layout.title);
    }
    const Bytes module = make669();
    // The default module is a header of 497 bytes, one sample record of 25, one pattern of 1536
    // and 32 bytes of sample data, 2090 in all. The sum pins the builder, on which the other sizes
    // rest.
    EXPECT_EQ(module.size(), 497u + 25 + 1536 + 32);
    expectEveryCutRejected(k669, module);
}

TEST(Composer669, HeaderListsHeldToTheirRanges) {
    // With two patterns stored, orders 0 and 1 are valid and 2 is the first that is not. The cases
    // reach three lists of 128 bytes: orders from 113, tempos from 241 and break rows from 369.
    const Bytes module = make669({.patterns = 2});
    const struct {
        const char* name;
        std::size_t offset;
        std::uint8_t value;
        bool found;
    } cases[] = {
        {"64 samples", 110, 64, false},  // the size runs past the file
        {"65 samples", 110, 65, false},
        {"129 patterns", 111, 129, false},
        {"restart 127", 112, 127, true},
        {"restart 128", 112, 128, false},
        {"order of a pattern not stored", 113 + 5, 2, false},
        {"order FEh", 113 + 5, 0xFE, true},
        {"order 80h", 113 + 5, 0x80, false},
        {"tempo 15", 241, 15, true},
        {"tempo 16, even where nothing plays", 241 + 100, 16, false},
        {"tempo 0 where a pattern plays", 241 + 1, 0, false},
        {"tempo 0 where nothing plays", 241 + 100, 0, true},
        {"break row 63", 369 + 100, 63, true},
        {"break row 64, even where nothing plays", 369 + 100, 64, false},
    };
    for (const auto& c : cases) {
        // One byte of a valid module changes per case, so a refusal can only come from that byte.
        // Cases that stay valid show that the limits are not drawn too tight.
        const Bytes changed = patched(module, c.offset, {c.value});
        EXPECT_EQ(recognizeAt(k669, changed, 0).isFound(), c.found) << c.name;
    }
    // The marker before zeros (a text's "if" in a zeroed block) is no module.
    EXPECT_FALSE(recognizeAt(k669, concat({ascii("if"), Bytes(4000, 0)}), 0).isFound());
}

TEST(Composer669, RandomDataWithTheMarkersEverywhereGivesNoFind) {
    // Random bytes with "if" or "JN" written every 64 bytes, then every marker judged.
    std::uint32_t state = 12345;
    // 262,144 bytes with a marker every 64 give 4,096 written markers, besides those that arise by
    // chance.
    Bytes file(1 << 18);
    for (std::uint8_t& byte : file) {
        // A linear congruential generator that wraps at 32 bits: the fixed seed gives the same
        // file on every run. The top byte is taken because the low bits of such a generator repeat
        // after short periods.
        state = state * 1664525u + 1013904223u;
        byte = static_cast<std::uint8_t>(state >> 24);
    }
    for (std::size_t at = 0; at + 2 <= file.size(); at += 64) {
        // Multiples of 128 get "JN" and the places halfway between them "if", so both markers
        // occur equally often.
        file[at] = at % 128 ? 'i' : 'J';
        file[at + 1] = at % 128 ? 'f' : 'N';
    }
    int judged = 0;
    for (std::size_t at = 0; at + 2 <= file.size(); ++at) {
        // Every offset is looked at, not only multiples of 64, so markers that the random bytes
        // form themselves are judged too.
        const bool marker =
            (file[at] == 'i' && file[at + 1] == 'f') || (file[at] == 'J' && file[at + 1] == 'N');
        if (!marker) continue;
        ++judged;
        ASSERT_FALSE(recognizeInMemory(recognize669, file, static_cast<std::int64_t>(at)).isFound()) << at;
    }
    // Proves that the loop judged the written markers; without it, a slip in the marker test would
    // let the test pass unseen.
    EXPECT_GT(judged, 4000);
}

// ---- PTM --------------------------------------------------------------------------

TEST(Ptm, FoundWholeAtAnOddOffset) {
    const struct {
        const char* name;
        PtmLayout layout;
    } cases[] = {
        {"one pattern, one sample", {}},
        {"16-bit: the length counts bytes", {.title = "sixteen", .sixteenBit = true}},
        {"32 channels, 5 patterns, 3 samples",
         {.title = "many", .channels = 32, .patterns = 5, .sampleLengths = {10, 0, 300}}},
        {"the last sample empty: a sample ends the module", {.sampleLengths = {40, 0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expectFoundWhole(kPtm, makePtm(c.layout), c.layout.title);
    }
    expectEveryCutRejected(kPtm, makePtm());
}

TEST(Ptm, TheFarthestEndOfWhatTheHeaderPointsTo) {
    const Bytes module = makePtm({.sampleLengths = {32}});
    const std::size_t size = module.size();
    // A pattern behind the samples ends the module: move pattern 0 to the end.
    Bytes withPatternLast = module;
    // The header names a pattern by its paragraph, the offset divided by 16, low byte first.
    const std::size_t patternAt = std::size_t{le16(&module[352])} * 16;
    const std::size_t patternLength =
        static_cast<std::size_t>(ptmPatternLength(std::span(module).subspan(patternAt)));
    // Rounds up to a multiple of 16, since the header can name no other place: a size of 1000
    // would give 1008. The gap is filled with zeros.
    const std::size_t movedAt = (size + 15) / 16 * 16;
    withPatternLast.resize(movedAt);
    withPatternLast.insert(withPatternLast.end(), module.begin() + static_cast<std::ptrdiff_t>(patternAt),
                           module.begin() + static_cast<std::ptrdiff_t>(patternAt + patternLength));
    // The pointer now names the moved copy. The old rows stay where they were, but nothing refers
    // to them any more.
    withPatternLast[352] = static_cast<std::uint8_t>(movedAt / 16);
    withPatternLast[353] = static_cast<std::uint8_t>(movedAt / 16 >> 8);
    // The filler puts the end of the file 50 bytes behind the module, so the size must come from
    // the moved pattern.
    const Verdict last = recognizeAt(kPtm, concat({withPatternLast, filler(50)}), 0);
    ASSERT_TRUE(last.isFound());
    EXPECT_EQ(last.find().size, static_cast<std::int64_t>(withPatternLast.size()));

    // A sample of another type (AdLib, MIDI) holds no data in the file.
    const Verdict adlib = recognizeAt(kPtm, concat({patched(module, 608, {0x02}), filler(50)}), 0);
    ASSERT_TRUE(adlib.isFound());
    // The module's only sample holds 32 bytes and lies last. Once its type says that it has no
    // data in the file, the module ends 32 bytes earlier.
    EXPECT_EQ(adlib.find().size, static_cast<std::int64_t>(size - 32));
}

TEST(Ptm, HeaderChecksAndRowsThatNoTrackerWrites) {
    const Bytes module = makePtm();
    const struct {
        const char* name;
        std::size_t offset;
        // Values are written low byte first: {1, 1} is 257 orders, and {0xFF, 0x0F} is paragraph
        // 4095, byte 65,520, far behind the end of this module.
        std::initializer_list<std::uint8_t> bytes;
    } cases[] = {
        {"no 1Ah behind the title", 28, {0x00}},
        {"no orders", 32, {0, 0}},
        {"257 orders", 32, {1, 1}},
        {"no samples", 34, {0, 0}},
        {"no patterns", 36, {0, 0}},
        {"129 patterns", 36, {129, 0}},
        {"no channels", 38, {0, 0}},
        {"33 channels", 38, {33, 0}},
        {"a sample's data beyond the end", 608 + 22, {0xFF, 0xFF, 0, 0}},
        {"a pattern beyond the end", 352, {0xFF, 0x0F}},
    };
    for (const auto& c : cases)
        EXPECT_FALSE(recognizeAt(kPtm, patched(module, c.offset, c.bytes), 0).isFound()) << c.name;

    // Rows of 32 entries walk; a row of 33 is no row.
    Bytes rows;
    for (int row = 0; row < 64; ++row) {
        rows.insert(rows.end(), 32, 0x01);
        rows.push_back(0);
    }
    // The entry 01h sets no payload flag and takes one byte, so a row is 32 entries and the
    // closing zero, 33 bytes.
    EXPECT_EQ(ptmPatternLength(rows), 64 * 33);
    // One more byte in front gives the first row 33 entries. The walk must refuse it although the
    // bytes would still divide into 64 rows.
    rows.insert(rows.begin(), 0x01);
    EXPECT_EQ(ptmPatternLength(rows), kPtmRowTooLong);
    // Every flag's payload counts: 1 + 2 + 2 + 1 bytes.
    Bytes full;
    // E0h sets the three payload flags, which bring 2, 2 and 1 bytes. With the entry byte and the
    // closing zero a row takes 7 bytes, 448 for the pattern.
    for (int row = 0; row < 64; ++row) full.insert(full.end(), {0xE0, 1, 2, 3, 4, 5, 0});
    EXPECT_EQ(ptmPatternLength(full), 64 * 7);
    full.pop_back();
    // Only the zero that closes the last row is missing. Running out of bytes is reported apart
    // from a row that is too long, because the first may mean a cut file and the second never
    // does.
    EXPECT_EQ(ptmPatternLength(full), kPtmBytesEnd);
}

TEST(Ptm, PatternsThatShareAnOffsetAreWalkedOnce) {
    // 128 patterns, every one pointing at one pattern of full rows that runs to the end.
    ByteBuilder b(makePtm({.patterns = 1, .sampleLengths = {0}}));
    b.at(36).le16(128);
    // The shared pattern starts at the first paragraph behind the module, the nearest place that
    // the header can name.
    const std::size_t patternAt = (b.size() + 15) / 16 * 16;
    b.at(352);
    for (int i = 0; i < 128; ++i) b.le16(static_cast<std::uint16_t>(patternAt / 16));
    b.at(patternAt);
    for (int row = 0; row < 64; ++row) {
        // Entries of 6 bytes, 32 to a row, make the rows as long as they may be: 193 bytes with
        // the closing zero, 12,352 for the pattern.
        for (int entry = 0; entry < 32; ++entry) b.u8(0xE0).u8(1).u8(2).u8(3).u8(4).u8(5);
        b.u8(0);
    }
    const Bytes file = b.build();
    CountingSource source(file);
    FieldReader reader(source, 44, source.size());
    PtmPatternMemory memory;
    const Verdict verdict = recognizePtm(reader, memory);
    ASSERT_TRUE(verdict.isFound());
    EXPECT_EQ(verdict.find().size, static_cast<std::int64_t>(file.size()));
    // The limit leaves room for a single pattern walk and 881 bytes of other reads. Walking the
    // pattern for each of the 128 pointers would ask for more than 1.5 million bytes.
    EXPECT_LE(source.bytesAsked, 608 + 9 + 256 + 8 + kPtmMaxPatternBytes);
}

// PTM headers of 688 bytes (one sample record) in front of one region of rows, each
// header naming 128 patterns at offsets of its own in the region, partly shared with
// the others and spread over more paragraphs than the pattern memory has rooms. Every
// third header's sample lies beyond the end of the file; the others hold none. ending:
// 'w' the region whole, 'c' cut by the end of the file, 'r' a row of more than 32
// entries inside it.
Bytes ptmHeadersIntoOneRegion(int headers, char ending) {
    // One header with one sample record takes 688 bytes, 43 paragraphs. Being a multiple of 16 it
    // keeps the distance from each header to the region expressible in paragraphs.
    constexpr std::size_t kHeader = 688;
    constexpr std::size_t kParagraphs = 1100;
    ByteBuilder b;
    const std::size_t region = kHeader * static_cast<std::size_t>(headers);
    for (int h = 0; h < headers; ++h) {
        const std::size_t start = kHeader * static_cast<std::size_t>(h);
        b.at(start + 28).u8(0x1A).at(start + 32).le16(1).le16(1).le16(128).le16(1);
        b.at(start + 44).bytes("PTMF").at(start + 352);
        for (std::size_t p = 0; p < 128; ++p) {
            // Within a header the patterns lie 9 paragraphs apart, and each header shifts them by
            // 13. Overlaps follow from this: pattern 0 of header 9 and pattern 13 of header 0 both
            // fall on paragraph 117.
            const std::size_t paragraph = (p * 9 + static_cast<std::size_t>(h) * 13) % kParagraphs;
            // The pointer counts from the header's own start, so different headers name the same
            // bytes of the file by different numbers.
            b.le16(static_cast<std::uint16_t>((region - start) / 16 + paragraph));
        }
        // A type of 1 makes the sample count, and its fields place it far beyond the file, so
        // every third header fails even when its patterns are sound. Type 0 leaves the same fields
        // without effect.
        b.at(start + 608).u8(h % 3 == 0 ? 1 : 0).at(start + 608 + 18).le32(0xFFFF0000u).le32(0xFFFF);
    }
    // 615 rows of 32 bytes: the 1,100 paragraphs and 65 rows more, so a pattern that starts in the
    // last paragraph still finds its 64 rows.
    const std::size_t rows = (kParagraphs * 16 + 65 * 32) / 32;
    for (std::size_t row = 0; row < rows; ++row) {
        b.at(region + 32 * row);
        // Payload bytes are 01h, which also reads as an entry without payload. A walk that starts
        // at an odd paragraph, in the middle of a row, therefore still meets the zero at the row's
        // end.
        for (int e = 0; e < 5; ++e) b.u8(0xE1).u8(1).u8(1).u8(1).u8(1).u8(1);
        b.u8(1).u8(0);
    }
    // 40 one-byte entries overwrite row 300 together with its closing zero, which leaves a row of
    // more than 32 entries for the walks that pass there.
    if (ending == 'r') b.at(region + 32 * 300).fill(40, 0x01);
    Bytes file = b.build();
    // Keeps 700 of the region's paragraphs, so patterns that start behind them or run past them
    // lack their bytes.
    if (ending == 'c') file.resize(region + 16 * 700);
    return file;
}

TEST(Ptm, PatternWalksAreRememberedByOffsetAndHeldToThePlainWalk) {
    constexpr int kHeaders = 70;
    for (const char ending : {'w', 'c', 'r'}) {
        const Bytes file = ptmHeadersIntoOneRegion(kHeaders, ending);
        MemoryByteSource source(file);
        // One memory serves all headers of a file, as in a scan, and a fresh one starts with each
        // ending so that the walks counted below belong to that ending alone.
        PtmPatternMemory shared;
        int found = 0;
        int rejected = 0;
        for (int h = 0; h < kHeaders; ++h) {
            const std::int64_t find = 688 * h + 44;
            FieldReader reader(source, find, source.size());
            const Verdict remembered = recognizePtm(reader, shared);
            // The same header judged without the shared memory; its verdict is the one that the
            // remembered answers must reproduce.
            const Verdict plain = recognizeInMemory(recognizePtm, file, find);
            ASSERT_EQ(remembered.kind(), plain.kind()) << ending << " header " << h;
            EXPECT_EQ(remembered.advance(), plain.advance()) << ending << " header " << h;
            if (plain.isFound()) {
                EXPECT_EQ(remembered.find().size, plain.find().size) << ending << " header " << h;
                ++found;
            } else {
                ++rejected;
            }
        }
        // Both verdicts must occur, or the comparison would prove little. Refusals come with every
        // ending, but finds are demanded only where the region is whole.
        EXPECT_GT(rejected, 0) << ending;
        if (ending == 'w') {
            EXPECT_GT(found, 0);
        }
        // The headers name 8,960 patterns at 1,100 offsets: most walks are answered
        // by the memory.
        EXPECT_LT(shared.walks, 2500u) << ending;
    }
}

TEST(Ptm, TheRowByRowWalkDecidesAsThePlainPatternLength) {
    // Rows of random entries (every flag combination, rows of 0 to 34 entries, so some
    // too long), walked from every offset, shorter ones cut by the end of the file,
    // with one memory throughout: each walk as ptmPatternLength over the same bytes.
    std::mt19937 random(5);
    ByteBuilder b;
    // The stream is at least three times the longest pattern, so many walks have a full window
    // ahead and only the last ones meet the end of the file.
    while (b.size() < 3 * static_cast<std::size_t>(kPtmMaxPatternBytes)) {
        const int entries = static_cast<int>(random() % 35);
        for (int e = 0; e < entries; ++e) {
            // Values from 1 to 255: a zero would close the row early. Payload bytes may be zero,
            // since a walk in step skips them.
            const std::uint8_t what = static_cast<std::uint8_t>((random() % 0xFF) + 1);
            b.u8(what);
            const int extras = (what & 0x20 ? 2 : 0) + (what & 0x40 ? 2 : 0) + (what & 0x80 ? 1 : 0);
            for (int x = 0; x < extras; ++x) b.u8(static_cast<std::uint8_t>(random()));
        }
        b.u8(0);
    }
    const Bytes file = b.build();
    MemoryByteSource source(file);
    FieldReader reader(source, 0, source.size());
    PtmPatternMemory memory;
    // Counts the outcomes, so that the checks at the end can show that the random rows produced
    // each of the three.
    std::map<PtmPatternMemory::Outcome, int> seen;
    // Steps of 1 to 7 bytes, depending on the offset (0, 1, 3, 7, 8), so walks also begin inside
    // entries and payloads, where the same bytes divide into other rows.
    for (std::size_t offset = 0; offset < file.size(); offset += 1 + offset % 7) {
        const std::size_t available =
            std::min(static_cast<std::size_t>(kPtmMaxPatternBytes), file.size() - offset);
        const std::int64_t plain = ptmPatternLength(std::span(file).subspan(offset, available));
        const auto walked = ptmWalkPattern(reader, memory, static_cast<std::int64_t>(offset));
        ASSERT_TRUE(walked);
        ++seen[walked->outcome];
        if (plain >= 0) {
            // The plain function returns a length and the walk an absolute end, hence the offset
            // added to it.
            ASSERT_EQ(walked->outcome, PtmPatternMemory::Outcome::Ended) << offset;
            EXPECT_EQ(walked->end, static_cast<std::int64_t>(offset) + plain) << offset;
        } else if (plain == kPtmRowTooLong || available == static_cast<std::size_t>(kPtmMaxPatternBytes)) {
            EXPECT_EQ(walked->outcome, PtmPatternMemory::Outcome::NotAPattern) << offset;
        } else {
            EXPECT_EQ(walked->outcome, PtmPatternMemory::Outcome::BeyondEnd) << offset;
        }
    }
    EXPECT_GT(seen[PtmPatternMemory::Outcome::Ended], 0);
    EXPECT_GT(seen[PtmPatternMemory::Outcome::NotAPattern], 0);
    EXPECT_GT(seen[PtmPatternMemory::Outcome::BeyondEnd], 0);

    // 64 empty rows that end with the file, and one byte short of them.
    for (const std::size_t size : {64, 63}) {
        // A zero is an empty row, so 64 bytes are a whole pattern. One that ends exactly with the
        // file counts as ended; with 63 bytes the last row is missing.
        const Bytes rows(size, 0);
        MemoryByteSource rowSource(rows);
        FieldReader rowReader(rowSource, 0, rowSource.size());
        PtmPatternMemory fresh;
        const auto walked = ptmWalkPattern(rowReader, fresh, 0);
        ASSERT_TRUE(walked);
        EXPECT_EQ(walked->outcome,
                  size == 64 ? PtmPatternMemory::Outcome::Ended : PtmPatternMemory::Outcome::BeyondEnd);
        if (size == 64) {
            EXPECT_EQ(walked->end, 64);
        }
    }
}

// ---- ULT --------------------------------------------------------------------------

TEST(Ult, FoundWholeAtAnOddOffset) {
    const struct {
        const char* name;
        UltLayout layout;
    } cases[] = {
        {"version 1: short records, no pans", {.version = '1', .title = "one"}},
        {"version 2", {.version = '2', .title = "two"}},
        {"version 3: pans", {.version = '3', .title = "three"}},
        {"version 4: C2 speeds", {}},
        {"16-bit: two bytes a sample", {.title = "sixteen", .sampleLengths = {32, 5}, .sixteenBit = true}},
        {"no message, 32 channels, 3 patterns",
         {.title = "wide", .messageLines = 0, .channels = 32, .patterns = 3, .sampleLengths = {1, 2, 3}}},
        {"no samples", {.sampleLengths = {}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expectFoundWhole(kUlt, makeUlt(c.layout), c.layout.title);
    }
    // Versions 1 and 4 stand for the records without and with the C2 speed, so cuts fall into both
    // record layouts.
    for (const char version : {'1', '4'}) expectEveryCutRejected(kUlt, makeUlt({.version = version}));
}

TEST(Ult, TracksWithOneReadingOnly) {
    const Bytes event = {1, 2, 3, 4, 5};
    const auto track = [&](std::initializer_list<Bytes> parts) { return concat(parts); };
    // A repeat takes 7 bytes: the marker FCh, the count of rows and an event of 5 bytes. With a
    // count of 64 it fills a whole track.
    const Bytes repeat64 = {0xFC, 64, 0, 0, 0, 0, 0};
    EXPECT_EQ(ultTracksLength(repeat64, 1), 7);
    EXPECT_EQ(ultTracksLength(concat({repeat64, repeat64}), 2), 14);
    Bytes plain;
    for (int row = 0; row < 64; ++row) plain.insert(plain.end(), event.begin(), event.end());
    EXPECT_EQ(ultTracksLength(plain, 1), 320);
    // A repeat of 63 rows and one plain event complete the 64 rows in 7 + 5 = 12 bytes.
    EXPECT_EQ(ultTracksLength(track({Bytes{0xFC, 63, 0, 0, 0, 0, 0}, event}), 1), 12);
    // A repeat past its track's end, and a count of 0: players read these apart.
    EXPECT_EQ(ultTracksLength(track({Bytes{0xFC, 63, 0, 0, 0, 0, 0}, Bytes{0xFC, 2, 0, 0, 0, 0, 0}}), 2),
              kUltNotATrack);
    // The count of 0 is refused at once, although the repeat of 64 rows behind it would fill the
    // track by itself.
    EXPECT_EQ(ultTracksLength(track({Bytes{0xFC, 0, 0, 0, 0, 0, 0}, repeat64}), 1), kUltNotATrack);
    // One byte short of a repeat: too few bytes is reported apart from bytes that cannot be a
    // track.
    EXPECT_EQ(ultTracksLength(Bytes{0xFC, 64, 0, 0, 0, 0}, 1), kUltTracksCut);
}

TEST(Ult, HeaderChecks) {
    const Bytes module = makeUlt();  // version 4, one message line, one sample of 32
    // The first sample record starts behind 48 bytes of header, one message line of 32 and the
    // byte that counts the samples, at offset 81.
    constexpr std::size_t kRecord = 48 + 32 + 1;
    const struct {
        const char* name;
        // Behind the record of 66 bytes and the 256 bytes of orders stands the channel count,
        // stored less one: 32 there means 33 channels, one too many.
        std::size_t offset;
        std::initializer_list<std::uint8_t> bytes;
    } cases[] = {
        {"version 0", 14, {'0'}},
        {"version 5", 14, {'5'}},
        {"size end before size start", kRecord + 56, {0, 0, 0, 0}},
        {"33 channels", kRecord + 66 + 256, {32}},
        {"a sample beyond the end", kRecord + 57, {0x10}},
    };
    for (const auto& c : cases)
        EXPECT_FALSE(recognizeAt(kUlt, patched(module, c.offset, c.bytes), 0).isFound()) << c.name;
}

TEST(Ult, TheWidestTrackWalkStaysWithinItsBound) {
    // 32 channels × 256 patterns of plain events: every byte of every track is read once.
    ByteBuilder b(makeUlt({.channels = 1, .sampleLengths = {}}));
    // Without samples the counts of channels and patterns follow the 256 orders directly, at
    // offset 337.
    const std::size_t countsAt = 48 + 32 + 1 + 256;
    // Cuts the built module at its counts and writes new ones, both stored less one: 31 and 255
    // mean 32 channels and 256 patterns. A pan byte for each channel follows.
    b.resize(countsAt).at(countsAt).u8(31).u8(255);
    for (int i = 0; i < 32; ++i) b.u8(0);
    // 8,192 tracks of 64 plain events of 5 bytes, 2,621,440 bytes of track data in which no repeat
    // shortens the walk.
    for (int t = 0; t < kUltMaxTracks * 64; ++t) b.u8(1).u8(2).u8(3).u8(4).u8(5);
    const Bytes file = b.build();
    CountingSource source(file);
    FieldReader reader(source, 0, source.size());
    UltTrackIndex memory;
    const Verdict verdict = recognizeUlt(reader, memory);
    ASSERT_TRUE(verdict.isFound());
    EXPECT_EQ(verdict.find().size, static_cast<std::int64_t>(file.size()));
    // The count includes the header reads, so a walk that went over its pieces twice would exceed
    // the limit.
    EXPECT_LE(source.bytesAsked, kUltMaxBytesRead);

    // Tracks of repeats, of a repeat and plain events, and of plain events in turn: the
    // pieces the walk reads end inside events of both kinds, and the walk, which keeps
    // only the bytes from its next event on, still ends where the tracks end.
    ByteBuilder mixed(makeUlt({.channels = 1, .sampleLengths = {}}));
    mixed.resize(countsAt).at(countsAt).u8(31).u8(255);
    for (int i = 0; i < 32; ++i) mixed.u8(0);
    for (int t = 0; t < kUltMaxTracks; ++t) {
        // Track lengths go in turns of 7 bytes, 27 (a repeat of 60 rows and 4 plain events) and
        // 320, so the ends of the walk's pieces fall at changing places inside the events.
        if (t % 3 == 0) {
            mixed.u8(0xFC).u8(64).u8(1).u8(2).u8(3).u8(4).u8(5);
        } else {
            const int plainRows = t % 3 == 1 ? 4 : 64;
            if (plainRows < 64)
                mixed.u8(0xFC).u8(static_cast<std::uint8_t>(64 - plainRows)).u8(1).u8(2).u8(3).u8(4).u8(5);
            for (int row = 0; row < plainRows; ++row) mixed.u8(1).u8(2).u8(3).u8(4).u8(5);
        }
    }
    const Bytes mixedFile = mixed.build();
    const Verdict mixedVerdict = recognizeInMemory(recognizeUlt, mixedFile, 0);
    ASSERT_TRUE(mixedVerdict.isFound());
    EXPECT_EQ(mixedVerdict.find().size, static_cast<std::int64_t>(mixedFile.size()));
}

// Whole tracks of 64 rows, each a random mix of plain events and repeats, with now and
// then an event that no walk passes (a repeat of 0 or of more than 64 rows); starts
// holds the offset of every track.
Bytes ultEventStream(std::mt19937& random, std::size_t size, std::vector<std::int64_t>& starts) {
    ByteBuilder b;
    const auto plainEvent = [&] {
        // The remainder is at most FBh, so within a track only the code below writes the marker at
        // the start of an event.
        b.u8(static_cast<std::uint8_t>(random() % 0xFC));  // never the repeat marker
        for (int i = 0; i < 4; ++i) b.u8(static_cast<std::uint8_t>(random()));
    };
    while (b.size() < size) {
        starts.push_back(static_cast<std::int64_t>(b.size()));
        // The row advances by what an event covers, so the loop has no step of its own.
        for (int row = 0; row < 64;) {
            const auto pick = random() % 1'000'000;
            if (pick < 2) {
                // A count of 0 or of 65 to 254, in about one event of 500,000. It adds no rows, so
                // the track around it still gets its full 64.
                b.u8(0xFC).u8(static_cast<std::uint8_t>(pick == 0 ? 0 : 65 + random() % 190));
                plainEvent();
                continue;
            }
            if (pick % 100 < 70) {
                plainEvent();
                ++row;
                continue;
            }
            // At most the rows left in the track: at row 60 a repeat covers 1 to 4, so it never
            // runs into the next track.
            const int rows = 1 + static_cast<int>(random() % static_cast<unsigned>(64 - row));
            b.u8(0xFC).u8(static_cast<std::uint8_t>(rows));
            plainEvent();
            row += rows;
        }
    }
    return b.build();
}

TEST(Ult, TrackWalksThroughTheIndexDecideAsThePlainWalk) {
    // Walks from track starts and from offsets between them (other alignments, other
    // rows), of 1 to 8,192 tracks, some cut by their limit, in the order a scan meets
    // them and with one index throughout, also across two files: each ends where the
    // plain walk over the same bytes ends, and the index reads each stretch once.
    std::mt19937 random(14);
    // Declared outside the loop over the files, so that stretches remembered from the first file
    // would show as wrong ends in the second.
    UltTrackIndex index;
    for (int file = 0; file < 2; ++file) {
        std::vector<std::int64_t> trackStarts;
        const Bytes stream = ultEventStream(random, 3u << 20, trackStarts);
        const auto size = static_cast<std::int64_t>(stream.size());
        std::vector<std::int64_t> walkStarts;
        for (int i = 0; i < 300; ++i) {
            // Of every five walks three begin at a track and two at any byte, where events may be
            // read out of step.
            walkStarts.push_back(i % 5 < 3 ? trackStarts[random() % trackStarts.size()]
                                           : static_cast<std::int64_t>(random() % stream.size()));
        }
        // A scan moves forward through a file, so the index is asked in rising order.
        std::sort(walkStarts.begin(), walkStarts.end());

        MemoryByteSource source(stream);
        // The counter runs on over both files; the difference gives what this file cost.
        const std::uint64_t readBefore = index.eventBytesRead;
        int found = 0;
        int longFound = 0;
        for (const std::int64_t start : walkStarts) {
            // About a third of the walks take at most 64 tracks, which end well more often than
            // long ones; the others go up to the widest module.
            const int tracks = random() % 3 == 0 ? 1 + static_cast<int>(random() % 64)
                                                 : 1 + static_cast<int>(random() % kUltMaxTracks);
            // Half the walks may run to the end of the file. The others stop after a random part
            // of tracks times 448 bytes, 448 being 64 repeats of 7 bytes, so many are cut in the
            // middle.
            const std::int64_t limit =
                random() % 2 == 0
                    ? size
                    : std::min(size, start + static_cast<std::int64_t>(random() % (tracks * 448 + 1)));
            const std::int64_t available = std::min(std::int64_t{tracks} * kUltMaxTrackBytes, limit - start);
            const std::int64_t length = ultTracksLength(std::span(stream).subspan(start, available), tracks);
            // The index answers with one value for tracks that are cut and for bytes that are no
            // tracks, so both failures of the plain walk are folded into it.
            const std::int64_t plain = length >= 0 ? start + length : kUltNotATrack;

            FieldReader reader(source, start, size);
            const auto indexed = ultTracksEnd(reader, index, start, tracks, limit);
            ASSERT_TRUE(indexed.has_value());
            ASSERT_EQ(*indexed, plain)
                << "file " << file << ", " << tracks << " tracks from " << start << ", limit " << limit;
            if (length >= 0) ++found;
            if (length > 256 * 1024) ++longFound;
        }
        // Of the 300 walks more than 30 and fewer than 270 must succeed, so both answers are
        // compared often. The long ones show that walks over many remembered stretches occur.
        EXPECT_GT(found, 30) << file;
        EXPECT_GT(longFound, 3) << file;
        EXPECT_LT(found, 270) << file;
        // At most 7 boundaries begin each stretch; besides, a walk reads the piece before
        // its first stretch and the piece it ends in.
        EXPECT_LE(index.eventBytesRead - readBefore,
                  static_cast<std::uint64_t>(7 * size * 518 / 512 + 300 * 3 * 518))
            << file;
    }
}

TEST(SampleRecords, JudgedInPlaceAsFieldByField) {
    // Where the window holds a module's sample records they are judged in place; from a
    // source that holds nothing, every field takes a read of its own: the same verdicts,
    // whole and cut anywhere in the records.
    constexpr std::size_t kUltRecords = 48 + 32 + 1;
    const struct {
        const Format* format;
        Bytes module;
        std::size_t records;
        bool found;  // whole
    } cases[] = {
        {&kUlt, makeUlt({.sampleLengths = {32, 5, 0, 7}}), kUltRecords, true},
        {&kUlt, makeUlt({.version = '1', .sampleLengths = {32, 5}, .sixteenBit = true}), kUltRecords, true},
        // The second record's size end lies before its start.
        {&kUlt, patched(makeUlt({.sampleLengths = {32, 5}}), kUltRecords + 66 + 56, {0, 0, 0, 0}),
         kUltRecords, false},
        {&kPtm, makePtm({.sampleLengths = {32, 7, 0}}), 608, true},
        {&kPtm, makePtm({.sampleLengths = {20}, .sixteenBit = true}), 608, true},
    };
    for (const auto& c : cases) {
        // Cuts begin where the sample records begin and grow by 13 bytes, which puts the ends at
        // different fields of the records.
        for (std::size_t length = c.records; length <= c.module.size(); length += 13) {
            // The last step would rarely hit the exact size, so it takes the whole module instead:
            // with 100 bytes and records at 81 the lengths are 81 and then 100.
            const bool whole = length + 13 > c.module.size();
            const auto kept = static_cast<std::ptrdiff_t>(whole ? c.module.size() : length);
            // Nothing follows the module, so the end of the file is the cut itself.
            const Bytes file = concat({filler(77), Bytes(c.module.begin(), c.module.begin() + kept)});
            const Verdict held = recognizeAt(*c.format, file, 77);
            CountingSource source(file);
            FieldReader reader(source, 77 + c.format->patternOffset, source.size());
            // The same recognizer with a fresh memory, this time over a source that holds nothing,
            // so every field is read on its own.
            const Verdict byField = c.format->recognize(reader, c.format->recognize.newMemory());
            ASSERT_EQ(held.kind(), byField.kind()) << c.format->name << " cut to " << length;
            EXPECT_EQ(held.advance(), byField.advance()) << c.format->name << " cut to " << length;
            if (held.isFound()) {
                EXPECT_EQ(held.find().size, byField.find().size) << c.format->name;
            }
            // Agreement alone would also pass if both ways were wrong; only a whole and valid
            // module may be found.
            EXPECT_EQ(held.isFound(), whole && c.found) << c.format->name << " cut to " << length;
        }
    }
}

// ---- FAR --------------------------------------------------------------------------

TEST(Far, FoundWholeAtAnOddOffset) {
    const struct {
        const char* name;
        FarLayout layout;
    } cases[] = {
        {"one pattern, one sample", {}},
        {"a message, samples in slots 5 and 63",
         {.title = "slots", .message = "made for tunedrg", .patterns = 2, .samples = {{5, 100}, {63, 1}}}},
        {"no samples", {.samples = {}}},
        {"an empty sample", {.samples = {{0, 0}, {1, 20}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expectFoundWhole(kFar, makeFar(c.layout), c.layout.title);
    }
    expectEveryCutRejected(kFar, makeFar());
}

TEST(Far, HeaderChecks) {
    const Bytes module = makeFar();
    EXPECT_FALSE(recognizeAt(kFar, patched(module, 46, {0x00}), 0).isFound()) << "no 1Ah";
    EXPECT_FALSE(recognizeAt(kFar, patched(module, 44, {0x0A, 0x0D}), 0).isFound()) << "LF CR";
    // The bytes 64h 03h give a header length of 868, one less than the 98 + 771 = 869 bytes that
    // the header needs.
    EXPECT_FALSE(recognizeAt(kFar, patched(module, 47, {0x64, 0x03}), 0).isFound())
        << "the order header past the header length";
    // A longer header length moves the patterns: the size follows it.
    Bytes longer = module;
    longer.insert(longer.begin() + 98 + 771, 16, 0);
    // The new length is 885, 0375h, written low byte first. It must match the 16 zeros inserted at
    // 869, or the patterns would be looked for in the wrong place.
    longer = patched(longer, 47, {static_cast<std::uint8_t>((98 + 771 + 16) & 0xFF), (98 + 771 + 16) >> 8});
    const Verdict verdict = recognizeAt(kFar, concat({longer, filler(10)}), 0);
    ASSERT_TRUE(verdict.isFound());
    EXPECT_EQ(verdict.find().size, static_cast<std::int64_t>(longer.size()));
}

// ---- all four ---------------------------------------------------------------------

TEST(DosTrackers, AFileOfNothingButThePatternCostsABoundedReadPerFind) {
    const struct {
        const Format& format;
        // Units that go on behind the pattern lead the recognizer further: "MAS_UTrack_V004" also
        // passes the check of the version digit, while the shorter unit has an "M" in that place.
        std::string_view unit;  // repeated to fill the file
    } cases[] = {
        {k669, "if"},      {k669, "JN"}, {kPtm, "PTMF"}, {kUlt, "MAS_UTrack_V00"}, {kUlt, "MAS_UTrack_V004"},
        {kFar, "FAR\xFE"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.format.name) + " of " + std::string(c.unit));
        Bytes file;
        while (file.size() < 256 * 1024) file.insert(file.end(), c.unit.begin(), c.unit.end());
        CountingSource source(file);
        // One memory for all finds in the file, as in a scan, so the cost per find includes what
        // keeping the memory takes.
        const std::shared_ptr<void> memory = c.format.recognize.newMemory();
        std::int64_t finds = 0;
        for (std::int64_t at = 0; at + static_cast<std::int64_t>(c.format.pattern.size()) <= source.size();
             at += static_cast<std::int64_t>(c.unit.size())) {
            // A pattern nearer to the start of the file than its place in the module would put the
            // module's start before the file. This concerns PTM, whose first 44 bytes are passed
            // over.
            if (at < c.format.patternOffset) continue;
            const std::int64_t before = source.bytesAsked;
            FieldReader reader(source, at, source.size());
            EXPECT_FALSE(c.format.recognize(reader, memory).isFound());
            // Measured as a difference for each find, so one costly find cannot hide among many
            // cheap ones.
            ASSERT_LE(source.bytesAsked - before, c.format.maxBytesRead) << at;
            ++finds;
        }
        // The longest unit, 15 bytes, still gives more than 17,000 finds in 256 KiB, so a lower
        // count means that the loop skipped some.
        EXPECT_GT(finds, 10000);
    }
}

// ---- players ----------------------------------------------------------------------

std::map<std::string, std::string> openmptInfo(const std::filesystem::path& tool, const Bytes& copy,
                                               std::string_view extension) {
    ScratchDir dir;
    // The copy gets the extension that the recognizer's format names, so the player sees the file
    // as a user would save it.
    const std::string name = "copy" + std::string(extension);
    dir.write(name, copy);
    return test::openmptInfo(tool, dir / name);
}

struct PlayerCase {
    const Format& format;
    Bytes module;
    std::string type;  // as openmpt123 names it
    std::string xmpType;
    std::string title;
    // The numbers as the players report them. For FAR the samples count up to the last slot in
    // use: slots 0 and 2 give 3.
    int channels, patterns, samples;
};

std::vector<PlayerCase> playerCases() {
    return {
        {k669, make669({.title = "composer tune", .patterns = 2, .sampleLengths = {32, 64}}),
         "669 (Composer 669)", "Composer 669", "composer tune", 8, 2, 2},
        {k669, make669({.marker = "JN", .title = "unis tune"}), "669 (Composer 669)", "UNIS 669", "unis tune",
         8, 1, 1},
        {kPtm, makePtm({.title = "poly tune", .channels = 8, .patterns = 3, .sampleLengths = {32, 64}}),
         "ptm (PolyTracker)", "Poly Tracker PTM 2.03", "poly tune", 8, 3, 2},
        {kPtm, makePtm({.title = "poly sixteen", .sixteenBit = true}), "ptm (PolyTracker)",
         "Poly Tracker PTM 2.03", "poly sixteen", 4, 1, 1},
        {kUlt, makeUlt({.version = '1', .title = "ultra one"}), "ult (UltraTracker)",
         "Ultra Tracker < 1.4 ULT V0001", "ultra one", 4, 1, 1},
        {kUlt,
         makeUlt({.title = "ultra four",
                  .channels = 6,
                  .patterns = 2,
                  .sampleLengths = {32, 8},
                  .sixteenBit = true}),
         "ult (UltraTracker)", "Ultra Tracker 1.6 ULT V0004", "ultra four", 6, 2, 2},
        {kFar,
         makeFar(
             {.title = "farandole tune", .message = "hello", .patterns = 2, .samples = {{0, 32}, {2, 9}}}),
         "far (Farandole Composer)", "Farandole Composer 1.0", "farandole tune", 16, 2, 3},
    };
}

// Cuts the copy out by the verdict's start and size, so the players judge what the recognizer
// found and not what the builder made. A module that was not found gives an empty copy, which
// fails the checks that follow.
Bytes foundCopy(const PlayerCase& c) {
    const Bytes file = concat({filler(211), c.module, filler(9)});
    const Verdict verdict = recognizeAt(c.format, file, 211);
    if (!verdict.isFound()) return {};
    const auto begin = file.begin() + verdict.find().start;
    return Bytes(begin, begin + verdict.find().size);
}

TEST(DosTrackerPlayers, OpenmptReadsTheHeaderFieldsOfTheCopies) {
    const auto openmpt = findTool("openmpt123");
    if (!openmpt) GTEST_SKIP() << "openmpt123 is not installed";
    for (const PlayerCase& c : playerCases()) {
        SCOPED_TRACE(c.xmpType);
        const Bytes copy = foundCopy(c);
        // Settles first that the copy is the module byte for byte; a difference reported by the
        // player then concerns the header fields.
        ASSERT_EQ(copy, c.module);
        auto info = openmptInfo(*openmpt, copy, c.format.extension);
        expectOpenmptHeader(info, {c.type, c.title, c.channels, c.patterns, c.samples});
    }
}

TEST(DosTrackerPlayers, XmpReadsTheCopiesToo) {
    const auto xmp = findTool("xmp");
    // A machine without the player skips the test and does not fail it.
    if (!xmp) GTEST_SKIP() << "xmp is not installed";
    for (const PlayerCase& c : playerCases()) {
        SCOPED_TRACE(c.xmpType);
        ScratchDir dir;
        const std::string name = "copy" + std::string(c.format.extension);
        dir.write(name, foundCopy(c));
        // With this option xmp loads the file and prints what it read without playing it, so no
        // sound device is needed.
        const ToolResult result = runTool(*xmp, {"--load-only", (dir / name).string()});
        // Both streams are searched as one text, so it does not matter on which of them xmp prints
        // its lines.
        const std::string said = result.output + result.errors;
        // The line break closes the match, so a longer type name that begins the same way does not
        // pass.
        EXPECT_NE(said.find("Module type  : " + c.xmpType + "\n"), std::string::npos) << said;
        EXPECT_NE(said.find("Module name  : " + c.title + "\n"), std::string::npos) << said;
        EXPECT_NE(said.find("Patterns     : " + std::to_string(c.patterns) + "\n"), std::string::npos)
            << said;
        // More text follows the channel count on its line, so a blank closes the match here: 8
        // must not be found in 80.
        EXPECT_NE(said.find("Channels     : " + std::to_string(c.channels) + " "), std::string::npos) << said;
    }
}

}  // namespace
}  // namespace tunedrg::test
