// AMF: DSMI's modules in every version, their compact form and ASYLUM's modules: exact
// sizes at odd offsets, cut files, the checks that keep three letters and a version
// byte out of other data, the budget that bounds rejected walks, the real files, and
// what players read from the copies.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <random>

#include "formats/trackers/amf.hpp"
#include "platform/cp866.hpp"
#include "second_wave_amf.hpp"
#include "support/cli.hpp"
#include "support/corpus.hpp"
#include "support/player_fields.hpp"
#include "support/recognize.hpp"
#include "support/recognizer_scan.hpp"
#include "support/tools.hpp"

namespace tunedrg::test {
namespace {

constexpr Cp866Text kHeader{"Найден AMF"};

std::string text(std::span<const std::uint8_t> bytes) { return {bytes.begin(), bytes.end()}; }

Verdict recognizeDsmi(const Bytes& file, std::int64_t at) {
    const bool compact = file.at(static_cast<std::size_t>(at)) == 'D';
    return recognizeInMemory(compact ? recognizeCompactAmf : recognizeAmf, file, at);
}

Bytes patched(Bytes module, std::size_t offset, std::initializer_list<std::uint8_t> bytes) {
    for (const std::uint8_t byte : bytes) module.at(offset++) = byte;
    return module;
}

// The module embedded at an odd offset, with foreign bytes behind it, is found whole.
void expectFoundWithTitle(const Bytes& module, const std::string& title, bool hasTitle) {
    const Bytes file = concat({filler(1001), module, filler(333)});
    const Verdict verdict = module[0] == 'A' && module[1] == 'S'
                                ? recognizeInMemory(recognizeAsylum, file, 1001)
                                : recognizeDsmi(file, 1001);
    ASSERT_TRUE(verdict.isFound());
    const Find& find = verdict.find();
    EXPECT_EQ(find.start, 1001);
    EXPECT_EQ(find.size, static_cast<std::int64_t>(module.size()));
    EXPECT_EQ(verdict.advance(), find.size);
    EXPECT_EQ(find.shortName, "amf");
    EXPECT_EQ(find.extension, ".amf");
    EXPECT_EQ(find.header, kHeader.view());
    ASSERT_EQ(find.title.has_value(), hasTitle);
    if (hasTitle) {
        EXPECT_EQ(text(find.title->bytes()), title);
    }
}

void expectFoundWhole(const Bytes& module, std::string_view title, bool hasTitle = true) {
    std::string padded(title);
    padded.resize(32, '\0');
    expectFoundWithTitle(module, padded, hasTitle);
}

// No length short of the whole module is found.
void expectEveryCutRejected(const Bytes& module) {
    for (std::size_t length = 4; length < module.size(); ++length) {
        const Bytes cut(module.begin(), module.begin() + static_cast<std::ptrdiff_t>(length));
        const Verdict verdict = module[0] == 'A' && module[1] == 'S'
                                    ? recognizeInMemory(recognizeAsylum, cut, 0)
                                    : recognizeDsmi(cut, 0);
        ASSERT_FALSE(verdict.isFound()) << "cut to " << length;
    }
}

// ---- DSMI AMF ---------------------------------------------------------------------

TEST(DsmiAmf, FoundWholeInEveryVersionAndForm) {
    const struct {
        const char* name;
        DsmiAmfLayout layout;
    } cases[] = {
        {"version 1: tracks end with a mark their count leaves out", {.version = 1}},
        {"version 8: 4 channels, no channel byte, word lengths", {.version = 8, .orders = 3}},
        {"version 9: channel remap", {.version = 9, .channels = 6}},
        {"version 10", {.version = 10, .sampleLengths = {32, 0, 17}}},
        {"version 10 with 59-byte records",
         {.version = 10, .sampleLengths = {32, 5}, .shortVersion10Records = true}},
        {"version 11: 16 pans, 16 channels", {.version = 11, .channels = 16}},
        {"version 12: 32 pans, 32 channels", {.version = 12, .channels = 32}},
        {"version 13: tempo and speed", {.version = 13, .orders = 2}},
        {"version 14: a row count in every order", {.version = 14, .orders = 4, .sampleLengths = {1, 2, 3}}},
        {"an empty sample slot first", {.sampleLengths = {0, 64}}},
        {"stored tracks that no order plays", {.extraEmptyTracks = 40}},
        {"255 samples", {.sampleLengths = std::vector<std::uint32_t>(255, 3)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expectFoundWhole(makeDsmiAmf(c.layout), c.layout.title);
        DsmiAmfLayout compact = c.layout;
        compact.compact = true;
        if (c.layout.version >= 10 && !c.layout.shortVersion10Records) {
            SCOPED_TRACE("compact");
            expectFoundWhole(makeDsmiAmf(compact), "", false);
        }
    }
    // The size from the layout: the header and tables, 65-byte records, the track map,
    // tracks of 3 + 3 × 2 and 3 bytes, the samples.
    const Bytes module = makeDsmiAmf({.version = 14, .channels = 4, .orders = 1, .sampleLengths = {32}});
    EXPECT_EQ(module.size(), 36u + 5 + 32 + 2 + (2 + 8) + 65 + 8 + 9 + 3 + 32);
}

TEST(DsmiAmf, EveryCutIsRejected) {
    expectEveryCutRejected(makeDsmiAmf({.version = 1}));
    expectEveryCutRejected(makeDsmiAmf({.version = 14, .sampleLengths = {16, 0, 8}}));
    expectEveryCutRejected(makeDsmiAmf({.version = 12, .compact = true}));
}

TEST(DsmiAmf, HeaderAndRecordsHeldToTheirRanges) {
    const DsmiAmfLayout v14{.version = 14, .sampleLengths = {32, 16}};
    const Bytes module = makeDsmiAmf(v14);
    const std::size_t record = dsmiAmfRecordsOffset(v14);
    const std::size_t second = record + 65;
    const struct {
        const char* name;
        std::size_t offset;
        std::initializer_list<std::uint8_t> bytes;
        bool found;
    } cases[] = {
        {"version 0", 3, {0}, false},
        {"version 2", 3, {2}, false},
        {"version 7", 3, {7}, false},
        {"version 15", 3, {15}, false},
        {"version 10: LF", 3, {10}, false},  // the version changes the layout
        {"no samples", 36, {0}, false},
        {"no orders", 37, {0}, false},
        {"no tracks", 38, {0, 0}, false},
        {"no channels", 40, {0}, false},
        {"33 channels", 40, {33}, false},
        {"sample type 2", record, {2}, false},
        {"sample index beyond the count", record + 46, {3}, false},
        {"two records of one index", second + 46, {1}, false},
        {"volume 64", record + 56, {64}, true},
        {"volume 65", record + 56, {65}, false},
        {"length 100000h, past the file", record + 50, {0, 0, 0x10, 0}, false},
        {"length 100001h", record + 50, {1, 0, 0x10, 0}, false},
        {"loop start past the length", record + 57, {33}, false},
        {"loop end at the length", record + 61, {32}, true},
        {"loop end past the length", record + 61, {33}, false},
        {"the title's bytes are free", 4, {0x01, 0xFF, 0x1A}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(recognizeDsmi(concat({patched(module, c.offset, c.bytes), filler(7)}), 0).isFound(),
                  c.found);
    }
    // 17 channels are too many before version 12, 16 are not.
    EXPECT_FALSE(recognizeDsmi(makeDsmiAmf({.version = 11, .channels = 17}), 0).isFound());
    EXPECT_FALSE(recognizeDsmi(makeDsmiAmf({.version = 10, .compact = true, .channels = 17}), 0).isFound());
    // The compact form starts at version 10.
    const Bytes compact = makeDsmiAmf({.version = 10, .compact = true});
    EXPECT_TRUE(recognizeDsmi(compact, 0).isFound());
    EXPECT_FALSE(recognizeDsmi(patched(compact, 3, {9}), 0).isFound());
}

TEST(DsmiAmf, XTrackersDdmfIsNoCompactModule) {
    // "DDMF", version 10, the tracker's name, the song's: at offset 1, "DMF" and 0Ah.
    ByteBuilder b;
    b.bytes("DDMF").u8(10).bytes("XTRACKER").bytes("a song of thirty characters ...");
    b.fill(4096, 0);
    const Bytes file = b.build();
    EXPECT_FALSE(recognizeInMemory(recognizeCompactAmf, file, 1).isFound());
}

TEST(DsmiAmf, RangesPastTheEndRejectTheFind) {
    const DsmiAmfLayout layout{.version = 11, .sampleLengths = {32}};
    const Bytes module = makeDsmiAmf(layout);
    const std::size_t map = dsmiAmfTrackMapOffset(layout);
    const std::size_t firstTrack = map + 2 * 4;
    const struct {
        const char* name;
        std::size_t offset;
        std::initializer_list<std::uint8_t> bytes;
    } cases[] = {
        {"a sample one byte longer than the file holds", dsmiAmfRecordsOffset(layout) + 50, {32 + 8}},
        {"a track's events past the end", firstTrack, {0xFF, 0xFF}},
        {"a stored track number beyond the stored tracks", map + 2, {0x00, 0x10}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Seven foreign bytes behind the module: the sample reaches one past them.
        EXPECT_FALSE(recognizeDsmi(concat({patched(module, c.offset, c.bytes), filler(7)}), 0).isFound());
    }
}

TEST(DsmiAmf, VersionTenRecordsAreReadShortOnlyWhereTheLongReadingFails) {
    // Read as 65 bytes, a short record's fields run into the next record; the module
    // is sized by the reading that holds.
    const DsmiAmfLayout shortRecords{.version = 10, .sampleLengths = {40, 24}, .shortVersion10Records = true};
    const Bytes module = makeDsmiAmf(shortRecords);
    const Verdict verdict = recognizeDsmi(concat({module, filler(500)}), 0);
    ASSERT_TRUE(verdict.isFound());
    EXPECT_EQ(verdict.find().size, static_cast<std::int64_t>(module.size()));
    // A version 11 module of 59-byte records is no module.
    EXPECT_FALSE(recognizeDsmi(concat({patched(module, 3, {11}), filler(500)}), 0).isFound());
}

TEST(DsmiAmf, TheRealFilesAreFoundWhole) {
    const struct {
        const char* name;
        std::string_view title;  // up to its first zero byte
        std::uint8_t version;
    } cases[] = {
        {"libxmp-testdata__format_dsmi_pan.amf", "", 14},
        {"libxmp-testdata__m__Avoid.amf", "avoidtune", 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes module = corpusFile(c.name);
        ASSERT_GT(module.size(), 40u);
        EXPECT_EQ(module[3], c.version);
        for (const std::size_t offset : {std::size_t{1}, std::size_t{777}, std::size_t{40001}}) {
            const Bytes file = concat({filler(offset), module, filler(99)});
            const Verdict verdict = recognizeDsmi(file, static_cast<std::int64_t>(offset));
            ASSERT_TRUE(verdict.isFound());
            EXPECT_EQ(verdict.find().start, static_cast<std::int64_t>(offset));
            EXPECT_EQ(verdict.find().size, static_cast<std::int64_t>(module.size()));
        }
        // The title is the 32 bytes as they are, also behind its end.
        expectFoundWithTitle(module, text(std::span(module).subspan(4, 32)), true);
        EXPECT_EQ(text(std::span(module).subspan(4, c.title.size())), c.title);
    }
}

TEST(DsmiAmf, TheLettersAndAVersionInRandomBytesAreNoFind) {
    std::mt19937 random(27);
    Bytes file(8 << 20);
    for (auto& byte : file) byte = static_cast<std::uint8_t>(random());
    // Every version after the letters, every 97 bytes, and the zeros a header of
    // empty slots would hold in every other stretch.
    const std::uint8_t versions[] = {1, 8, 9, 10, 11, 12, 13, 14};
    for (std::size_t at = 0, i = 0; at + 200 < file.size(); at += 97, ++i) {
        const bool dsmi = i % 3 != 0;
        file[at] = dsmi ? 'A' : 'D';
        file[at + 1] = dsmi ? 'M' : 'M';
        file[at + 2] = 'F';
        file[at + 3] = versions[i % 8];
        if (i % 2 == 0)
            std::fill(file.begin() + static_cast<std::ptrdiff_t>(at) + 40,
                      file.begin() + static_cast<std::ptrdiff_t>(at) + 97, 0);
    }
    EXPECT_TRUE(scanWithRecognizer(recognizeAmf, file, "AMF").finds.empty());
    EXPECT_TRUE(scanWithRecognizer(recognizeCompactAmf, file, "DMF").finds.empty());
}

// ---- the budget -------------------------------------------------------------------

TEST(AmfWalkBudget, SharesUnitsBeyondEveryFindsOwnAndGivesBackWhatAFindSpent) {
    AmfWalkBudget budget;
    budget.beginWalk(1, 0);
    EXPECT_TRUE(budget.spend(AmfWalkBudget::kUnitsOfEveryFind));
    EXPECT_EQ(budget.shared(), 0);
    EXPECT_TRUE(budget.spend(AmfWalkBudget::kFirstUnits));
    EXPECT_FALSE(budget.spend(1)) << "all that the walks may spend before 1 KiB";
    EXPECT_EQ(budget.shared(), AmfWalkBudget::kFirstUnits);
    // A find 1 KiB on may spend its own and 8 more.
    budget.beginWalk(1, 1024);
    EXPECT_TRUE(budget.spend(AmfWalkBudget::kUnitsOfEveryFind + AmfWalkBudget::kUnitsPerKiB));
    EXPECT_FALSE(budget.spend(1));
    budget.refund();
    EXPECT_EQ(budget.shared(), AmfWalkBudget::kFirstUnits);
    // Other bytes start afresh.
    budget.beginWalk(2, 0);
    EXPECT_EQ(budget.shared(), 0);
}

// Version 8 headers, one in each link of one chain of stored tracks that runs past the
// end of the file (links of 1,026 bytes: an event count of 341, a byte, the events),
// each 131,177 bytes before a link: there its tracks begin, behind its order table, its
// record and its map of 65,535 track numbers (the next headers' counts, 0FFFFh). Every
// find reads its map and walks the chain to the end of the file, then rejects.
Bytes headersInOneTrackChain(std::size_t size) {
    constexpr std::size_t kLink = 1026;
    constexpr std::size_t kTracksBehindHeader = 48 + 59 + 2 * 65535;
    ByteBuilder b(size);
    for (std::size_t link = 0; link + 3 <= size; link += kLink) b.at(link).le16((kLink - 3) / 3);
    for (std::size_t at = kLink - kTracksBehindHeader % kLink; at + 107 <= size; at += kLink) {
        b.at(at).bytes("AMF").u8(8);
        b.at(at + 36).u8(1).u8(1).le16(0xFFFF);  // 1 sample, 1 order, 65,535 tracks
        b.at(at + 48).u8(1);                     // the record: type 1, index 1, volume 64
        b.at(at + 48 + 46).le32(1);
        b.at(at + 48 + 54).u8(64);
    }
    return b.resize(size).build();
}

TEST(AmfWalkBudget, BoundsTheWorkOfHeadersWhoseWalksShareOneChain) {
    // A small module behind them is found: its walk needs no more than its own units.
    const Bytes module = makeDsmiAmf();
    const Bytes file = concat({headersInOneTrackChain(2 << 20), module});
    AmfWalkBudget budget;
    const RecognizerScan scan = scanWithRecognizer(recognizeAmf, file, "AMF", budget);
    EXPECT_EQ(scan.finds, (std::vector<FoundRange>{{2 << 20, static_cast<std::int64_t>(module.size())}}));
    EXPECT_GT(scan.calls, 2000u);
    EXPECT_GT(budget.shared(), AmfWalkBudget::kFirstUnits) << "the walks reach their maps and tracks";
    // Every read costs the budget at least a unit: what the walks may spend, and a
    // few reads of each header's own.
    const std::uint64_t may = AmfWalkBudget::kFirstUnits + file.size() / 1024 * AmfWalkBudget::kUnitsPerKiB +
                              scan.calls * (AmfWalkBudget::kUnitsOfEveryFind + 8);
    EXPECT_LT(scan.accesses, may);
    // Walks that each had a budget of their own would read ten times as much.
    const RecognizerScan forgetting = scanWithRecognizer(
        [](FieldReader& reader) {
            AmfWalkBudget own;
            return recognizeAmf(reader, own);
        },
        file, "AMF");
    EXPECT_EQ(forgetting.finds, scan.finds);
    EXPECT_GT(forgetting.accesses, 10 * scan.accesses);
}

TEST(AmfWalkBudget, TheLargestModuleIsFoundAtTheStartOfAFile) {
    // 65,535 stored tracks, the longest walk a module can need: one channel's track,
    // then extra ones numbered 3 to 65,535.
    const DsmiAmfLayout layout{.version = 14, .channels = 1, .orders = 1, .extraEmptyTracks = 65533};
    const Bytes module = makeDsmiAmf(layout);
    const Verdict verdict = recognizeDsmi(concat({module, filler(5)}), 0);
    ASSERT_TRUE(verdict.isFound());
    EXPECT_EQ(verdict.find().size, static_cast<std::int64_t>(module.size()));
}

// ---- ASYLUM -----------------------------------------------------------------------

TEST(Asylum, FoundWholeAndSizedByArithmetic) {
    const struct {
        const char* name;
        AsylumLayout layout;
    } cases[] = {
        {"one pattern, one sample", {}},
        {"no samples", {.patterns = 2, .sampleLengths = {}}},
        {"64 samples", {.patterns = 3, .sampleLengths = std::vector<std::uint32_t>(64, 5)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes module = makeAsylum(c.layout);
        std::int64_t data = 0;
        for (const std::uint32_t length : c.layout.sampleLengths) data += length;
        EXPECT_EQ(static_cast<std::int64_t>(module.size()), asylumSize(c.layout.patterns, data));
        expectFoundWhole(module, "", false);
    }
    EXPECT_EQ(asylumSize(1, 32), 2662 + 2048 + 32);
    expectEveryCutRejected(makeAsylum());
}

TEST(Asylum, TheSignatureEndsInZerosAndTheSlotsInSixtyFour) {
    const Bytes module = concat({makeAsylum({.sampleLengths = {8}}), filler(3)});
    EXPECT_FALSE(recognizeInMemory(recognizeAsylum, patched(module, 31, {' '}), 0).isFound());
    EXPECT_FALSE(recognizeInMemory(recognizeAsylum, patched(module, 34, {65}), 0).isFound());
    // A sample behind the count is not part of the module.
    const Verdict verdict =
        recognizeInMemory(recognizeAsylum, patched(module, 294 + 37 + 25, {0xFF, 0xFF}), 0);
    ASSERT_TRUE(verdict.isFound());
    EXPECT_EQ(verdict.find().size, asylumSize(1, 8));
}

// ---- players ----------------------------------------------------------------------

struct PlayerCase {
    const char* name;
    Bytes module;
    std::string type;  // as openmpt123 names it
    std::string xmpType;
    std::string title;
    int channels, patterns, samples;
    bool xmpReads = true;
};

// The compact form is left out: neither player installed here reads it.
std::vector<PlayerCase> playerCases() {
    // xmp reads no module shorter than 256 bytes.
    return {
        {"version 1", makeDsmiAmf({.version = 1, .title = "dsmi one", .sampleLengths = {300}}),
         "amf (DSMI v1)", "DSMI 0.1 AMF", "dsmi one", 4, 1, 1},
        {"version 8",
         makeDsmiAmf({.version = 8, .title = "dsmi eight", .orders = 2, .sampleLengths = {300, 0, 9}}),
         "amf (DSMI v8)", "DSMI 0.8 AMF", "dsmi eight", 4, 2, 3},
        {"version 10, short records",
         makeDsmiAmf(
             {.version = 10, .title = "short ten", .sampleLengths = {300, 8}, .shortVersion10Records = true}),
         "amf (DSMI v10)", "DSMI 1.0 AMF", "short ten", 4, 1, 2},
        {"version 12",
         makeDsmiAmf(
             {.version = 12, .title = "dsmi twelve", .channels = 8, .orders = 2, .sampleLengths = {300}}),
         "amf (DSMI v12)", "DSMI 1.2 AMF", "dsmi twelve", 8, 2, 1,
         // libxmp 4.5 loads no version 12 module of the documented layout, which
         // openmpt123 reads.
         false},
        {"version 14",
         makeDsmiAmf({.version = 14, .title = "dsmi fourteen", .orders = 3, .sampleLengths = {300}}),
         "amf (DSMI v14)", "DSMI 1.4 AMF", "dsmi fourteen", 4, 3, 1},
        {"ASYLUM", makeAsylum({.patterns = 2, .sampleLengths = {32, 16}}), "amf (ASYLUM Music Format)",
         "Asylum Music Format v1.0", "", 8, 2, 2},
    };
}

// The copy as the recognizer finds it in filler.
Bytes foundCopy(const Bytes& module) {
    const Bytes file = concat({filler(211), module, filler(9)});
    const Verdict verdict =
        module[1] == 'S' ? recognizeInMemory(recognizeAsylum, file, 211) : recognizeDsmi(file, 211);
    if (!verdict.isFound()) return {};
    const auto begin = file.begin() + verdict.find().start;
    return Bytes(begin, begin + verdict.find().size);
}

TEST(AmfPlayers, OpenmptReadsTheHeaderFieldsOfTheCopies) {
    const auto openmpt = findTool("openmpt123");
    if (!openmpt) GTEST_SKIP() << "openmpt123 is not installed";
    for (const PlayerCase& c : playerCases()) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        const Bytes copy = foundCopy(c.module);
        ASSERT_EQ(copy, c.module);
        dir.write("copy.amf", copy);
        auto info = openmptInfo(*openmpt, dir / "copy.amf");
        expectOpenmptHeader(info, {c.type, c.title, c.channels, c.patterns, c.samples});
    }
}

TEST(AmfPlayers, XmpReadsTheCopiesToo) {
    const auto xmp = findTool("xmp");
    if (!xmp) GTEST_SKIP() << "xmp is not installed";
    for (const PlayerCase& c : playerCases()) {
        if (!c.xmpReads) continue;
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        dir.write("copy.amf", foundCopy(c.module));
        const ToolResult result = runTool(*xmp, {"--load-only", (dir / "copy.amf").string()});
        const std::string said = result.output + result.errors;
        EXPECT_NE(said.find("Module type  : " + c.xmpType + "\n"), std::string::npos) << said;
        EXPECT_NE(said.find("Module name  : " + c.title + "\n"), std::string::npos) << said;
        EXPECT_NE(said.find("Patterns     : " + std::to_string(c.patterns) + "\n"), std::string::npos)
            << said;
        EXPECT_NE(said.find("Channels     : " + std::to_string(c.channels) + " "), std::string::npos) << said;
    }
}

}  // namespace
}  // namespace tunedrg::test
