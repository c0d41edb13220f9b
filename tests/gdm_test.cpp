// GDM: the largest end of what the header points to, at odd offsets and in either
// order of the structures; cut files, header checks, the real file, bounded cost on a
// file of headers, and what players read from a constructed module.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "formats/trackers/gdm.hpp"
#include "second_wave_gdm.hpp"
#include "support/cli.hpp"
#include "support/corpus.hpp"
#include "support/recognize.hpp"
#include "support/recognizer_scan.hpp"
#include "support/scan_cases.hpp"
#include "support/tools.hpp"

namespace tunedrg::test {
namespace {

// Overwrites bytes in place and never changes the length. The module is taken by value, so the
// caller's copy stays whole and each case can start from the same undamaged module. at() throws if
// a patch runs past the end, so a wrong offset stops the test instead of writing outside the
// buffer.
Bytes patched(Bytes module, std::size_t offset, std::initializer_list<std::uint8_t> bytes) {
    for (const std::uint8_t byte : bytes) module.at(offset++) = byte;
    return module;
}

// Gives the title as the 32-byte field holds it, filled up with zeros, because the tests compare
// the whole field and not just its text. A title of exactly 32 characters gets no zero at all; a
// longer one would be cut.
std::string padded(std::string_view title) {
    std::string all(title);
    all.resize(32, '\0');
    return all;
}

// The module between filler at an odd offset is found whole, and foreign bytes behind
// it are left out.
void expectFoundWhole(const Bytes& module, std::string_view title) {
    const Bytes file = concat({filler(1001), module, ascii("FCFCUFF100"), filler(33)});
    const Verdict verdict = recognizeInMemory(recognizeGdm, file, 1001);
    ASSERT_TRUE(verdict.isFound());
    const Find& find = verdict.find();
    EXPECT_EQ(find.start, 1001);
    EXPECT_EQ(find.size, sizeOf(module));
    // The scan must continue directly behind the module: a smaller advance would search its
    // contents again, a larger one could step over a neighbour.
    EXPECT_EQ(verdict.advance(), find.size);
    EXPECT_EQ(find.shortName, "gdm");
    EXPECT_EQ(find.extension, ".gdm");
    ASSERT_TRUE(find.title);
    EXPECT_EQ(std::string(find.title->bytes().begin(), find.title->bytes().end()), padded(title));
}

TEST(Gdm, FoundWholeAtAnOddOffset) {
    const struct {
        const char* name;
        GdmLayout layout;
    } cases[] = {
        {"one pattern, one sample", {}},
        {"sample headers in front of the orders", {.title = "headers first", .sampleHeadersFirst = true}},
        {"a message behind the sample data", {.title = "message", .message = "made for tunedrg"}},
        {"256 patterns and 256 samples",
         {.title = "a title of all thirty-two bytes!",
          .patterns = 256,
          .sampleLengths = std::vector<std::uint32_t>(256, 3)}},
        {"the last sample empty: the one before ends the data", {.sampleLengths = {64, 0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expectFoundWhole(makeGdm(c.layout), c.layout.title);
    }
    // Pins the default layout at 353 bytes: header, one order byte, a pattern of 69, one sample
    // header of 62 and 64 bytes of sample data. The header checks below patch fixed positions such
    // as 157 + 1, the pattern's length word, and rely on it.
    EXPECT_EQ(makeGdm().size(), 157u + 1 + 69 + 62 + 64);
    // Both orders are cut because a different structure lies behind the others in the file each
    // time. The cuts run from the four signature bytes to one byte short of the whole, and each
    // must be rejected.
    for (const GdmLayout& layout : {GdmLayout{}, GdmLayout{.sampleHeadersFirst = true}}) {
        const Bytes module = makeGdm(layout);
        for (std::size_t length = 4; length < module.size(); ++length) {
            const Bytes cut(module.begin(), module.begin() + static_cast<std::ptrdiff_t>(length));
            ASSERT_FALSE(recognizeInMemory(recognizeGdm, cut, 0).isFound()) << "cut to " << length;
        }
    }
}

TEST(Gdm, HeaderChecksAndPointersPastTheEnd) {
    const Bytes module = makeGdm();
    const auto size = module.size();
    const struct {
        const char* name;
        std::size_t offset;
        // An initializer_list only refers to its bytes. They live as long as this array because
        // the rows are initialized in place; a row copied somewhere that outlives the array would
        // dangle.
        std::initializer_list<std::uint8_t> bytes;
    } cases[] = {
        {"no 0Dh 0Ah 1Ah", 68, {0x0D, 0x0A, 0x00}},
        {"no GMFS", 71, {'G', 'M', 'F', 'F'}},
        {"format version 1.1", 75, {1, 1}},
        {"format version 2.0", 75, {2, 0}},
        {"a pattern length that does not cover its own word", 157 + 1, {1, 0}},
        {"a pattern length past the end", 157 + 1, {0xFF, 0xFF}},
        {"two patterns: the second's word past the end", 127, {1}},
        {"an order table past the end", 118, {0xFF, 0xFF, 0, 0}},
        {"sample headers past the end", kGdmSampleHeaderOffsetField, {0xFF, 0xFF, 0, 0}},
        {"sample data past the end", kGdmSampleDataOffsetField, {0xFF, 0xFF, 0, 0}},
        {"a message past the end", 137, {0xFF, 0xFF, 0, 0, 1, 0, 0, 0}},
        {"a scrolly script past the end", 145, {0xFF, 0xFF, 0, 0, 1, 0}},
        {"a text graphic past the end", 151, {0xFF, 0xFF, 0, 0, 1, 0}},
    };
    for (const auto& c : cases)
        EXPECT_FALSE(recognizeInMemory(recognizeGdm, patched(module, c.offset, c.bytes), 0).isFound())
            << c.name;

    // A text block of length 0 is absent wherever its offset points; one of length 1
    // at the end adds its byte.
    const struct {
        const char* name;
        std::size_t field;
        std::initializer_list<std::uint8_t> bytes;
        // The expected size of the find, not of the file: the five filler bytes appended below
        // must stay out of it, except for the one byte that the last case claims. There the offset
        // is 353, stored as 61h 01h, and the length 1, so the end moves to 354.
        std::int64_t size;
    } ends[] = {
        {"message of length 0", 137, {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0}, sizeOf(module)},
        {"graphic of length 0", 151, {0xFF, 0xFF, 0xFF, 0xFF, 0, 0}, sizeOf(module)},
        {"graphic of one byte behind the module",
         151,
         {static_cast<std::uint8_t>(size), static_cast<std::uint8_t>(size >> 8), 0, 0, 1, 0},
         sizeOf(module) + 1},
    };
    for (const auto& c : ends) {
        const Verdict verdict =
            recognizeInMemory(recognizeGdm, concat({patched(module, c.field, c.bytes), filler(5)}), 0);
        ASSERT_TRUE(verdict.isFound()) << c.name;
        EXPECT_EQ(verdict.find().size, c.size) << c.name;
    }
}

TEST(Gdm, TheRealFileAtOddOffsets) {
    const Bytes module = corpusFile("libxmp-testdata__m__3d_foot.gdm");
    // Guards the fixture itself: with another edition of the corpus file the sizes expected below
    // would mean nothing.
    ASSERT_EQ(module.size(), 98763u);
    for (const std::size_t offset : {1u, 777u, 40001u}) {
        const Bytes file = concat({filler(offset), module, filler(129)});
        const Verdict verdict = recognizeInMemory(recognizeGdm, file, static_cast<std::int64_t>(offset));
        ASSERT_TRUE(verdict.isFound()) << offset;
        EXPECT_EQ(verdict.find().start, static_cast<std::int64_t>(offset));
        EXPECT_EQ(verdict.find().size, 98763);
        EXPECT_EQ(std::string(verdict.find().title->bytes().begin(), verdict.find().title->bytes().end()),
                  padded("finally..i-play"));
    }
}

TEST(Gdm, AFileOfHeadersCostsAFixedAmountForEach) {
    // Headers 157 bytes apart, each naming 256 patterns of two bytes and 256 sample
    // headers in one region behind them, and sample data beyond the end of the file:
    // each walks all of it and is rejected. Each find reads its header, 256 words and
    // 256 lengths, no more, and hides no later header.
    constexpr int kHeaders = 200;
    const Bytes module = makeGdm();
    const Bytes header(module.begin(), module.begin() + 157);
    // The shared region begins where the last header ends, at 157 * 200 = 31400.
    const std::size_t region = 157 * kHeaders;
    ByteBuilder b;
    for (int h = 0; h < kHeaders; ++h) {
        const std::size_t start = 157 * static_cast<std::size_t>(h);
        // Offsets in a GDM count from the module's own start, so each header needs its own
        // distance to the shared region: 31400 for the first, 157 for the last.
        const auto toRegion = static_cast<std::uint32_t>(region - start);
        b.at(start).bytes(header);
        // From 123 on: pattern offset, pattern count less one, sample header offset, sample data
        // offset, sample count less one. A stored 255 therefore means 256, the most that the byte
        // can name.
        b.at(start + 123).le32(toRegion).u8(255).le32(toRegion).le32(0xFFFFFFF0u).u8(255);
    }
    b.at(region);
    // 256 * 31 words make 15872 bytes, room for 256 sample headers of 62. Read as patterns, each
    // word is a length of 2 that covers just itself, so the walk moves on by the smallest step and
    // visits all 256.
    for (int i = 0; i < 256 * 31; ++i) b.le16(2);
    const Bytes file = b.build();
    const RecognizerScan scan = scanWithRecognizer(recognizeGdm, file, "GDM\xFE");
    EXPECT_TRUE(scan.finds.empty());
    // One call for each header shows that no rejection skipped a later one.
    EXPECT_EQ(scan.calls, static_cast<std::uint64_t>(kHeaders));
    // With 256 patterns and 256 samples this is 513 reads a header, 102600 in all. Equality also
    // fails if the walk ends early, which an upper limit would let pass.
    EXPECT_EQ(scan.accesses, scan.calls * (1 + kGdmMostPatterns + kGdmMostSamples));
}

// Shared by both player tests. The pattern and sample counts expected from openmpt123 below repeat
// these values, so change them together.
const GdmLayout kPlayedLayout{
    .title = "tunedrg gdm", .patterns = 3, .sampleLengths = {64, 100}, .sampleHeadersFirst = true};

TEST(Gdm, OpenmptReadsTheConstructedModule) {
    const auto openmpt = findTool("openmpt123");
    if (!openmpt) GTEST_SKIP() << "openmpt123 is not installed: skipped the player check of the GDM fixture";
    ScratchDir dir;
    dir.write("fixture.gdm", makeGdm(kPlayedLayout));
    auto info = openmptInfo(*openmpt, dir.path() / "fixture.gdm");
    EXPECT_EQ(info["Type"].substr(0, 3), "gdm");
    EXPECT_EQ(info["Title"], "tunedrg gdm");
    EXPECT_EQ(info["Patterns"], "3");
    EXPECT_EQ(info["Samples"], "2");
}

TEST(Gdm, XmpLoadsTheConstructedModule) {
    const auto xmp = findTool("xmp");
    if (!xmp) GTEST_SKIP() << "xmp is not installed: skipped the loading check of the GDM fixture";
    ScratchDir dir;
    dir.write("fixture.gdm", makeGdm(kPlayedLayout));
    const ToolResult loaded = runTool(*xmp, {"--load-only", (dir.path() / "fixture.gdm").string()});
    EXPECT_EQ(loaded.exitCode, 0) << loaded.output << loaded.errors;
}

}  // namespace
}  // namespace tunedrg::test
