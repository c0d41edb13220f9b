// The stream recognizers: Ogg pages, MPEG audio frames and FLAC frames, judged from
// bytes in memory, on fixtures and on real files, with the work hostile files cost.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <random>

#include "byte_builder.hpp"
#include "formats/sampled/flac.hpp"
#include "formats/sampled/mpeg_audio.hpp"
#include "formats/sampled/ogg.hpp"
#include "platform/byte_source.hpp"
#include "streams.hpp"
#include "support/corpus.hpp"
#include "support/recognize.hpp"
#include "support/tools.hpp"

namespace tunedrg::test {
namespace {

namespace fs = std::filesystem;

// A file held in memory whole that counts the reads a recognizer makes past what is held.
class HeldCountingSource final : public ByteSource {
public:
    explicit HeldCountingSource(std::span<const std::uint8_t> bytes) : inner_(bytes) {}
    std::size_t read(std::int64_t offset, void* destination, std::size_t count) override {
        ++reads;
        return inner_.read(offset, destination, count);
    }
    const std::uint8_t* resident(std::int64_t offset, std::size_t count) const override {
        return inner_.resident(offset, count);
    }
    Held heldAround(std::int64_t offset) const override { return inner_.heldAround(offset); }
    std::uint64_t generation() const override { return inner_.generation(); }
    std::int64_t size() const { return inner_.size(); }
    int reads = 0;

private:
    MemoryByteSource inner_;
};

struct Found {
    std::int64_t start;
    std::int64_t size;
    bool operator==(const Found&) const = default;
};

// The scan loop in small: calls recognizer at every position that isCandidate picks,
// moving on by each verdict's advance, with one memory for the whole file (or a fresh
// one for every find: the plain walk the memory must agree with).
template <typename Memory>
std::vector<Found> scanFile(
    std::span<const std::uint8_t> file, Verdict (*recognizer)(FieldReader&, Memory&),
    const std::function<bool(std::span<const std::uint8_t>, std::size_t)>& isCandidate, Memory& memory,
    bool freshMemoryEachFind = false) {
    MemoryByteSource source(file);
    std::vector<Found> finds;
    for (std::int64_t position = 0; position < source.size();) {
        if (!isCandidate(file, static_cast<std::size_t>(position))) {
            ++position;
            continue;
        }
        FieldReader reader(source, position, source.size());
        const auto fresh = std::make_unique<Memory>();
        const Verdict verdict = recognizer(reader, freshMemoryEachFind ? *fresh : memory);
        EXPECT_NE(verdict.kind(), Verdict::Kind::EndsScan) << "at " << position;
        if (verdict.kind() == Verdict::Kind::EndsScan) break;
        if (verdict.isFound()) finds.push_back({verdict.find().start, verdict.find().size});
        EXPECT_GT(verdict.advance(), 0);
        position += verdict.advance();
    }
    return finds;
}

bool atLiteral(std::span<const std::uint8_t> file, std::size_t at, std::string_view literal) {
    return at + literal.size() <= file.size() &&
           std::memcmp(file.data() + at, literal.data(), literal.size()) == 0;
}
bool atFrameSync(std::span<const std::uint8_t> file, std::size_t at) {
    return at + 1 < file.size() && file[at] == 0xFF && (file[at + 1] & 0xE0) == 0xE0;
}

// Writes the found range to a temporary file for a real program to read.
fs::path writeCopy(const Bytes& file, const Verdict& verdict, const std::string& name) {
    const fs::path path = fs::temp_directory_path() / ("tunedrg_streams_" + name);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(file.data() + verdict.find().start),
              static_cast<std::streamsize>(verdict.find().size));
    return path;
}

void expectWholeFind(const Verdict& verdict, std::int64_t start, std::int64_t size,
                     std::string_view extension) {
    ASSERT_TRUE(verdict.isFound());
    EXPECT_EQ(verdict.find().start, start);
    EXPECT_EQ(verdict.find().size, size);
    EXPECT_EQ(verdict.find().extension, extension);
    EXPECT_EQ(verdict.advance(), size);
}

// ---- Ogg ----

TEST(OggTest, RealStreamsAtOddOffsetsAreFoundWholeAndReadByOgginfo) {
    for (const std::string name : {"supertux-data__pop.ogg", "supertux-data__hop.ogg"}) {
        SCOPED_TRACE(name);
        const Bytes original = corpusFile(name);
        const Bytes file = concat({filler(1237), original, filler(555)});
        const Verdict verdict = recognizeInMemory(recognizeOgg, file, 1237);
        expectWholeFind(verdict, 1237, static_cast<std::int64_t>(original.size()), ".ogg");
        EXPECT_EQ(verdict.find().shortName, "ogg");
        EXPECT_FALSE(verdict.find().title.has_value());

        const auto ogginfo = findTool("ogginfo");
        if (!ogginfo) continue;
        const fs::path copy = writeCopy(file, verdict, name);
        const ToolResult result = runTool(*ogginfo, {copy.string()});
        fs::remove(copy);
        EXPECT_EQ(result.exitCode, 0) << result.output << result.errors;
        EXPECT_NE(result.output.find("type vorbis"), std::string::npos) << result.output;
        EXPECT_EQ(result.output.find("WARNING"), std::string::npos) << result.output;
    }
    if (!findTool("ogginfo")) GTEST_SKIP() << "ogginfo (vorbis-tools) is not installed: copies not checked";
}

TEST(OggTest, PagesAreChainedToTheLastPage) {
    const Bytes stream = makeOggStream({30, 600, 70000 % (255 * 255), 5});
    const Bytes file = concat({filler(77), stream, filler(40)});
    expectWholeFind(recognizeInMemory(recognizeOgg, file, 77), 77, static_cast<std::int64_t>(stream.size()),
                    ".ogg");
    // A stream of one page carries both flags.
    const Bytes single = makeOggStream({10});
    expectWholeFind(recognizeInMemory(recognizeOgg, single, 0), 0, static_cast<std::int64_t>(single.size()),
                    ".ogg");
    // The page behind the last one is not part of the stream, even of the same serial.
    const Bytes twice = concat({single, makeOggStream({10})});
    expectWholeFind(recognizeInMemory(recognizeOgg, twice, 0), 0, static_cast<std::int64_t>(single.size()),
                    ".ogg");
}

TEST(OggTest, StreamsThatBreakTheirRulesAreRejected) {
    const auto page = [](std::uint8_t flags, std::uint32_t sequence, std::uint32_t serial = 0x1234ABCD) {
        OggPageLayout layout;
        layout.flags = flags;
        layout.sequence = sequence;
        layout.serial = serial;
        return layout;
    };
    const auto withChange = [&](std::function<void(OggPageLayout&)> change, int pageIndex) {
        std::vector<OggPageLayout> layouts = {page(0x02, 0), page(0x00, 1), page(0x04, 2)};
        change(layouts[pageIndex]);
        Bytes file;
        for (const OggPageLayout& layout : layouts) file = concat({file, makeOggPage(layout)});
        return concat({file, filler(30)});
    };
    struct Case {
        const char* name;
        Bytes file;
    };
    const Case cases[] = {
        {"first page without the first-page flag", withChange([](auto& p) { p.flags = 0; }, 0)},
        {"first page continues a packet", withChange([](auto& p) { p.flags = 0x03; }, 0)},
        {"unknown flag bit", withChange([](auto& p) { p.flags = 0x0A; }, 0)},
        {"bad checksum on the first page", withChange([](auto& p) { p.badChecksum = true; }, 0)},
        {"bad checksum on a later page", withChange([](auto& p) { p.badChecksum = true; }, 1)},
        {"another serial number", withChange([](auto& p) { p.serial = 7; }, 1)},
        {"a sequence number skipped", withChange([](auto& p) { p.sequence = 2; }, 1)},
        {"a second first page", withChange([](auto& p) { p.flags = 0x02; }, 1)},
        {"no last page", withChange([](auto& p) { p.flags = 0; }, 2)},
        {"a page of another stream between",
         concat({makeOggPage(page(0x02, 0)), makeOggPage(page(0x02, 0, 9)), makeOggPage(page(0x04, 1))})},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(recognizeInMemory(recognizeOgg, c.file, 0).isFound()) << c.name;
    }
    Bytes badVersion = makeOggStream({10});
    badVersion[4] = 1;
    EXPECT_FALSE(recognizeInMemory(recognizeOgg, badVersion, 0).isFound());
}

TEST(OggTest, AStreamCutAnywhereIsNotFound) {
    const Bytes stream = makeOggStream({30, 300, 20});
    for (std::size_t length = 4; length < stream.size(); ++length) {
        const Bytes cut(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(length));
        EXPECT_FALSE(recognizeInMemory(recognizeOgg, cut, 0).isFound()) << "cut at " << length;
    }
}

TEST(OggTest, HostileFilesCostBoundedWork) {
    // Nothing but the pattern: each find fails on its version byte, before any checksum.
    {
        Bytes file;
        for (int i = 0; i < 10000; ++i) file = concat({file, ascii("OggS")});
        OggWalkMemory memory;
        const auto finds = scanFile(
            file, recognizeOgg, [](auto f, auto at) { return atLiteral(f, at, "OggS"); }, memory);
        EXPECT_TRUE(finds.empty());
        EXPECT_EQ(memory.pagesChecked, 0u);
    }
    // A first page every 282 bytes, each claiming a body of 64 KiB (so each body holds
    // the next 231 pages): each find's checksum comes from the window's prefixes, and
    // the window sums each byte of the file about once instead of 64 KiB per find.
    {
        OggPageLayout layout;
        layout.flags = 0x02;
        layout.segments.assign(255, 255);
        const Bytes page = makeOggPage(layout);
        Bytes file;
        while (file.size() < (std::size_t{2} << 20))
            file.insert(file.end(), page.begin(), page.begin() + 282);
        OggWalkMemory memory;
        const auto finds = scanFile(
            file, recognizeOgg, [](auto f, auto at) { return atLiteral(f, at, "OggS"); }, memory);
        EXPECT_TRUE(finds.empty());
        EXPECT_GT(memory.pagesChecked, 7000u);
        EXPECT_LE(memory.checksums.bytesSummed, 2 * file.size());
    }
    // First pages nested in the body of a stream's first page, each ending where that
    // one ends, so each walk goes on into the same long stream of tiny pages that the
    // end of the file cuts. Each nested page is checked once and the walk stops at the
    // first page an earlier walk was rejected from: the work is the pages, not their square.
    constexpr int kNested = 200;
    constexpr int kTail = 3000;
    Bytes tail;
    for (int i = 1; i <= kTail; ++i) {
        OggPageLayout layout;
        layout.sequence = static_cast<std::uint32_t>(i);
        layout.segments = {1};
        tail = concat({tail, makeOggPage(layout)});
    }
    tail.resize(tail.size() - 1);  // the last page cut
    // Innermost first: each outer page's body is the pages inside it.
    Bytes nested;
    for (int i = 0; i < kNested; ++i) {
        OggPageLayout layout;
        layout.flags = 0x02;
        layout.segments.assign(nested.size() / 255, 255);
        layout.segments.push_back(static_cast<std::uint8_t>(nested.size() % 255));
        Bytes page = makeOggPage(layout);
        // Put the inner pages into the body and fix the checksum.
        std::copy(nested.begin(), nested.end(), page.end() - static_cast<std::ptrdiff_t>(nested.size()));
        ByteBuilder fixed(page);
        fixed.at(22).le32(0);
        const Bytes zeroed = fixed.build();
        fixed.at(22).le32(oggCrc(0, zeroed));
        nested = fixed.build();
    }
    const Bytes file = concat({nested, tail});
    OggWalkMemory memory;
    const auto finds = scanFile(
        file, recognizeOgg, [](auto f, auto at) { return atLiteral(f, at, "OggS"); }, memory);
    EXPECT_TRUE(finds.empty());
    // The outermost walk checks every page; every nested first page is checked, then
    // its walk stops within the spacing of the outer walk's remembered pages.
    EXPECT_LE(memory.pagesChecked,
              static_cast<std::uint64_t>(kNested * (OggWalkMemory::kSampleEvery + 1) + kTail));

    // Held to the plain walk at every page: the stream cut, and ended by a last page
    // (the outermost find is then a stream of every page).
    Bytes ended = tail;
    {
        OggPageLayout last;
        last.flags = 0x04;
        last.sequence = kTail;
        last.segments = {1};
        ended = concat(
            {Bytes(tail.begin(), tail.end() - static_cast<std::ptrdiff_t>(makeOggPage(last).size() - 1)),
             makeOggPage(last)});
    }
    const std::pair<Bytes, bool> streams[] = {{file, false}, {concat({nested, ended}), true}};
    for (const auto& [candidate, endsWhole] : streams) {
        MemoryByteSource source(candidate);
        OggWalkMemory shared;
        int found = 0;
        for (std::size_t at = 0; at + 4 <= candidate.size(); ++at) {
            if (!atLiteral(candidate, at, "OggS")) continue;
            FieldReader reader(source, static_cast<std::int64_t>(at), source.size());
            const Verdict remembered = recognizeOgg(reader, shared);
            const Verdict plain = recognizeInMemory(recognizeOgg, candidate, static_cast<std::int64_t>(at));
            ASSERT_EQ(remembered.kind(), plain.kind()) << at;
            if (plain.isFound()) {
                EXPECT_EQ(remembered.find().size, plain.find().size) << at;
                ++found;
            }
        }
        EXPECT_EQ(found > 0, endsWhole) << found;
    }
}

TEST(OggTest, WindowChecksumsEqualThePlainChecksum) {
    // Ranges forward, overlapping, backwards (the window moves back) and longer than
    // the window's second half, on random bytes: every one as the byte-by-byte sum.
    Bytes random(600000);
    std::mt19937_64 generator(5);
    for (auto& byte : random) byte = static_cast<std::uint8_t>(generator());
    MemoryByteSource source(random);
    FieldReader reader(source, 0, source.size());
    OggChecksumWindow window;
    std::int64_t begin = 0;
    for (int i = 0; i < 300; ++i) {
        const auto length = static_cast<std::int64_t>(generator() % 65536);
        begin = i % 10 == 9 ? static_cast<std::int64_t>(generator() % 500000)
                            : begin + static_cast<std::int64_t>(generator() % 3000);
        if (begin + length > source.size()) begin = 0;
        const auto plain = oggCrc(0, {random.data() + begin, static_cast<std::size_t>(length)});
        ASSERT_EQ(window.range(reader, begin, begin + length), plain) << begin << " " << length;
    }
}

// ---- MPEG audio ----

TEST(MpegAudioTest, FrameSizesFollowTheHeader) {
    struct Case {
        std::array<std::uint8_t, 4> header;
        std::int64_t size;  // 0: not a header
    };
    const Case cases[] = {
        {{0xFF, 0xFB, 0x90, 0x64}, 417},   // MPEG 1 III 128 kbit/s 44,100 Hz
        {{0xFF, 0xFB, 0x92, 0x64}, 418},   // the same, padded
        {{0xFF, 0xFB, 0x94, 0x64}, 384},   // 48,000 Hz
        {{0xFF, 0xFB, 0xE8, 0x00}, 1440},  // 320 kbit/s 32,000 Hz
        {{0xFF, 0xFD, 0x90, 0x00}, 522},   // layer II 160 kbit/s
        {{0xFF, 0xFF, 0x90, 0x00}, 312},   // layer I 288 kbit/s: (12 * 288000 / 44100) * 4
        {{0xFF, 0xFF, 0x92, 0x00}, 316},   // layer I padded: one 4-byte slot
        {{0xFF, 0xF3, 0x90, 0x00}, 261},   // MPEG 2 III 80 kbit/s 22,050 Hz: 72 * 80000 / 22050
        {{0xFF, 0xF5, 0x90, 0x00}, 522},   // MPEG 2 II: 144 * 80000 / 22050
        {{0xFF, 0xE3, 0x18, 0xC4}, 72},    // MPEG 2.5 III 8 kbit/s 8,000 Hz
        {{0xFF, 0xFB, 0x00, 0x00}, 0},     // free format
        {{0xFF, 0xFB, 0xF0, 0x00}, 0},     // bitrate index 15
        {{0xFF, 0xEB, 0x90, 0x00}, 0},     // reserved version
        {{0xFF, 0xF9, 0x90, 0x00}, 0},     // reserved layer
        {{0xFF, 0xFB, 0x9C, 0x00}, 0},     // reserved sampling rate
        {{0xFF, 0xFB, 0x90, 0x02}, 0},     // reserved emphasis
        {{0xFF, 0xDB, 0x90, 0x00}, 0},     // no sync
    };
    for (const Case& c : cases) {
        EXPECT_EQ(decodeMpegFrameHeader(c.header.data()).frameSize, c.size)
            << std::hex << int(c.header[1]) << " " << int(c.header[2]) << " " << int(c.header[3]);
    }
}

// The shortest real files: 5 frames with LAME's name in the first, and 7 and 23 frames
// behind an ID3v2 tag (the tagged ones also found from their first frame, whose Info
// header marks them).
TEST(MpegAudioTest, RealFilesAtOddOffsetsAreFoundWholeAndReadByMpg123) {
    struct RealFile {
        std::string name;
        std::string layer;  // as mpg123 names it
        std::int64_t firstFrame;
    };
    const RealFile files[] = {
        {"libmp3-tag-perl__empty.mp3", "MPEG 2.5 L III", 0},
        {"libmp3-tag-perl__empty_10sec.mp3", "MPEG 2.5 L III", 0},
        {"webext-ublock-origin-firefox__noop-0.1s.mp3", "MPEG 1.0 L III", 45},
        {"webext-ublock-origin-firefox__noop-0.5s.mp3", "MPEG 1.0 L III", 45},
    };
    for (const RealFile& real : files) {
        SCOPED_TRACE(real.name);
        const Bytes original = corpusFile(real.name);
        const Bytes file = concat({filler(3001), original, filler(17)});
        const auto size = static_cast<std::int64_t>(original.size());
        const Verdict verdict = real.firstFrame == 0 ? recognizeInMemory(recognizeMpegFrames, file, 3001)
                                                     : recognizeInMemory(recognizeId3Tagged, file, 3001);
        expectWholeFind(verdict, 3001, size, ".mp3");
        EXPECT_EQ(verdict.find().shortName, "mp3");
        if (real.firstFrame != 0) {
            const std::int64_t first = 3001 + real.firstFrame;
            expectWholeFind(recognizeInMemory(recognizeMpegFrames, file, first), first,
                            size - real.firstFrame, ".mp3");
        }

        const auto mpg123 = findTool("mpg123");
        if (!mpg123) continue;
        const fs::path copy = writeCopy(file, verdict, real.name);
        const ToolResult result = runTool(*mpg123, {"-t", copy.string()});
        fs::remove(copy);
        EXPECT_EQ(result.exitCode, 0) << result.errors;
        EXPECT_NE(result.errors.find(real.layer), std::string::npos) << result.errors;
    }
    if (!findTool("mpg123")) GTEST_SKIP() << "mpg123 is not installed: copies not checked";
}

TEST(MpegAudioTest, TagsAndFramesMakeTheSize) {
    const Bytes frames = makeMpegFrames(kMinimumPlainMpegFrames, kCdFrameHeader, 417);
    const Bytes v1 = makeId3v1Tag();
    struct Case {
        const char* name;
        Bytes stream;
        AnyRecognizer recognizer;
        std::size_t size;
    };
    const Bytes v2 = makeId3v2Tag(3, 300);
    const Bytes v2Footer = makeId3v2Tag(4, 129, true);
    const Case cases[] = {
        {"frames alone", frames, recognizeMpegFrames, frames.size()},
        {"frames and an ID3v1 tag", concat({frames, v1}), recognizeMpegFrames, frames.size() + 128},
        {"ID3v2.3 tag and frames", concat({v2, frames}), recognizeId3Tagged, 310 + frames.size()},
        {"ID3v2.4 tag with footer, frames, ID3v1", concat({v2Footer, frames, v1}), recognizeId3Tagged,
         149 + frames.size() + 128},
        {"a frame that differs ends the run", concat({frames, makeMpegFrames(1, kSmallFrameHeader, 72)}),
         recognizeMpegFrames, frames.size()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes file = concat({filler(101), c.stream, filler(33)});
        expectWholeFind(recognizeInMemory(c.recognizer, file, 101), 101, static_cast<std::int64_t>(c.size),
                        ".mp3");
    }
}

// A run needs kMinimumPlainMpegFrames frames, or kMinimumMpegFrames behind an ID3v2 tag
// or with an encoder's mark in its first frame.
TEST(MpegAudioTest, ShortRunsNeedATagOrAnEncodersMark) {
    const auto plain = [](int count) {
        return concat({makeMpegFrames(count, kCdFrameHeader, 417), filler(500)});
    };
    EXPECT_FALSE(recognizeInMemory(recognizeMpegFrames, plain(kMinimumPlainMpegFrames - 1), 0).isFound());
    EXPECT_TRUE(recognizeInMemory(recognizeMpegFrames, plain(kMinimumPlainMpegFrames), 0).isFound());
    EXPECT_FALSE(recognizeInMemory(recognizeId3Tagged, concat({makeId3v2Tag(3, 30), plain(3)}), 0).isFound());
    EXPECT_TRUE(recognizeInMemory(recognizeId3Tagged, concat({makeId3v2Tag(3, 30), plain(4)}), 0).isFound());

    // MPEG 1 stereo: the side information is 32 bytes; mono: 17; MPEG 2.5 mono: 9.
    constexpr std::array<std::uint8_t, 4> kMonoCdHeader = {0xFF, 0xFB, 0x90, 0xC4};
    struct Case {
        const char* name;
        std::array<std::uint8_t, 4> header;
        std::size_t frameSize;
        std::size_t offset;
        std::string_view mark;
        bool found;
    };
    const Case cases[] = {
        {"Xing behind stereo side information", kCdFrameHeader, 417, 36, "Xing", true},
        {"Info behind stereo side information", kCdFrameHeader, 417, 36, "Info", true},
        {"Info behind mono side information", kMonoCdHeader, 417, 21, "Info", true},
        {"Info behind MPEG 2.5 mono side information", kSmallFrameHeader, 72, 13, "Info", true},
        {"VBRI at 36", kMonoCdHeader, 417, 36, "VBRI", true},
        {"LAME anywhere in the frame", kCdFrameHeader, 417, 400, "LAME", true},
        {"Xing behind the wrong side information", kMonoCdHeader, 417, 36, "Xing", false},
        {"LAME in the second frame", kCdFrameHeader, 417, 417 + 10, "LAME", false},
    };
    for (const Case& c : cases) {
        Bytes file = concat({makeMpegFrames(4, c.header, c.frameSize), filler(500)});
        std::copy(c.mark.begin(), c.mark.end(), file.begin() + static_cast<std::ptrdiff_t>(c.offset));
        EXPECT_EQ(recognizeInMemory(recognizeMpegFrames, file, 0).isFound(), c.found) << c.name;
    }
}

// Every frame of a run keeps the channel count, and in layers I and II the bitrate.
TEST(MpegAudioTest, AFrameOfAnotherStreamEndsTheRun) {
    constexpr int kRun = kMinimumPlainMpegFrames;
    constexpr std::array<std::uint8_t, 4> kLayerIIHeader = {0xFF, 0xFD, 0x90, 0x04};  // 160 kbit/s: 522 bytes
    struct Case {
        const char* name;
        std::array<std::uint8_t, 4> first;
        std::size_t firstSize;
        std::array<std::uint8_t, 4> other;
        std::size_t otherSize;
        bool runGoesOn;
    };
    const Case cases[] = {
        {"joint stereo behind stereo", kCdFrameHeader, 417, {0xFF, 0xFB, 0x90, 0x44}, 417, true},
        {"layer III at another bitrate", kCdFrameHeader, 417, {0xFF, 0xFB, 0xA0, 0x64}, 522, true},
        {"mono behind stereo", kCdFrameHeader, 417, {0xFF, 0xFB, 0x90, 0xC4}, 417, false},
        {"layer II at another bitrate", kLayerIIHeader, 522, {0xFF, 0xFD, 0xA0, 0x04}, 626, false},
        {"layer II at the same bitrate", kLayerIIHeader, 522, {0xFF, 0xFD, 0x92, 0x04}, 523, true},
    };
    for (const Case& c : cases) {
        const Bytes half = makeMpegFrames(kRun / 2, c.first, c.firstSize);
        const Bytes file = concat({half, makeMpegFrames(1, c.other, c.otherSize), half, filler(300)});
        const Verdict verdict = recognizeInMemory(recognizeMpegFrames, file, 0);
        if (c.runGoesOn) {
            ASSERT_TRUE(verdict.isFound()) << c.name;
            EXPECT_EQ(verdict.find().size, static_cast<std::int64_t>(file.size() - 300)) << c.name;
        } else {
            EXPECT_FALSE(verdict.isFound()) << c.name;
        }
    }
}

// A layer I frame's bit allocations follow its header (and its CRC): 4 bits each, the
// value 15 forbidden. A frame that holds one ends the run there, as players reject it;
// bytes behind the allocations, or in the CRC, may be anything.
TEST(MpegAudioTest, ALayerOneFrameWithAForbiddenBitAllocationEndsTheRun) {
    constexpr int kRun = kMinimumPlainMpegFrames;
    constexpr std::array<std::uint8_t, 4> kStereo = {0xFF, 0xFF, 0x90, 0x00};       // 288 kbit/s: 312 bytes
    constexpr std::array<std::uint8_t, 4> kJointStereo = {0xFF, 0xFF, 0x90, 0x40};  // bound 4: 36 allocations
    constexpr std::array<std::uint8_t, 4> kWithCrc = {0xFF, 0xFE, 0x90, 0xC0};      // mono, a CRC behind
    struct Case {
        const char* name;
        std::array<std::uint8_t, 4> header;
        std::size_t patchAt;  // in the middle frame, from its header
        std::uint8_t patch;
        bool runGoesOn;
    };
    const Case cases[] = {
        {"allocations 5", kStereo, 4, 0x55, true},
        {"15 in the first allocation", kStereo, 4, 0xF5, false},
        {"15 in the last of 64", kStereo, 35, 0x5F, false},
        {"15 behind the 64 allocations", kStereo, 36, 0xFF, true},
        {"15 in the last of 36 (joint stereo)", kJointStereo, 21, 0x5F, false},
        {"15 behind the 36 (joint stereo)", kJointStereo, 22, 0xFF, true},
        {"FFh in the CRC", kWithCrc, 4, 0xFF, true},
        {"15 behind the CRC", kWithCrc, 6, 0xF5, false},
    };
    for (const Case& c : cases) {
        const Bytes half = makeMpegFrames(kRun / 2, c.header, 312);
        Bytes middle = makeMpegFrames(1, c.header, 312);
        middle[c.patchAt] = c.patch;
        const Bytes file = concat({half, middle, half, filler(300)});
        const Verdict verdict = recognizeInMemory(recognizeMpegFrames, file, 0);
        ASSERT_EQ(verdict.isFound(), c.runGoesOn) << c.name;
        if (c.runGoesOn) {
            EXPECT_EQ(verdict.find().size, static_cast<std::int64_t>(file.size() - 300)) << c.name;
        }
    }
    // A table of negative 32-bit numbers: FF FF xx FF is a layer I header (mono), and
    // the FFh behind it a forbidden allocation.
    EXPECT_FALSE(recognizeInMemory(recognizeMpegFrames,
                                   makeMpegFrames(4 * kRun, {0xFF, 0xFF, 0x90, 0xFF}, 312, 0xFF), 0)
                     .isFound());
}

TEST(MpegAudioTest, BadTagsAndCutFilesAreRejected) {
    const Bytes frames = makeMpegFrames(6, kCdFrameHeader, 417);
    for (const auto& [name, patch] :
         std::vector<std::pair<const char*, std::pair<std::size_t, std::uint8_t>>>{
             {"major version 5", {3, 5}},
             {"revision FFh", {4, 0xFF}},
             {"unused flag", {5, 0x01}},
             {"size byte with its top bit", {7, 0x80}},
             {"size one short of the frames", {9, 0x2B}}}) {
        Bytes tagged = concat({makeId3v2Tag(3, 300), frames});
        tagged[patch.first] = patch.second;
        EXPECT_FALSE(recognizeInMemory(recognizeId3Tagged, tagged, 0).isFound()) << name;
    }

    // Cut anywhere inside its tags or frames, a stream is not found; cut right behind
    // its fourth frame or a later one, it is a whole shorter stream.
    Bytes whole =
        concat({makeId3v2Tag(4, 20, true), makeMpegFrames(5, kSmallFrameHeader, 72), makeId3v1Tag()});
    constexpr std::size_t kFirstFrame = 40;
    // The encoder's name in the first frame lets the run without its tag be found too.
    std::copy_n("LAME", 4, whole.begin() + kFirstFrame + 20);
    for (std::size_t length = 10; length < whole.size(); ++length) {
        const Bytes cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(length));
        const bool wholeFrames = length == kFirstFrame + 4 * 72 || length == kFirstFrame + 5 * 72;
        const Verdict tagged = recognizeInMemory(recognizeId3Tagged, cut, 0);
        EXPECT_EQ(tagged.isFound(), wholeFrames) << "cut at " << length;
        if (wholeFrames) {
            EXPECT_EQ(tagged.find().size, static_cast<std::int64_t>(length));
        }
        if (length > kFirstFrame + 1) {
            EXPECT_EQ(recognizeInMemory(recognizeMpegFrames, cut, kFirstFrame).isFound(), wholeFrames)
                << "cut at " << length;
        }
    }
}

TEST(MpegAudioTest, ChanceSyncsInRandomBytesAreRejectedWithoutAReadCall) {
    Bytes random(4 << 20);
    std::mt19937_64 generator(17);
    for (auto& byte : random) byte = static_cast<std::uint8_t>(generator());
    HeldCountingSource source(random);
    FrameRunMemory memory;
    int candidates = 0;
    for (std::int64_t position = 0; position + 1 < source.size(); ++position) {
        if (!atFrameSync(random, static_cast<std::size_t>(position))) continue;
        ++candidates;
        FieldReader reader(source, position, source.size());
        EXPECT_FALSE(recognizeMpegFrames(reader, memory).isFound()) << position;
    }
    EXPECT_GT(candidates, 1500);  // about one in 2,048 bytes
    EXPECT_EQ(source.reads, 0);
}

TEST(MpegAudioTest, ChainedFramesCutByTheEndCostLinearWork) {
    // Every frame start is a find; the last frame runs past the end, so every walk is
    // rejected. Each walk stops at the first frame that an earlier walk remembered,
    // within the spacing of the samples there, and leaves its own samples dense for
    // the walks behind it: a few frames a find, where the plain walks take 200 million.
    constexpr int kFrames = 20000;
    Bytes file = makeMpegFrames(kFrames, kSmallFrameHeader, 72, 0);
    file.resize(file.size() - 1);
    FrameRunMemory memory;
    const auto finds = scanFile(file, recognizeMpegFrames, atFrameSync, memory);
    EXPECT_TRUE(finds.empty());
    EXPECT_LE(memory.headersDecoded, std::uint64_t{kFrames} * (FrameRunMemory::kSampleEvery + 1));
    EXPECT_LE(memory.size(), FrameRunMemory::kMaxFrames);

    // A frame header every 4 bytes (FF FB 94 00: 384-byte frames), from offset 2 to the
    // last byte: 96 interleaved runs, each cut by the end. Their samples share the
    // memory; each find still costs a few frames, and the verdicts are the plain walk's.
    {
        constexpr std::size_t kSize = 384 * 300;
        Bytes interleaved(kSize);
        const std::uint8_t header[] = {0xFF, 0xFB, 0x94, 0x00};
        for (std::size_t at = 2; at < kSize; ++at) interleaved[at] = header[(at - 2) % 4];
        FrameRunMemory shared;
        FrameRunMemory unused;
        const auto remembered = scanFile(interleaved, recognizeMpegFrames, atFrameSync, shared);
        EXPECT_TRUE(remembered.empty());
        EXPECT_EQ(remembered, scanFile(interleaved, recognizeMpegFrames, atFrameSync, unused, true));
        EXPECT_LE(shared.headersDecoded, std::uint64_t{kSize / 4} * (FrameRunMemory::kSampleEvery + 1));
    }

    // Held to the plain walk: the same verdicts with a fresh memory for every find,
    // on interleaved runs, some cut and some not.
    Bytes mixed =
        concat({makeMpegFrames(40, kSmallFrameHeader, 72, 0), filler(9),
                makeMpegFrames(30, kCdFrameHeader, 417, 0), makeMpegFrames(3, kSmallFrameHeader, 72, 0),
                filler(5), makeMpegFrames(50, kSmallFrameHeader, 72, 0)});
    mixed.resize(mixed.size() - 30);
    FrameRunMemory shared;
    FrameRunMemory unused;
    EXPECT_EQ(scanFile(mixed, recognizeMpegFrames, atFrameSync, shared),
              scanFile(mixed, recognizeMpegFrames, atFrameSync, unused, true));
}

// ---- FLAC ----

// flac -t on the found range: true when it decodes without an error.
void expectFlacTestPasses(const Bytes& file, const Verdict& verdict, const std::string& name) {
    const auto flac = findTool("flac");
    if (!flac) return;
    const fs::path copy = writeCopy(file, verdict, name);
    const ToolResult result = runTool(*flac, {"-t", "-s", copy.string()});
    fs::remove(copy);
    EXPECT_EQ(result.exitCode, 0) << name << ": " << result.errors;
}

TEST(FlacTest, RealStreamsAtOddOffsetsAreFoundWholeAndPassFlacTest) {
    for (const std::string name : {"lmms-common__saw1.flac", "hydrogen-drumkits__EE_Kick_Low_2.flac"}) {
        SCOPED_TRACE(name);
        const Bytes original = corpusFile(name);
        const Bytes file = concat({filler(999), original, filler(321)});
        const Verdict verdict = recognizeInMemory(recognizeFlac, file, 999);
        expectWholeFind(verdict, 999, static_cast<std::int64_t>(original.size()), ".flac");
        EXPECT_EQ(verdict.find().shortName, "flac");
        expectFlacTestPasses(file, verdict, name);
    }
    if (!findTool("flac")) GTEST_SKIP() << "flac is not installed: copies not checked";
}

TEST(FlacTest, EveryKindOfSubframeIsDecodedToTheFrameEnd) {
    struct Case {
        const char* name;
        FlacStreamLayout layout;
    };
    const Case cases[] = {
        {"mono, fixed blocking", {}},
        {"stereo, independent and mid/side", {.channels = 2}},
        {"variable blocking, sample numbers past 127",
         {.blockSizes = {100, 60, 1000, 7, 33, 200}, .variableBlocking = true}},
        {"frame numbers past 127 and a padding block",
         {.blockSizes = std::vector<std::uint32_t>(140, 16), .paddingBytes = 100}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes stream = makeFlacStream(c.layout);
        const Bytes file = concat({filler(55), stream, filler(20)});
        const Verdict verdict = recognizeInMemory(recognizeFlac, file, 55);
        expectWholeFind(verdict, 55, static_cast<std::int64_t>(stream.size()), ".flac");
        if (verdict.isFound()) expectFlacTestPasses(file, verdict, "fixture.flac");
    }
}

TEST(FlacTest, StreamsThatCannotBeSizedExactlyAreRejected) {
    const FlacStreamLayout layout;
    const Bytes stream = makeFlacStream(layout);
    const auto patched = [&](std::size_t offset, std::uint8_t value) {
        Bytes bytes = stream;
        bytes[offset] = value;
        return concat({bytes, filler(64)});
    };
    const std::size_t firstFrame = 4 + 4 + 34;
    struct Case {
        const char* name;
        Bytes file;
    };
    const Case cases[] = {
        {"unknown sample count", concat({makeFlacStream({.totalSamples = 0}), filler(8)})},
        {"the count falls inside a frame", concat({makeFlacStream({.totalSamples = 4000}), filler(64)})},
        {"the count lies beyond the last frame",
         concat({makeFlacStream({.totalSamples = 5000}), filler(64)})},
        {"first block not STREAMINFO", patched(4, 0x81)},
        {"STREAMINFO of another length", patched(7, 33)},
        {"a frame header's CRC-8", patched(firstFrame + 6, 0x01)},
        {"a frame's CRC-16", patched(firstFrame + 20, 0x01)},
        {"a frame numbered out of turn", patched(firstFrame + 4, 0x02)},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(recognizeInMemory(recognizeFlac, c.file, 0).isFound()) << c.name;
    }
    for (std::size_t length = 4; length < stream.size(); length += 7) {
        const Bytes cut(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(length));
        EXPECT_FALSE(recognizeInMemory(recognizeFlac, cut, 0).isFound()) << "cut at " << length;
    }
}

// Streams nested in one another's padding block, innermost first, each padding block
// ending where the outermost one ends, so that every stream goes on into the same
// frames; totals[i] is the sample count of the i-th stream from the outside.
Bytes nestedFlacStreams(const std::vector<std::uint32_t>& totals, const Bytes& frames) {
    const Bytes streamInfo = [] {
        const Bytes whole = makeFlacStream({});
        return Bytes(whole.begin() + 4, whole.begin() + 42);  // the STREAMINFO block
    }();
    Bytes inner;
    for (auto total = totals.rbegin(); total != totals.rend(); ++total) {
        ByteBuilder b;
        b.bytes("fLaC")
            .bytes(streamInfo)
            .at(4)
            .u8(0x00)
            .at(22)
            .be32(*total)
            .at(b.size());  // not the last block; the count
        b.u8(0x81).u8(static_cast<std::uint8_t>(inner.size() >> 16)).be16(inner.size() & 0xFFFF).bytes(inner);
        inner = b.build();
    }
    return concat({inner, frames});
}

// The frames of a stream of count frames of 16 samples each.
Bytes flacFrames(int count) {
    const Bytes whole = makeFlacStream({.blockSizes = std::vector<std::uint32_t>(count, 16)});
    return Bytes(whole.begin() + 42, whole.end());
}

TEST(FlacTest, StreamsNestedInAPaddingBlockDecodeTheSharedFramesOnce) {
    const auto atMagic = [](auto f, auto at) { return atLiteral(f, at, "fLaC"); };
    constexpr int kNested = 100;
    constexpr int kFrames = 64;
    // The last frame cut: every walk that needs it breaks there, and after the first,
    // each is rejected at the first frame, which that walk remembered.
    {
        Bytes frames = flacFrames(kFrames);
        frames.pop_back();
        const Bytes file = nestedFlacStreams(std::vector<std::uint32_t>(kNested, kFrames * 16), frames);
        FlacMemory memory;
        EXPECT_TRUE(scanFile(file, recognizeFlac, atMagic, memory).empty());
        EXPECT_EQ(memory.frames.framesDecoded, static_cast<std::uint64_t>(kFrames));
    }
    // Every sample count inside a frame, each another: every walk runs past its count.
    // After the first, each jumps to the last remembered frame before its count and
    // decodes at most kSampleEvery frames from there.
    {
        std::vector<std::uint32_t> totals;
        for (int i = 0; i < kNested; ++i)
            totals.push_back(16 * static_cast<std::uint32_t>(kFrames - 1 - i % 60) + 7);
        const Bytes file = nestedFlacStreams(totals, flacFrames(kFrames));
        FlacMemory memory;
        EXPECT_TRUE(scanFile(file, recognizeFlac, atMagic, memory).empty());
        EXPECT_LE(memory.frames.framesDecoded, kFrames + kNested * (FlacFrameMemory::kSampleEvery + 1));
    }
    // Held to the plain walk: counts on frame ends and inside frames, rising and
    // falling, with a fresh memory for every find.
    {
        std::vector<std::uint32_t> totals;
        for (int i = 0; i < 40; ++i)
            totals.push_back(16 * static_cast<std::uint32_t>((i * 37) % 70) + (i % 5 == 0 ? 0 : 3));
        const Bytes file = nestedFlacStreams(totals, flacFrames(kFrames));
        FlacMemory shared;
        FlacMemory unused;
        const auto remembered = scanFile(file, recognizeFlac, atMagic, shared);
        EXPECT_EQ(remembered, scanFile(file, recognizeFlac, atMagic, unused, true));
        EXPECT_FALSE(remembered.empty());
    }
}

// Streams chained through their padding blocks: unit i is "fLaC", a STREAMINFO of
// kFrames frames of 16 samples and a padding block whose body is unit i + 1's "fLaC"
// and STREAMINFO, so that the metadata walk of unit i reads the padding block of every
// unit behind it. ending: 'l' the last unit's padding block is the last block and the
// frames follow it; 'c' the chain runs into the end of the file; 'x' as 'l', but the
// padding block of unit invalidAt is of the invalid type 127.
Bytes flacPaddingChain(int units, char ending, int invalidAt, int frames) {
    const Bytes streamInfo = [] {
        const Bytes whole = makeFlacStream({});
        return Bytes(whole.begin() + 4, whole.begin() + 42);
    }();
    ByteBuilder b;
    for (int i = 0; i < units; ++i) {
        const std::size_t unit = b.size();
        b.bytes("fLaC").bytes(streamInfo).at(unit + 4).u8(0x00).at(unit + 22).be32(16 * frames).at(unit + 42);
        const bool lastUnit = i == units - 1;
        if (lastUnit && ending != 'c') {
            b.u8(0x81).u8(0).be16(0);  // the last block, empty: the frames follow
        } else {
            b.u8(ending == 'x' && i == invalidAt ? 0x7F : 0x01).u8(0).be16(42);
        }
    }
    if (ending == 'c') return b.build();
    return concat({b.build(), flacFrames(frames)});
}

TEST(FlacTest, MetadataChainsAreReadOnceAndCountedAsThePlainWalkCountsThem) {
    const auto atMagic = [](auto f, auto at) { return atLiteral(f, at, "fLaC"); };
    constexpr int kFrames = 4;
    constexpr int kUnits = 1100;
    constexpr std::int64_t kUnit = 46;
    struct Case {
        char ending;
        int invalidAt;
        std::optional<std::int64_t> firstFind;  // the offset of the one find, if any
    };
    // A walk reads at most 1,024 blocks, STREAMINFO included: unit i's chain holds
    // kUnits - i + 1 of them, so unit 77 is the first whose stream is found.
    const Case cases[] = {
        {'l', -1, 77 * kUnit},
        {'c', -1, std::nullopt},
        {'x', 500, 501 * kUnit},  // every walk from unit 500 or before meets the invalid block
        {'x', 40, 77 * kUnit},    // behind the count's limit for the walks that reach it
    };
    for (const Case& c : cases) {
        const Bytes file = flacPaddingChain(kUnits, c.ending, c.invalidAt, kFrames);
        FlacMemory shared;
        FlacMemory unused;
        const auto remembered = scanFile(file, recognizeFlac, atMagic, shared);
        EXPECT_EQ(remembered, scanFile(file, recognizeFlac, atMagic, unused, true))
            << c.ending << c.invalidAt;
        ASSERT_EQ(remembered.size(), c.firstFind ? 1u : 0u) << c.ending << c.invalidAt;
        if (c.firstFind) {
            EXPECT_EQ(remembered[0].start, *c.firstFind) << c.ending << c.invalidAt;
        }
        // Each block header is read by the first walk that reaches it, and each later
        // walk reads its own STREAMINFO, the block it joins at and the one it stops at.
        EXPECT_LE(shared.metadata.blocksRead, static_cast<std::uint64_t>(1024 + 4 * kUnits))
            << c.ending << c.invalidAt;
    }
}

}  // namespace
}  // namespace tunedrg::test
