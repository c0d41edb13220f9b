// Files that the search and the size rules used to miss or cut, from real data: a
// wave hidden by an S3M (or by a "CHN" in an instrument name) later in its chunk, a
// "RIFF" behind a stray "R", a chance header whose fields point past the end hiding
// everything behind it, MIDI and voice files that end with the scanned file, and
// waves whose RIFF length lies.
#include <gtest/gtest.h>

#include "fixtures.hpp"
#include "formats/sampled/wave_voice.hpp"
#include "support/counting_source.hpp"
#include "support/recognize.hpp"
#include "support/scan_cases.hpp"

namespace tunedrg::test {
namespace {

Bytes ascii(std::string_view text) { return Bytes(text.begin(), text.end()); }

TEST(Recall, EveryFileThatIsThereIsFound) {
    const Bytes wave = makeWave(64);  // 108 bytes
    const Bytes s3m = makeS3m();
    const Bytes midi = makeMidi();
    const ScanCase cases[] = {
        {"a wave before an S3M in the same chunk",
         concat({filler(100), wave, filler(300), s3m}),
         {{100, 108}, {508, sizeOf(s3m)}},
         {0, 104, 556}},
        {"a wave before a CHN that is no module",
         concat({filler(100), wave, filler(3923), ascii("xCHN"), filler(2000)}),
         {{100, 108}},
         {0, 104, 4136}},
        {"RRIFF: the wave behind a stray R", concat({ascii("R"), wave}), {{1, 108}}, {0, 5}},
        {"a chance MThd whose track runs past the end hides nothing behind it",
         concat({ascii("MThd"), Bytes{0, 0, 0, 6}, filler(6), ascii("MTrk"), Bytes{0x7F, 0, 0, 0}, filler(50),
                 wave}),
         {{72, 108}},
         {0, 4, 76}},
        {"a chance voice header pointing past the end hides nothing behind it",
         concat({ascii("Creative Voice File"), Bytes{0x1A, 0xFF, 0xFF}, filler(30), wave}),
         {{52, 108}},
         {0, 16, 56}},
        {"a chance SCRM whose records run past the end hides nothing behind it",
         concat({filler(44), ascii("SCRM"), Bytes(6, 0), filler(40), wave}),
         {{94, 108}},
         {0, 48, 98}},
        {"a MIDI file followed by 2 bytes at the end",
         concat({filler(10), midi, Bytes{1, 2}}),
         {{10, sizeOf(midi)}},
         {0, 14}},
    };
    for (const ScanCase& c : cases) expectScan(c);
}

// A RIFF WAVE of the given chunks behind its 12-byte header, its length field set.
Bytes riffWave(std::uint32_t lengthField,
               std::initializer_list<std::pair<std::string_view, std::uint32_t>> chunks,
               std::size_t present = 0) {
    ByteBuilder b;
    b.bytes("RIFF").le32(lengthField).bytes("WAVE");
    for (const auto& [id, length] : chunks) {
        b.bytes(id).le32(length);
        b.fill(length + (length & 1), 0x80);
    }
    if (present != 0) b.resize(present);
    return b.build();
}

TEST(Recall, AWaveIsSizedByItsDataChunkWhereItsRiffLengthLies) {
    const struct {
        const char* name;
        Bytes file;
        std::optional<std::int64_t> size;  // nothing: not found
    } cases[] = {
        {"a true length", riffWave(36 + 100, {{"fmt ", 16}, {"data", 100}}), 144},
        {"a stale length of 36: the data chunk's end", riffWave(36, {{"fmt ", 16}, {"data", 3985}}),
         44 + 3985},
        {"a length 4 bytes short of the data", riffWave(36 + 96, {{"fmt ", 16}, {"data", 100}}), 144},
        {"a length that counts a pad byte the file lacks",
         riffWave(36 + 102, {{"fmt ", 16}, {"data", 101}}, 44 + 101), 44 + 101},
        {"a data chunk running past the file: the declared size",
         riffWave(36, {{"fmt ", 16}, {"data", 100}}, 100), 44},
        {"a data header outside the declared range keeps the declared size",
         riffWave(20, {{"fmt ", 16}, {"data", 100}}), 28},
        {"an odd chunk is followed by its pad byte", riffWave(36, {{"LIST", 3}, {"data", 10}}), 12 + 12 + 18},
        {"a RIFF of another form keeps its declared size",
         [] {
             Bytes b = riffWave(36, {{"fmt ", 16}, {"data", 100}});
             std::copy_n("AVI ", 4, b.begin() + 8);
             return b;
         }(),
         44},
        {"no data chunk at all", riffWave(36, {{"fmt ", 16}, {"LIST", 200}}), 44},
        {"a declared end beyond the file and no data end inside it",
         riffWave(1000, {{"fmt ", 16}, {"data", 2000}}, 300), std::nullopt},
    };
    for (const auto& c : cases) {
        const Verdict verdict = recognizeInMemory(recognizeWav, c.file, 0);
        ASSERT_EQ(verdict.isFound(), c.size.has_value()) << c.name;
        if (c.size) {
            EXPECT_EQ(verdict.find().size, *c.size) << c.name;
        }
        EXPECT_EQ(verdict.advance(), 4) << c.name;
    }
}

// A chain of 12-byte chunks, every fiftieth of them a wave header of its own, with the
// data chunk at the end: each header's walk runs to the end of the chain, so without
// the chain memory the scan would cost the chain's length per header.
TEST(Recall, TheWaveChunkWalkIsRememberedAcrossHeaders) {
    constexpr int kLinks = 20000;
    ByteBuilder b;
    b.bytes("RIFF").le32(36).bytes("WAVE");
    for (int i = 0; i < kLinks; ++i) {
        if (i % 50 == 0) {
            b.bytes("RIFF").le32(4).bytes("WAVE");
        } else {
            b.bytes("junk").le32(4).bytes("xxxx");
        }
    }
    b.bytes("data").le32(4).le32(0);
    const Bytes file = b.build();
    CountingSource source(file);
    ChainMemory memory;
    const auto judge = [&](std::int64_t at) {
        FieldReader reader(source, at, source.size());
        return recognizeWav(reader, memory, FormatChoice{});
    };
    const Verdict outer = judge(0);
    ASSERT_TRUE(outer.isFound());
    EXPECT_EQ(outer.find().size, 44);  // its data header lies beyond its declared end
    for (int i = 0; i < kLinks; i += 50) {
        const Verdict inner = judge(12 + 12 * std::int64_t{i});
        ASSERT_TRUE(inner.isFound()) << i;
        EXPECT_EQ(inner.find().size, 12) << i;  // its data header lies beyond its declared end
    }
    // The first walk reads the chain once (three reads a link); every later one meets
    // a remembered link within 16 steps.
    EXPECT_LT(source.readCount, 3u * kLinks + 400u * (3 * 16 + 10));
}

}  // namespace
}  // namespace tunedrg::test
