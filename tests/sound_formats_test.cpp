// Wave, voice and MIDI recognizers: sizes, rejections and where the next pass starts.
#include <gtest/gtest.h>

#include "fixtures.hpp"
#include "support/in_process.hpp"
#include "support/scan_cases.hpp"
#include "support/transcript.hpp"

namespace tunedrg::test {
namespace {

// Builds small wave, voice and MIDI files in memory and checks what the scan makes of them. The
// helpers write length fields and bodies independently where a test needs them to disagree. The
// three recognizer tests feed tables of cases to expectScan, each giving the bytes, the expected
// finds as offset and size, and the offsets where passes start. The last test instead compares the
// console output of a declined find, character by character.
Bytes riff(std::uint32_t lengthField, std::size_t total) { return makeRiff(lengthField, total); }

TEST(WaveRecognizer, SizeRule) {
    // A find is the length field plus 8 header bytes: 100 + 8 = 108 fits, 101 + 8 = 109 does not.
    // FFFFFFFFh + 8 would be 7 in 32-bit arithmetic and look like a tiny valid file. The next pass
    // starts 4 bytes behind the signature, whether or not it was a find, hence 50 + 4 = 54 for the
    // cut-off header.
    const ScanCase cases[] = {
        {"length 100 in 108 bytes", riff(100, 108), {{0, 108}}, {0, 4}},
        {"length 101: one byte too long", riff(101, 108), {}, {0, 4}},
        {"length 0: the 8 header bytes", riff(0, 108), {{0, 8}}, {0, 4}},
        {"length FFFFFFFFh never wraps", riff(0xFFFFFFFF, 108), {}, {0, 4}},
        {"RIFF whose length field is cut off is rejected",
         concat({filler(50), Bytes{'R', 'I', 'F', 'F', 1, 2, 3}}),
         {},
         {0, 54}},
        {"any form type counts", makeRiff(12, 20, "AVI "), {{0, 20}}, {0, 4}},
    };
    for (const ScanCase& c : cases) expectScan(c);
}

// The header written here is 26 bytes, so 26 is the data offset that puts blocks directly behind
// it.
Bytes voc(std::uint16_t dataOffset, const Bytes& blocks, std::size_t total = 0) {
    ByteBuilder b;
    b.bytes("Creative Voice File").u8(0x1A).le16(dataOffset).le16(0x010A).le16(0x1129);
    b.at(dataOffset).bytes(blocks);
    // A total of 0 keeps the built length, so the file ends with its last block byte; a smaller
    // total cuts, which leaves data offset 500 outside a 40-byte file.
    if (total != 0) b.resize(total);
    return b.build();
}

// The length counts the body alone, so a block takes length + 4 bytes, and it must fit in 24 bits.
Bytes block(std::uint8_t type, std::uint32_t length) {
    ByteBuilder b;
    b.u8(type).le24(length).fill(length, 0x80);
    return b.build();
}

TEST(VoiceRecognizer, BlockWalk) {
    // The walk should stop at 26 + 104 + 1 = 131; padding to 140 shows that the size comes from
    // the blocks, not from the file's end.
    const Bytes one = concat({block(1, 100), Bytes{0}});
    const ScanCase cases[] = {
        {"one block then the terminator: 26 + 4 + 100 + 1", voc(26, one, 140), {{0, 131}}, {0, 16}},
        {"data offset 0 reads the C of the signature as a type", voc(0, {}, 40), {{0, 1}}, {0, 16}},
        {"type 9 carries a body like types 1 to 8",
         voc(26, concat({block(9, 10), Bytes{0}}), 60),
         {{0, 41}},
         {0, 16}},
        {"type 10 ends the walk at its type byte", voc(26, concat({block(10, 10)}), 60), {{0, 27}}, {0, 16}},
        {"type 200 ends the walk too", voc(26, Bytes{200}, 27), {{0, 27}}, {0, 16}},
        {"a type 1..8 byte that is the file's last ends the walk", voc(26, Bytes{3}), {{0, 27}}, {0, 16}},
        {"a type byte with 2 bytes behind it: rejected", voc(26, Bytes{3, 1, 2}), {}, {0, 16}},
        {"a block running past the end: no report", voc(26, concat({block(1, 50)}), 60), {}, {0, 16}},
        {"a last block ending exactly at the end, no terminator", voc(26, block(1, 10)), {{0, 40}}, {0, 16}},
        {"a data offset beyond the end", voc(500, {}, 40), {}, {0, 16}},
        {"two blocks",
         voc(26, concat({block(1, 10), block(2, 5), Bytes{0}}), 60),
         {{0, 26 + 14 + 9 + 1}},
         {0, 16}},
    };
    for (const ScanCase& c : cases) expectScan(c);
}

Bytes midiHeader(std::uint32_t headerLength = 6) {
    ByteBuilder b;
    b.bytes("MThd").be32(headerLength).be16(0).be16(1).be16(96);
    // Only the low byte sizes the header, so 106h still gives 8 + 6 = 14 bytes; a low byte under 6
    // would cut the fields just written.
    return b.resize(8 + (headerLength & 0xFF)).build();
}

// The claimed length and the bytes present are separate, so a track can claim more than the file
// holds.
Bytes track(std::uint32_t length, std::size_t present) {
    ByteBuilder b;
    b.bytes("MTrk").be32(length).fill(present, 0);
    return b.build();
}

TEST(MidiRecognizer, ChunkWalk) {
    const Bytes file42 = concat({midiHeader(), track(20, 20)});
    // FFFFFFF8h plus the 8-byte chunk header is 0 in 32 bits, which would leave a wrapping walk on
    // the same chunk. The header's count field is 1 in every case, yet the two-track case expects
    // both chunks: 14 + 12 + 10 = 36.
    const ScanCase cases[] = {
        {"42 bytes ending exactly at the end", file42, {{0, 42}}, {0, 4}},
        {"followed by 4 bytes that are no MTrk",
         concat({file42, Bytes{'a', 'b', 'c', 'd'}}),
         {{0, 42}},
         {0, 4}},
        {"followed by only 3 bytes: no room for an id, the file is whole",
         concat({file42, Bytes{1, 2, 3}}),
         {{0, 42}},
         {0, 4}},
        {"only the lowest header length byte counts",
         concat({midiHeader(0x106), track(0, 0), Bytes{'x', 'y', 'z', 'w'}}),
         {{0, 22}},
         {0, 4}},
        {"no MTrk behind the header: size 14", concat({midiHeader(), filler(10)}), {{0, 14}}, {0, 4}},
        {"a header with nothing behind it: 14 bytes", midiHeader(), {{0, 14}}, {0, 4}},
        {"track length 00 00 80 00 is 32,768",
         concat({midiHeader(), track(0x8000, 0x8000)}),
         {{0, 14 + 8 + 0x8000}},
         {0, 4}},
        {"track length 80000000h runs past the end",
         concat({midiHeader(), track(0x80000000, 50)}),
         {},
         {0, 4}},
        {"track length FFFFFFF8h runs past the end",
         concat({midiHeader(), track(0xFFFFFFF8, 50)}),
         {},
         {0, 4}},
        {"the walk counts the chunks it meets",
         concat({midiHeader(), track(4, 4), track(2, 2), filler(6)}),
         {{0, 14 + 12 + 10}},
         {0, 4}},
    };
    for (const ScanCase& c : cases) expectScan(c);
}

TEST(SoundReports, ExactLines) {
    const Bytes wave = riff(100, 108);
    const ScanTrace waveTrace = scanInProcess({.data = wave, .answers = "n\n", .fileName = "w.bin"});
    Transcript expected;
    // The two spins match the two passes, at 0 and 4, that the size test expects for these same
    // bytes.
    expected.file("w.bin").spin().erase().header(kWaveHeader).text("Размер: 108 (0000006Ch)\n");
    expected.text("Смещение от начала файла: 0 (00000000h)\n").ask().spin().endFile();
    // The in-process output lacks the banner that the transcript begins with, so it is put in
    // front before comparing.
    EXPECT_EQ(kBannerLine + waveTrace.output, expected.str());

    const Bytes voice = voc(26, concat({block(1, 100), Bytes{0}}));
    const ScanTrace vocTrace = scanInProcess({.data = voice, .answers = "n\n", .fileName = "v.bin"});
    Transcript expectedVoc;
    expectedVoc.file("v.bin").spin().erase().header(kVocHeader).text("Размер: 131 (00000083h)\n");
    expectedVoc.text("Смещение от начала файла: 0 (00000000h)\n").ask().spin().endFile();
    EXPECT_EQ(kBannerLine + vocTrace.output, expectedVoc.str());
}

}  // namespace
}  // namespace tunedrg::test
