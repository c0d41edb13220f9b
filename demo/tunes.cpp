// Tracker modules with a short tune, built field by field.
//
// Every module ends with its sample data, exactly where the size rule of its format
// puts the end, so a copy of the found range is the whole module. The pattern data
// only hold note numbers, instrument numbers and zeros, and the square-wave samples
// only the bytes 30h/D0h or 40h/C0h, so no signature occurs inside a module by chance.
#include "tunes.hpp"

#include <array>
#include <cstdint>

namespace tunedrg::demo {

namespace {

using test::ByteBuilder;

constexpr int kRows = 64;
constexpr int kRowsPerNote = 4;

// The tune: one melody note every four rows (semitones above C) and a bass note every
// sixteen rows, the same in every format.
constexpr std::array<int, 16> kMelody = {0, 4, 7, 12, 7, 4, 0, 4, 5, 9, 12, 9, 7, 11, 14, 12};
constexpr std::array<int, 4> kBass = {0, 5, 7, 0};
constexpr int kSampleBytes = 32;  // one cycle of a square wave, looped

bool hasNote(int row, int rowsPerNote) { return row % rowsPerNote == 0; }
int melodyAt(int row) { return kMelody[static_cast<std::size_t>(row / kRowsPerNote)]; }
int bassAt(int row) { return kBass[static_cast<std::size_t>(row / 16)]; }

// One cycle: half high, half low, around the signed zero or the unsigned midpoint.
void squareWave(ByteBuilder& b, std::uint8_t high, std::uint8_t low) {
    for (int i = 0; i < kSampleBytes; ++i) b.u8(i < kSampleBytes / 2 ? high : low);
}

void fixedText(ByteBuilder& b, std::string_view text, std::size_t width) {
    const std::size_t start = b.cursor();
    b.bytes(text.substr(0, width));
    b.fill(width - (b.cursor() - start), 0);
}

std::size_t roundUpToParagraph(std::size_t offset) { return (offset + 15) / 16 * 16; }

// ---- MOD ------------------------------------------------------------------------
// 0 title (20) | 20 + 30 i: sample record i (name 22, length words BE 2, finetune,
// volume, loop start words BE 2, loop length words BE 2) | 950 song length | 951 127 |
// 952 order table (128) | 1080 tag | 1084 patterns: 64 rows x channels x 4 bytes
// (sample high nibble + 12-bit period, sample low nibble + effect, parameter) | samples.

// Amiga periods from C-1 to B-3.
constexpr std::array<std::uint16_t, 36> kPeriods = {
    856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480, 453, 428, 404, 381, 360, 339, 320,
    302, 285, 269, 254, 240, 226, 214, 202, 190, 180, 170, 160, 151, 143, 135, 127, 120, 113};

void modCell(ByteBuilder& b, int semitoneFromC1) {
    const std::uint16_t period = kPeriods[static_cast<std::size_t>(semitoneFromC1)];
    b.u8(static_cast<std::uint8_t>(period >> 8)).u8(period & 0xFF).u8(0x10).u8(0);  // sample 1
}

void modEmptyCell(ByteBuilder& b) { b.fill(4, 0); }

void modPattern(ByteBuilder& b, int channels, int transpose) {
    for (int row = 0; row < kRows; ++row) {
        hasNote(row, kRowsPerNote) ? modCell(b, 12 + transpose + melodyAt(row)) : modEmptyCell(b);
        hasNote(row, 16) ? modCell(b, transpose + bassAt(row)) : modEmptyCell(b);
        for (int channel = 2; channel < channels; ++channel) modEmptyCell(b);
    }
}

// ---- STM ------------------------------------------------------------------------
// 0 title (20) | 20 "!Scream!" | 28 1Ah | 29 type 2 | 30 version 2.21 | 32 tempo |
// 33 patterns | 34 global volume | 48 + 32 i: sample record i (file name 12, 0, disk,
// paragraph 2, length 2, loop start 2, loop end 2, volume, 0, C3 speed 2, 6 reserved) |
// 1040 orders (128) | 1168 patterns: 64 rows x 4 channels x 4 bytes | samples at their
// paragraphs.

void stmCell(ByteBuilder& b, int octave, int semitone, int instrument) {
    constexpr int kNoVolume = 65;
    b.u8(static_cast<std::uint8_t>(octave * 16 + semitone))
        .u8(static_cast<std::uint8_t>(instrument << 3 | (kNoVolume & 0x07)))
        .u8(static_cast<std::uint8_t>((kNoVolume & 0x78) << 1))
        .u8(0);
}

void stmEmptyCell(ByteBuilder& b) { b.u8(0xFF).u8(0x01).u8(0x80).u8(0x00); }

// ---- S3M ------------------------------------------------------------------------
// 0 title (28) | 28 1Ah | 29 type 16 | 32 orders, 34 instruments, 36 patterns |
// 38 flags | 40 tracker version | 42 sample format (2: unsigned) | 44 "SCRM" |
// 48 global volume, speed, tempo, master volume, click removal, default pan (not 252:
// no pan table) | 64 channel settings (32) | 96 orders, instrument and pattern
// paragraph pointers | instrument records (80: type, file name 12, data paragraph 3,
// length 4, loop 4 + 4, volume, 0, pack, flags, C2 speed 4, 12 reserved, name 28,
// "SCRS") | packed patterns | samples.

void s3mNote(ByteBuilder& b, int channel, int octave, int semitone) {
    b.u8(static_cast<std::uint8_t>(0x20 | channel))
        .u8(static_cast<std::uint8_t>(octave * 16 + semitone))
        .u8(1);
}

Bytes s3mPackedPattern() {
    ByteBuilder rows;
    for (int row = 0; row < kRows; ++row) {
        if (hasNote(row, kRowsPerNote)) s3mNote(rows, 0, 4 + melodyAt(row) / 12, melodyAt(row) % 12);
        if (hasNote(row, 16)) s3mNote(rows, 1, 3, bassAt(row));
        rows.u8(0);  // end of row
    }
    ByteBuilder pattern;
    pattern.le16(static_cast<std::uint16_t>(rows.size() + 2)).bytes(rows.build());
    return pattern.build();
}

// ---- MTM ------------------------------------------------------------------------
// 0 "MTM" | 3 version | 4 title (20) | 24 tracks 2 | 26 last pattern | 27 last order |
// 28 comment length 2 | 30 samples | 31 attribute | 32 beats per track | 33 channels |
// 34 pan positions (32) | 66 + 37 i: sample record i (name 22, length 4, loop start 4,
// loop end 4, finetune, volume, attribute) | orders (128) | tracks: 64 rows x 3 bytes
// (note << 2 | instrument >> 4, instrument << 4 | effect, parameter) | patterns: 32
// track numbers of 2 bytes | comment | samples.

void mtmTrack(ByteBuilder& b, int rowsPerNote, int (*noteAt)(int), int base) {
    constexpr int kInstrument = 1;
    for (int row = 0; row < kRows; ++row) {
        if (!hasNote(row, rowsPerNote)) {
            b.fill(3, 0);
            continue;
        }
        const int note = base + noteAt(row);
        b.u8(static_cast<std::uint8_t>(note << 2 | kInstrument >> 4))
            .u8(static_cast<std::uint8_t>((kInstrument & 0x0F) << 4))
            .u8(0);
    }
}

}  // namespace

Bytes makeTuneMod(std::string_view title, std::string_view tag, int channels) {
    constexpr std::uint16_t kSampleWords = kSampleBytes / 2;
    ByteBuilder b;
    fixedText(b, title, 20);
    fixedText(b, "square", 22);
    b.be16(kSampleWords).u8(0).u8(64).be16(0).be16(kSampleWords);
    for (int record = 1; record < 31; ++record) {
        b.fill(22, 0);
        b.be16(0).u8(0).u8(0).be16(0).be16(1);  // empty, loop length 1: no loop
    }
    b.u8(2).u8(127);
    b.u8(0).u8(1).fill(126, 0);  // play pattern 0, then pattern 1
    b.bytes(tag);
    modPattern(b, channels, 0);
    modPattern(b, channels, 5);
    squareWave(b, 0x30, 0xD0);
    return b.build();
}

Bytes makeTuneStm(std::string_view title) {
    constexpr std::size_t kPatternsAt = 1168;
    constexpr std::size_t kSampleAt = kPatternsAt + 1024;
    static_assert(kSampleAt % 16 == 0, "STM samples stand at paragraphs");
    ByteBuilder b;
    fixedText(b, title, 20);
    b.bytes("!Scream!").u8(0x1A).u8(2).u8(2).u8(21).u8(0x60).u8(1).u8(64).fill(13, 0);
    fixedText(b, "square.smp", 12);
    b.u8(0).u8(0).le16(kSampleAt / 16).le16(kSampleBytes).le16(0).le16(kSampleBytes);
    b.u8(64).u8(0).le16(8448).fill(6, 0);
    for (int record = 1; record < 31; ++record) {
        b.fill(12, 0);
        b.u8(0).u8(0).le16(0).le16(0).le16(0).le16(0xFFFF).u8(0).u8(0).le16(8448).fill(6, 0);
    }
    b.u8(0).fill(127, 99);  // order 99 ends the song
    for (int row = 0; row < kRows; ++row) {
        hasNote(row, kRowsPerNote) ? stmCell(b, 3 + melodyAt(row) / 12, melodyAt(row) % 12, 1)
                                   : stmEmptyCell(b);
        hasNote(row, 16) ? stmCell(b, 2, bassAt(row), 1) : stmEmptyCell(b);
        stmEmptyCell(b);
        stmEmptyCell(b);
    }
    squareWave(b, 0x30, 0xD0);
    return b.build();
}

Bytes makeTuneS3m(std::string_view title) {
    // 2 orders, 1 instrument, 1 pattern: 2 + 2 + 2 bytes of tables after the header,
    // so the instrument record starts at the next paragraph, 96 + 16.
    constexpr std::size_t kInstrumentAt = 112;
    constexpr std::size_t kPatternAt = kInstrumentAt + 80;
    static_assert(kPatternAt % 16 == 0, "S3M patterns stand at paragraphs");
    const Bytes pattern = s3mPackedPattern();
    const std::size_t sampleAt = roundUpToParagraph(kPatternAt + pattern.size());

    ByteBuilder b;
    fixedText(b, title, 28);
    b.u8(0x1A).u8(16).le16(0);
    b.le16(2).le16(1).le16(1).le16(0).le16(0x1320).le16(2).bytes("SCRM");
    b.u8(64).u8(6).u8(125).u8(0xB0).u8(16).u8(0).fill(8, 0).le16(0);
    b.u8(0).u8(8).u8(1).u8(9).fill(28, 0xFF);  // four channels: left, right, left, right
    b.u8(0).u8(0xFF);                          // order list: pattern 0, end
    b.le16(kInstrumentAt / 16).le16(kPatternAt / 16);
    b.at(kInstrumentAt).u8(1);
    fixedText(b, "SQUARE.SMP", 12);
    b.u8(static_cast<std::uint8_t>(sampleAt / 16 >> 16)).le16(static_cast<std::uint16_t>(sampleAt / 16));
    b.le32(kSampleBytes).le32(0).le32(kSampleBytes).u8(64).u8(0).u8(0).u8(1).le32(8363).fill(12, 0);
    fixedText(b, "square wave", 28);
    b.bytes("SCRS");
    b.at(kPatternAt).bytes(pattern);
    b.at(sampleAt);
    squareWave(b, 0xC0, 0x40);
    return b.build();
}

Bytes makeTuneMtm(std::string_view title) {
    ByteBuilder b;
    b.bytes("MTM").u8(0x10);
    fixedText(b, title, 20);
    b.le16(2).u8(0).u8(0).le16(0).u8(1).u8(0).u8(64).u8(4);
    for (int channel = 0; channel < 32; ++channel) b.u8(channel % 2 == 0 ? 4 : 11);
    fixedText(b, "square", 22);
    b.le32(kSampleBytes).le32(0).le32(kSampleBytes).u8(0).u8(64).u8(0);
    b.fill(128, 0);  // every order plays pattern 0
    mtmTrack(b, kRowsPerNote, melodyAt, 24);
    mtmTrack(b, 16, bassAt, 12);
    b.le16(1).le16(2).fill(60, 0);  // pattern 0: tracks 1 and 2, the other channels empty
    squareWave(b, 0xC0, 0x40);
    return b.build();
}

}  // namespace tunedrg::demo
