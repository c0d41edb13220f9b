// MTM: the section sum in 64 bits, rejections, where the next pass starts, the report.
#include <gtest/gtest.h>

#include "fixtures.hpp"
#include "formats/trackers/mtm.hpp"
#include "support/cli.hpp"
#include "support/scan_cases.hpp"
#include "support/transcript.hpp"

namespace tunedrg::test {
namespace {

// The sum is 194 + 37 per sample + 192 per track + 64 per pattern + the comment, with one pattern
// more than lastPattern says. One track and two samples give 194 + 74 + 192 + 64 = 524, and all
// fields zero still leave 194 + 64 = 258.
TEST(MtmSize, SectionsBeforeTheSamples) {
    EXPECT_EQ(mtmSizeBeforeSamples({.tracks = 1, .lastPattern = 0, .commentLength = 0, .samples = 2}), 524);
    EXPECT_EQ(mtmSizeBeforeSamples({}), 258) << "the least";
    EXPECT_EQ(mtmSizeBeforeSamples({.tracks = 400}), 258 + 400 * 192) << "beyond 65,535";
    EXPECT_EQ(
        mtmSizeBeforeSamples({.tracks = 65535, .lastPattern = 255, .commentLength = 65535, .samples = 255}),
        194 + 37 * 255 + 192 * 65535 + 64 * 256 + 65535)
        << "the most";
}

// Only widths 1 and 4 write anything; any other width returns the module unchanged.
Bytes patched(const Bytes& module, std::size_t offset, std::uint32_t value, int width) {
    ByteBuilder b(module);
    // Moves the write position, so the value overwrites bytes in place and the size stays the
    // same.
    b.at(offset);
    if (width == 1) b.u8(static_cast<std::uint8_t>(value));
    if (width == 4) b.le32(value);
    return b.build();
}

Bytes withoutLastByte(Bytes bytes) {
    bytes.pop_back();
    return bytes;
}

// The next pass starts three bytes behind the start of the match, found or not, and one further
// after answer S. The sample lengths lie at 88 and, one 37-byte record on, at 125. FFFFFFFFh + 1
// would be 0 in 32 bits and leave 524 bytes, which fit the file and would pass as a find; in 64
// bits the size is 4,294,967,820 and is rejected.
TEST(MtmRecognizer, SizesRejectionsAndNextPass) {
    const Bytes worked = makeMtm();  // 1 track, last pattern 0, no comment, samples of 100 and 200
    ASSERT_EQ(worked.size(), 824u);
    const Bytes noSamples = makeMtm({.sampleLengths = {}});
    // The tracks alone take 76,800 bytes, more than a 16-bit size could hold.
    const Bytes manyTracks = makeMtm({.tracks = 400, .sampleLengths = {10}});
    const Bytes withComment = makeMtm({.commentLength = 100});
    const ScanCase cases[] = {
        {"the worked example", concat({worked, filler(7)}), {{0, 824}}, {0, 3}},
        {"at an offset", concat({filler(91), worked}), {{91, 824}}, {0, 94}},
        {"ending exactly at the end", worked, {{0, 824}}, {0, 3}},
        {"one byte beyond the end", withoutLastByte(worked), {}, {0, 3}},
        {"version byte 0", patched(worked, 3, 0x00, 1), {{0, 824}}, {0, 3}},
        {"version byte FFh", patched(worked, 3, 0xFF, 1), {{0, 824}}, {0, 3}},
        {"the last order number takes no part", patched(worked, 27, 127, 1), {{0, 824}}, {0, 3}},
        {"no samples: the header part alone", noSamples, {{0, 450}}, {0, 3}},
        {"400 tracks", manyTracks, {{0, 258 + 37 + 400 * 192 + 10}}, {0, 3}},
        {"a comment", withComment, {{0, 924}}, {0, 3}},
        {"a sample length of FFFFFFFFh", patched(worked, 88, 0xFFFFFFFF, 4), {}, {0, 3}},
        {"FFFFFFFFh and 1 do not wrap to 0",
         patched(patched(worked, 88, 0xFFFFFFFF, 4), 125, 1, 4),
         {},
         {0, 3}},
        {"MTM as the last 30 bytes", concat({filler(100), ascii("MTM"), filler(27)}), {}, {0, 103}},
        {"MTM as the last 3 bytes", concat({filler(100), ascii("MTM")}), {}, {0, 103}},
        {"a sample count that reads lengths past the end", patched(worked, 30, 255, 1), {}, {0, 3}},
        {"answer S: one byte further", worked, {}, {0, 4}, "s\n"},
    };
    for (const ScanCase& c : cases) expectScan(c);
}

// The 20 foreign bytes behind the module must stay out of the copy, and the size line is written
// out to pin its form: 824 is 338h.
TEST(MtmCli, WorkedExample) {
    ScratchDir dir;
    const Bytes module = makeMtm({.title = "worked mtm"});
    dir.write("SONG.DAT", concat({module, filler(20)}));

    const CliResult result = runCli({.arguments = {"SONG.DAT"}, .input = "y\n", .workDir = dir.path()});

    Transcript expected;
    expected.file("SONG.DAT").spin().erase().header(kMtmHeader).paddedTitle("worked mtm", 20);
    expected.text("Размер: 824 (00000338h)\n").text("Смещение от начала файла: 0 (00000000h)\n");
    expected.ask().writing("mus_0.mtm").spin().endFile();
    EXPECT_EQ(result.output, expected.str());
    EXPECT_EQ(dir.read("mus_0.mtm"), module);
}

}  // namespace
}  // namespace tunedrg::test
