// AMS (Extreme's Tracker and Velvet Studio): exact sizes at odd offsets with foreign
// bytes behind, cut files, the fields whose readings the players part on, nested
// headers in one long run, and what a player reads from the copies.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "formats/trackers/ams.hpp"
#include "second_wave_ams.hpp"
#include "support/cli.hpp"
#include "support/counting_source.hpp"
#include "support/player_fields.hpp"
#include "support/recognize.hpp"
#include "support/recognizer_scan.hpp"
#include "support/tools.hpp"

namespace tunedrg::test {
namespace {

using Recognize = Verdict (*)(FieldReader&, AmsMemory&);

std::string text(std::span<const std::uint8_t> bytes) { return {bytes.begin(), bytes.end()}; }

Bytes patched(Bytes module, std::size_t offset, std::initializer_list<std::uint8_t> bytes) {
    for (const std::uint8_t byte : bytes) module.at(offset++) = byte;
    return module;
}

// The module at an odd offset, foreign bytes behind it: found from its first byte to
// the end of its last sample.
void expectFoundWhole(Recognize recognize, const Bytes& module, std::string_view title) {
    const Bytes file = concat({filler(1001), module, filler(333, 5)});
    const Verdict verdict = recognizeInMemory(recognize, file, 1001);
    ASSERT_TRUE(verdict.isFound());
    const Find& find = verdict.find();
    EXPECT_EQ(find.start, 1001);
    EXPECT_EQ(find.size, static_cast<std::int64_t>(module.size()));
    EXPECT_EQ(verdict.advance(), find.size);
    EXPECT_EQ(find.shortName, "ams");
    EXPECT_EQ(find.extension, ".ams");
    ASSERT_TRUE(find.title);
    EXPECT_EQ(text(find.title->bytes()), title);
}

void expectEveryCutRejected(Recognize recognize, const Bytes& module) {
    for (std::size_t length = 7; length < module.size(); ++length) {
        const Bytes cut(module.begin(), module.begin() + static_cast<std::ptrdiff_t>(length));
        ASSERT_FALSE(recognizeInMemory(recognize, cut, 0).isFound()) << "cut to " << length;
    }
}

// ---- Extreme's Tracker ---------------------------------------------------------------

TEST(AmsExtreme, FoundWholeAtAnOddOffset) {
    const struct {
        const char* name;
        AmsExtremeLayout layout;
    } cases[] = {
        {"one pattern, one sample", {}},
        {"version 1.00, extra data, a message",
         {.versionMinor = 0, .title = "one", .extraLength = 40, .message = "made for tunedrg"}},
        {"16-bit: two bytes a sample", {.title = "sixteen", .samples = {{.length = 20, .sixteenBit = true}}}},
        {"packed: 9 bytes and the stored packed size, whatever the unpacked length",
         {.title = "packed", .samples = {{.length = 5000, .packed = true, .packedSize = 17}, {.length = 3}}}},
        {"32 channels, 40 patterns, an empty sample last",
         {.title = "wide",
          .channels = 32,
          .patterns = 40,
          .orders = 80,
          .samples = {{.length = 7}, {.length = 0}}}},
        {"no samples, no patterns, no orders", {.title = "", .patterns = 0, .orders = 0, .samples = {}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expectFoundWhole(recognizeAmsExtreme, makeAmsExtreme(c.layout), c.layout.title);
    }
    // The layout's own arithmetic: header 18, sample header 17, title, sample name,
    // 4 channel names and pattern name, message 2, orders 2, pattern 4 + 64, data 32.
    EXPECT_EQ(makeAmsExtreme().size(), 18u + 17 + 16 + 7 + 4 + 8 + 2 + 2 + 68 + 32);
    expectEveryCutRejected(
        recognizeAmsExtreme,
        makeAmsExtreme({.samples = {{.length = 4, .packed = true, .packedSize = 3}, {.length = 5}}}));
}

TEST(AmsExtreme, FieldsThatRejectTheFind) {
    const Bytes module = makeAmsExtreme();
    constexpr std::size_t kFlags = 18 + 16;
    const struct {
        const char* name;
        std::size_t offset;
        std::initializer_list<std::uint8_t> bytes;
    } cases[] = {
        {"version 0.x", 8, {0}},
        {"version 2.x", 8, {2}},
        // Read as packed by one player, as plain by the other.
        {"flags 02h", kFlags, {0x02}},
        {"a pattern beyond the end", 18 + 17 + 16 + 7 + 4 + 8 + 2 + 2 + 3, {0xFF}},
        {"a sample beyond the end", 18, {0x00, 0x01}},
        {"more pattern names than bytes", 11, {0xFF, 0xFF}},
    };
    for (const auto& c : cases)
        EXPECT_FALSE(recognizeInMemory(recognizeAmsExtreme, patched(module, c.offset, c.bytes), 0).isFound())
            << c.name;
    // 02h on an empty sample stores nothing either way; 01h and 03h are packed alike.
    EXPECT_TRUE(
        recognizeInMemory(recognizeAmsExtreme, makeAmsExtreme({.samples = {{.length = 0}}}), 0).isFound());
    const Bytes packed = makeAmsExtreme({.samples = {{.length = 9, .packed = true, .packedSize = 5}}});
    EXPECT_TRUE(recognizeInMemory(recognizeAmsExtreme, patched(packed, kFlags, {0x01}), 0).isFound());
}

// ---- Velvet Studio -------------------------------------------------------------------

TEST(AmsVelvet, FoundWholeAtAnOddOffset) {
    const struct {
        const char* name;
        AmsVelvetLayout layout;
    } cases[] = {
        {"version 2.02", {}},
        {"version 2.01: the short tempo block", {.versionMinor = 1, .title = "two one"}},
        {"version 2.00: the 96-byte note map", {.versionMinor = 0, .title = "two"}},
        {"a description, envelopes of 0 and 64 points",
         {.title = "described",
          .description = "a song",
          .instruments = {{.envelopePoints = 0}, {.name = "wide", .envelopePoints = 64}}}},
        {"an instrument without samples, a shadow instrument that stores no data",
         {.title = "shadows",
          .patterns = 3,
          .instruments = {{.samples = {}},
                          {.samples = {{.length = 10}, {.length = 20, .sixteenBit = true}}},
                          {.shadow = 2, .samples = {{.length = 999}}}}}},
        {"packed: 9 bytes and the stored packed size",
         {.title = "packed",
          .instruments = {{.samples = {{.length = 4000, .packed = true, .packedSize = 33}}}}}},
        {"no instruments, no patterns", {.title = "", .patterns = 0, .orders = 0, .instruments = {}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expectFoundWhole(recognizeAmsVelvet, makeAmsVelvet(c.layout), c.layout.title);
    }
    expectEveryCutRejected(
        recognizeAmsVelvet,
        makeAmsVelvet(
            {.instruments = {{.samples = {{.length = 5, .packed = true, .packedSize = 4}, {.length = 6}}},
                             {.shadow = 1}}}));
}

TEST(AmsVelvet, FieldsThatRejectTheFind) {
    const Bytes module = makeAmsVelvet({.title = "v"});
    // 7 pattern, 8 title (1), 9 minor, 10 major, 11 instruments, 12 patterns, 14
    // orders, 16 tempo block (8), 24 the instrument: name (7), count, map (120),
    // envelopes from 152 (5 + 6 each).
    constexpr std::size_t kFirstEnvelope = 24 + 7 + 1 + 120;
    const struct {
        const char* name;
        std::size_t offset;
        std::initializer_list<std::uint8_t> bytes;
    } cases[] = {
        {"version 2.03", 9, {3}},
        {"version 3.00", 10, {3}},
        {"65 envelope points: more than the players hold", kFirstEnvelope + 4, {65}},
        {"a sample beyond the end", kFirstEnvelope + 33 + 5 + 7, {0x00, 0x00, 0x01}},
    };
    for (const auto& c : cases)
        EXPECT_FALSE(recognizeInMemory(recognizeAmsVelvet, patched(module, c.offset, c.bytes), 0).isFound())
            << c.name;

    // A description length below its own 11-byte head: one player skips the head, the
    // other reads the length.
    ByteBuilder shortDescription(makeAmsVelvet({.title = "v", .instruments = {}}));
    const std::size_t description = 24 + 8 + 32;
    ASSERT_EQ(shortDescription.build()[description], 11);
    shortDescription.at(description).u8(10);
    EXPECT_FALSE(recognizeInMemory(recognizeAmsVelvet, shortDescription.build(), 0).isFound());
}

TEST(AmsVelvet, InstrumentsJudgedInPlaceAsFieldByField) {
    // Where the window holds an instrument it is judged in place; from a source that
    // holds nothing, field by field: the same verdicts, whole and cut anywhere.
    const Bytes module = makeAmsVelvet(
        {.instruments = {
             {.samples = {{.length = 5, .packed = true, .packedSize = 4}, {.length = 6, .sixteenBit = true}}},
             {.samples = {}},
             {.shadow = 1, .samples = {{.length = 50}}, .envelopePoints = 64}}});
    for (std::size_t length = 8; length <= module.size(); ++length) {
        const Bytes file =
            concat({filler(77), Bytes(module.begin(), module.begin() + static_cast<std::ptrdiff_t>(length))});
        const Verdict held = recognizeInMemory(recognizeAmsVelvet, file, 77);
        CountingSource source(file);
        FieldReader reader(source, 77, source.size());
        AmsMemory memory;
        const Verdict byField = recognizeAmsVelvet(reader, memory);
        ASSERT_EQ(held.kind(), byField.kind()) << "cut to " << length;
        EXPECT_EQ(held.advance(), byField.advance()) << "cut to " << length;
        EXPECT_EQ(held.isFound(), length == module.size()) << "cut to " << length;
    }
}

// ---- both ------------------------------------------------------------------------------

TEST(Ams, NestedHeadersInOneLongRunWalkItOnce) {
    // An Extreme header owing 65,535 patterns of 56 bytes, one short of them stored,
    // each holding another such header: every walk runs past the end of the file, the
    // inner ones along the rest of the outer one's names and patterns. With the memory
    // the runs are walked about once, not once a header.
    const auto header = [](ByteBuilder& b) {
        b.bytes("Extreme").u8(0x30).u8(1).u8(0).u8(0).le16(0xFFFF).le16(0).u8(0).le16(0);
    };
    ByteBuilder b;
    header(b);
    b.u8(0).u8(0).fill(0xFFFF, 0);  // title, one channel name, the pattern names
    b.le16(0);                      // message
    for (int i = 0; i < 0xFFFE; ++i) {
        b.le32(56);
        header(b);
        b.fill(56 - 18, 0);
    }
    const Bytes file = b.build();
    const RecognizerScan scan = scanWithRecognizer(recognizeAmsExtreme, file, "Extreme");
    EXPECT_TRUE(scan.finds.empty());
    EXPECT_EQ(scan.calls, 0xFFFFu);
    EXPECT_LT(scan.accesses, 0xFFFFu * 100);
}

// ---- players ---------------------------------------------------------------------------

TEST(AmsPlayers, OpenmptReadsTheHeaderFieldsOfTheCopies) {
    const auto openmpt = findTool("openmpt123");
    if (!openmpt) GTEST_SKIP() << "openmpt123 is not installed: skipped the player check of the AMS copies";
    const struct {
        Recognize recognize;
        Bytes module;
        std::string type, title;
        int channels, patterns, samples;
    } cases[] = {
        {recognizeAmsExtreme,
         makeAmsExtreme(
             {.title = "extreme tune", .channels = 6, .patterns = 3, .samples = {{}, {.length = 8}}}),
         "ams (Extreme's Tracker)", "extreme tune", 6, 3, 2},
        {recognizeAmsExtreme,
         makeAmsExtreme({.versionMinor = 0,
                         .title = "extreme packed",
                         .samples = {{.length = 64, .packed = true, .packedSize = 20}}}),
         "ams (Extreme's Tracker)", "extreme packed", 4, 1, 1},
        {recognizeAmsVelvet,
         makeAmsVelvet(
             {.title = "velvet tune",
              .patterns = 2,
              .instruments = {{}, {.samples = {{.length = 9, .sixteenBit = true}, {.length = 3}}}}}),
         "ams (Velvet Studio)", "velvet tune", 32, 2, 3},
        {recognizeAmsVelvet, makeAmsVelvet({.versionMinor = 0, .title = "velvet old"}), "ams (Velvet Studio)",
         "velvet old", 32, 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        const Bytes file = concat({filler(77), c.module, filler(19, 3)});
        const Verdict verdict = recognizeInMemory(c.recognize, file, 77);
        ASSERT_TRUE(verdict.isFound());
        const auto begin = file.begin() + verdict.find().start;
        const Bytes copy(begin, begin + verdict.find().size);
        ASSERT_EQ(copy, c.module);
        ScratchDir dir;
        dir.write("copy.ams", copy);
        auto info = openmptInfo(*openmpt, dir / "copy.ams");
        expectOpenmptHeader(info, {c.type, c.title, c.channels, c.patterns, c.samples});
    }
}

}  // namespace
}  // namespace tunedrg::test
