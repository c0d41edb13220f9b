// STM and S3M: their size rules, rejections, where the next pass starts, the report
// lines, and the second look at S3M instrument records through the position table.
#include <gtest/gtest.h>

#include "fixtures.hpp"
#include "formats/trackers/scream_tracker.hpp"
#include "support/cli.hpp"
#include "support/in_process.hpp"
#include "support/scan_cases.hpp"
#include "support/transcript.hpp"

namespace tunedrg::test {
namespace {

// Builds STM and S3M images in memory, bends single fields of them, and checks what the scanner
// makes of the result. The size helpers are called directly first; the same images then go through
// expectScan, which compares the finds and the start of each pass, and through the command line,
// where console output and the copied file must match. The S3M helpers read counts and record
// positions back out of the built image, so a field must be patched while the counts and table
// that lead to it are still intact.
Bytes withoutLastByte(Bytes bytes) {
    bytes.pop_back();
    return bytes;
}

// --- STM -------------------------------------------------------------------------

TEST(StmSize, HighestParagraphDecides) {
    // Pairs are {length, paragraph}. Slots not given stay zero and so count as unused.
    auto size = [](std::vector<StmSample> used) {
        std::array<StmSample, kStmSampleCount> samples{};
        std::copy(used.begin(), used.end(), samples.begin());
        return stmSize(samples);
    };
    // Paragraph 100 is the highest and two samples share it. The first one's length decides,
    // giving 1900; the next line swaps them and gets 1700.
    EXPECT_EQ(size({{500, 80}, {300, 100}, {100, 100}}), 100 * 16 + 300) << "first among equals";
    EXPECT_EQ(size({{100, 100}, {300, 100}}), 100 * 16 + 100) << "first among equals, the other way";
    // The sample at paragraph 20 ends at 20 * 16 + 600 = 920, yet the one at paragraph 30 decides:
    // 30 * 16 + 100 = 580.
    EXPECT_EQ(size({{600, 20}, {100, 30}}), 580) << "not the largest end";
    EXPECT_EQ(size({}), 0) << "no sample";
    EXPECT_EQ(size({{900, 0}, {0, 50}}), 0) << "a length at paragraph 0, a paragraph without length";
    // The result, 1,114,095, does not fit 16 bits, so the sum must be formed in a wider type.
    EXPECT_EQ(size({{0xFFFF, 0xFFFF}}), 65535 * 16 + 65535) << "largest";
}

// The worked example: 500 bytes at paragraph 80, 300 and 100 bytes at paragraph 100.
Bytes workedStm() {
    // The first sample ends at 80 * 16 + 500 = 1780 and the second at 100 * 16 + 300 = 1900, which
    // is the size of the module.
    return makeStm({.title = "worked stm", .patterns = 0, .samples = {{500, 80}, {300, 100}, {100, 100}}});
}

// The length of 400 stays in place, so the zero paragraph alone is what leaves the module without
// a usable sample.
Bytes stmWithParagraphZero() {
    ByteBuilder b(makeStm({.samples = {{.length = 400}}}));
    b.at(62).le16(0);  // sample 0's paragraph
    return b.build();
}

TEST(StmRecognizer, SizesRejectionsAndNextPass) {
    const Bytes worked = workedStm();
    ASSERT_EQ(worked.size(), 1900u);
    // Each case gives the name, the data, the expected {start, size} finds, the expected pass
    // starts and, where needed, the answers typed. The pattern sits 20 bytes into a module. With
    // 1Ah behind it the next pass starts 4 bytes after the pattern's start (20 + 4 = 24), whether
    // or not the module is accepted; without 1Ah it starts 1 byte after (100 + 1 = 101). Answering
    // S adds one byte to the former, giving 25.
    const ScanCase cases[] = {
        {"the worked example", concat({worked, filler(9)}), {{0, 1900}}, {0, 24}},
        {"at an offset", concat({filler(77), worked}), {{77, 1900}}, {0, 77 + 24}},
        {"ending exactly at the end", worked, {{0, 1900}}, {0, 24}},
        {"one byte beyond the end", withoutLastByte(worked), {}, {0, 24}},
        {"the highest paragraph, not the largest end",
         makeStm({.patterns = 0, .samples = {{600, 20}, {100, 30}}}),
         {{0, 580}},
         {0, 24}},
        {"no sample has a length", makeStm({.samples = {}}), {}, {0, 24}},
        {"the only sample at paragraph 0", stmWithParagraphZero(), {}, {0, 24}},
        {"no 1Ah behind the pattern", concat({filler(100), ascii("!Scream!x"), filler(50)}), {}, {0, 101}},
        {"no 1Ah, below 20", concat({filler(5), ascii("!Scream!x"), filler(50)}), {}, {0, 6}},
        {"1Ah, below 20", concat({filler(5), ascii("!Scream!\x1A"), filler(2000)}), {}, {0, 9}},
        {"the pattern as the last 8 bytes: no 1Ah", concat({filler(100), ascii("!Scream!")}), {}, {0, 101}},
        {"the 31st length beyond the end",
         concat({filler(20), ascii("!Scream!\x1A"), filler(900)}),
         {},
         {0, 24}},
        {"answer S: one byte further", worked, {}, {0, 25}, "s\n"},
    };
    for (const ScanCase& c : cases) expectScan(c);
}

TEST(StmCli, WorkedExample) {
    ScratchDir dir;
    // The trailing filler would show up in the copy if it ran past the 1900 bytes of the module.
    const Bytes data = concat({workedStm(), filler(100)});
    dir.write("SONG.DAT", data);

    const CliResult result = runCli({.arguments = {"SONG.DAT"}, .input = "y\n", .workDir = dir.path()});

    Transcript expected;
    expected.file("SONG.DAT").spin().erase().header(kStmHeader);
    expected.text("Название: \n").text("worked stm          \n");
    expected.text("Размер: 1900 (0000076Ch)\n").text("Смещение от начала файла: 0 (00000000h)\n");
    expected.ask().writing("mus_0.stm").spin().endFile();
    EXPECT_EQ(result.output, expected.str());
    EXPECT_EQ(dir.read("mus_0.stm"), workedStm());
}

// --- S3M -------------------------------------------------------------------------

TEST(S3mRecordsOffset, RoundsUpToAParagraph) {
    // S is orders + 2 * instruments + 2 * patterns, kept to 16 bits: 20 + 6 + 10 = 36, which
    // rounds up to 48. The result counts from the end of the 96-byte header, not from the start of
    // the module.
    EXPECT_EQ(s3mRecordsOffset(20, 3, 5), 48) << "S = 36";
    EXPECT_EQ(s3mRecordsOffset(28, 1, 1), 32) << "S = 32 stays";
    EXPECT_EQ(s3mRecordsOffset(1, 0, 0), 16);
    // 65,534 + 2 wraps to 0, and a sum of 0 gives a full 65,536 rather than 0. One order more
    // wraps to 1 and lands on the first paragraph, 16.
    EXPECT_EQ(s3mRecordsOffset(65534, 1, 0), 65536) << "S = 0";
    EXPECT_EQ(s3mRecordsOffset(65535, 1, 0), 16) << "S wraps to 1";
    EXPECT_EQ(s3mRecordsOffset(65535, 65535, 65535), 65536) << "S = 65,531 rounds up to 65,536";
    EXPECT_EQ(s3mRecordsOffset(65520, 0, 0), 65520);
}

// The order count is the little-endian word at 32, and the orders follow the 96-byte header, one
// byte each. With 20 orders the table starts at 116.
std::size_t instrumentTableAt(const Bytes& module) { return 96 + (module[32] | (module[33] << 8)); }
// A table entry is a 16-bit paragraph number, so entry 9 means byte 144. Nothing is checked
// against the size: the module must hold the entry asked for.
std::size_t recordAt(const Bytes& module, std::size_t instrument) {
    const std::size_t entry = instrumentTableAt(module) + 2 * instrument;
    return 16 * (module[entry] | (module[entry + 1] << 8));
}

// Points every entry of the instrument position table beyond the end of the file, so
// that only the records directly behind the tables can size the module.
Bytes withTableBeyondTheEnd(const Bytes& module) {
    ByteBuilder b(module);
    const std::size_t count = module[34] | (module[35] << 8);
    // 0xFFFF leads to byte 65,535 * 16 = 1,048,560. The table's place is taken from the unchanged
    // input, not from the builder being written.
    for (std::size_t i = 0; i < count; ++i) b.at(instrumentTableAt(module) + 2 * i).le16(0xFFFF);
    return b.build();
}

// Changes the number in the header only. Tables and records stay where they were, so the header
// then disagrees with the layout behind it.
Bytes withCount(const Bytes& module, std::size_t offset, std::uint16_t count) {
    ByteBuilder b(module);
    b.at(offset).le16(count);
    return b.build();
}

// Orders 20, instruments 3, patterns 5: records at 144, 224 and 304.
Bytes workedS3m() {
    // The third sample sets the size: 50 * 16 + 90 = 890, against 30 * 16 + 100 = 580 for the
    // first.
    return makeS3m({.title = "worked s3m",
                    .orders = 20,
                    .instruments = {{.length = 100, .paragraph = 30},
                                    {.marker = false},
                                    {.length = 90, .paragraph = 50}},
                    .patterns = 5});
}

// Offsets count from the start of the record, which is found through the position table. In a
// record, byte 13 is the top of the paragraph, 14 and 15 its low word, and 16 to 19 the length,
// low byte first. padTo can only lengthen the file.
Bytes withRecordFields(const Bytes& module, std::size_t instrument,
                       std::vector<std::pair<std::size_t, std::uint8_t>> bytes, std::size_t padTo = 0) {
    ByteBuilder b(module);
    for (const auto& [offset, value] : bytes) b.at(recordAt(module, instrument) + offset).u8(value);
    if (b.size() < padTo) b.resize(padTo);
    return b.build();
}

TEST(S3mRecognizer, RecordsDirectlyBehindTheTables) {
    const Bytes worked = workedS3m();
    ASSERT_EQ(worked.size(), 890u);
    ASSERT_EQ(recordAt(worked, 0), 144u);
    const Bytes plain = makeS3m();
    const Bytes multipleOf16 = makeS3m({.orders = 28, .instruments = {{.length = 300}}, .patterns = 1});
    ASSERT_EQ(recordAt(multipleOf16, 0), 96u + 32);
    // 65,534 orders and one instrument make S = 0, the wrapped sum that puts the record a full
    // 65,536 bytes behind the header.
    const Bytes wrapped = makeS3m({.orders = 65534, .instruments = {{.length = 300}}, .patterns = 0});
    ASSERT_EQ(recordAt(wrapped, 0), 96u + 65536);
    const Bytes sixteenBit = makeS3m({.instruments = {{.length = 300, .sixteenBit = true}}});
    const Bytes stereo = makeS3m({.instruments = {{.length = 300, .stereo = true}}});
    const Bytes stereoSixteenBit =
        makeS3m({.instruments = {{.length = 300, .sixteenBit = true, .stereo = true}}});
    const Bytes adpcm = makeS3m({.instruments = {{.length = 301, .adpcm = true}}});
    // With room behind the module, a size that took one byte per sample would fit in the file and
    // appear as a find that is too long.
    const Bytes adpcmThenFiller = concat({adpcm, filler(20000)});
    // The length is 0x0384 = 900. Unlike in STM, a sample at paragraph 0 still counts here; the
    // padding to 1000 lets its end at 900 fit.
    const Bytes paragraphZero = withRecordFields(plain, 0, {{14, 0}, {15, 0}, {16, 0x84}, {17, 0x03}}, 1000);
    // If this record counted, it would end at 40 * 16 + 500 = 1140. The file is padded to 1200 so
    // that only the missing marker keeps the size at 890.
    const Bytes unmarkedButLarge = withRecordFields(worked, 1, {{14, 40}, {16, 0xF4}, {17, 0x01}}, 1200);
    // A 1 in byte 13 adds 65,536 paragraphs, or 16 << 16 bytes, to the sample's position. The file
    // grows by exactly that much, so the module still ends at its last byte.
    const Bytes beyondOneMiB = withRecordFields(plain, 0, {{13, 1}}, sizeOf(plain) + (16 << 16));
    const Bytes longSample = withRecordFields(plain, 0, {{18, 1}}, sizeOf(plain) + (1 << 16));
    // Byte 19 adds 16,777,216 to the length while the file grows by only 1000 bytes, so the module
    // must be rejected.
    const Bytes longestSample = withRecordFields(plain, 0, {{19, 1}}, sizeOf(plain) + 1000);
    // SCRM sits 44 bytes into a module and the next pass starts 4 bytes after it, at 48, for finds
    // and rejections alike. Found at 30 it leaves no room for the header before it, and the pass
    // moves on to 34.
    const ScanCase cases[] = {
        {"the worked example", concat({worked, filler(3)}), {{0, 890}}, {0, 48}},
        {"the worked example, position table beyond the end",
         withTableBeyondTheEnd(worked),
         {{0, 890}},
         {0, 48}},
        {"at an offset", concat({filler(61), worked}), {{61, 890}}, {0, 61 + 48}},
        {"one byte beyond the end", withoutLastByte(worked), {}, {0, 48}},
        {"S a multiple of 16", withTableBeyondTheEnd(multipleOf16), {{0, sizeOf(multipleOf16)}}, {0, 48}},
        {"S = 0: the record at 96 + 65,536", withTableBeyondTheEnd(wrapped), {{0, sizeOf(wrapped)}}, {0, 48}},
        {"a 16-bit sample takes two bytes per sample", sixteenBit, {{0, sizeOf(sixteenBit)}}, {0, 48}},
        {"a stereo sample holds both channels", stereo, {{0, sizeOf(stereo)}}, {0, 48}},
        {"a 16-bit stereo sample: four bytes a sample",
         stereoSixteenBit,
         {{0, sizeOf(stereoSixteenBit)}},
         {0, 48}},
        {"an ADPCM sample: its table and 4 bits a sample", adpcm, {{0, sizeOf(adpcm)}}, {0, 48}},
        {"an ADPCM sample does not run into what follows", adpcmThenFiller, {{0, sizeOf(adpcm)}}, {0, 48}},
        {"900 bytes at paragraph 0 end at 900", paragraphZero, {{0, 900}}, {0, 48}},
        {"a record without SCRS adds nothing", unmarkedButLarge, {{0, 890}}, {0, 48}},
        {"byte 13 is the paragraph's top byte", beyondOneMiB, {{0, sizeOf(beyondOneMiB)}}, {0, 48}},
        {"bytes 18 and 19 are the length's top half", longSample, {{0, sizeOf(longSample)}}, {0, 48}},
        {"a length's top byte that runs past the end", longestSample, {}, {0, 48}},
        {"instrument count 0", makeS3m({.instruments = {}}), {}, {0, 48}},
        {"instrument count 32,768 reads no record", withCount(plain, 34, 0x8000), {}, {0, 48}},
        {"instrument count 65,535 reads no record", withCount(plain, 34, 0xFFFF), {}, {0, 48}},
        {"records running past the end", withCount(plain, 34, 50), {}, {0, 48}},
        {"SCRM below 44", concat({filler(30), ascii("SCRM"), filler(100)}), {}, {0, 34}},
        {"answer S: one byte further", worked, {}, {0, 49}, "s\n"},
    };
    for (const ScanCase& c : cases) expectScan(c);
}

// Default channel panning puts a 32-byte pan table behind the position tables, so the
// records start a paragraph or more later than the counts imply.
Bytes pannedS3m() {
    return makeS3m({.instruments = {{.length = 300}, {.marker = false}, {.length = 200, .sixteenBit = true}},
                    .patterns = 2,
                    .panTable = true});
}

// A panned module listing count instruments, only the last of which holds a sample.
Bytes pannedWithInstruments(std::size_t count) {
    // The unmarked records add no end, so the module can be sized only if the walk reaches the
    // very last entry. count must be at least 1, since count - 1 is unsigned.
    S3mLayout layout{.instruments = std::vector<S3mInstrumentLayout>(count - 1, {.marker = false}),
                     .panTable = true};
    layout.instruments.push_back({.length = 300});
    return makeS3m(layout);
}

TEST(S3mRecognizer, SecondLookThroughThePositionTable) {
    const Bytes panned = pannedS3m();
    ASSERT_EQ(recordAt(panned, 0), 144u) << "the counts alone put the records at 112";
    ByteBuilder oneEntryOut(panned);
    // Only the second entry is spoiled; the first still leads to a good record. One entry outside
    // the file is thus enough to reject the whole module.
    oneEntryOut.at(instrumentTableAt(panned) + 2).le16(0xFFFF);
    const Bytes wave = makeWave(20);
    // 65,535 orders and 20 patterns: S wraps to 41, so the one record is read at 144,
    // inside the file, while the position table lies beyond its end.
    const Bytes tableOut = withCount(withCount(makeS3m(), 32, 65535), 36, 20);

    // The first walk finds an end, so the table (pointing at a larger fake) is not read.
    const Bytes plain = makeS3m();
    ByteBuilder fake(plain);
    // Entry 0 now leads to byte 640, where a marked record claims 2000 bytes from paragraph 0. The
    // file is stretched to 2100 so that this end would fit, and following the table would report
    // 2000 instead of the plain module's size.
    fake.at(instrumentTableAt(plain)).le16(40);
    fake.at(640 + 14).le16(0).le16(2000).at(640 + 76).bytes("SCRS").resize(2100);

    // The pair sits on either side of the limit on the table walk: with 255 entries the last
    // record is reached, with 256 the table is left alone and no sample is found.
    const Bytes most = pannedWithInstruments(255);
    const Bytes tooMany = pannedWithInstruments(256);
    const ScanCase cases[] = {
        {"found through the table", panned, {{0, sizeOf(panned)}}, {0, 48}},
        {"a table of 255 entries is walked", most, {{0, sizeOf(most)}}, {0, 48}},
        {"a table of 256 entries is not: no sample, no module", tooMany, {}, {0, 48}},
        {"a table entry beyond the end rejects, the scan goes on",
         concat({oneEntryOut.build(), wave}),
         {{sizeOf(panned), sizeOf(wave)}},
         {0, 48, sizeOf(panned) + 4}},
        {"a table beyond the end rejects", tableOut, {}, {0, 48}},
        {"not taken when the first walk found an end", fake.build(), {{0, sizeOf(plain)}}, {0, 48}},
    };
    for (const ScanCase& c : cases) expectScan(c);
}

TEST(S3mCli, WorkedExample) {
    ScratchDir dir;
    const Bytes data = concat({workedS3m(), filler(10)});
    dir.write("SONG.DAT", data);

    const CliResult result = runCli({.arguments = {"SONG.DAT"}, .input = "y\n", .workDir = dir.path()});

    Transcript expected;
    // The title is shown padded to 28 characters, where STM pads it to 20.
    expected.file("SONG.DAT").spin().erase().header(kS3mHeader).paddedTitle("worked s3m", 28);
    expected.text("Размер: 890 (0000037Ah)\n").text("Смещение от начала файла: 0 (00000000h)\n");
    expected.ask().writing("mus_0.s3m").spin().endFile();
    EXPECT_EQ(result.output, expected.str());
    EXPECT_EQ(dir.read("mus_0.s3m"), workedS3m());
}

TEST(S3mCli, PannedModuleIsCopiedWhole) {
    ScratchDir dir;
    const Bytes module = pannedS3m();
    // 1001 is not a multiple of 16, so the copy comes out right only if paragraphs are counted
    // from the start of the module and not of the file.
    const Bytes data = concat({filler(1001), module, filler(5)});
    dir.write("GAME.DAT", data);

    const CliResult result = runCli({.arguments = {"GAME.DAT"}, .input = "y\n", .workDir = dir.path()});

    Transcript expected;
    expected.file("GAME.DAT").spin().erase().header(kS3mHeader).paddedTitle("tunedrg s3m", 28);
    expected.sizeAndOffset(module.size(), 1001).ask().writing("mus_0.s3m").spin().endFile();
    EXPECT_EQ(result.output, expected.str());
    EXPECT_EQ(dir.read("mus_0.s3m"), module);
}

}  // namespace
}  // namespace tunedrg::test
