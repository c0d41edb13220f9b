// XM and IT: sizes from the structure in 64 bits, the extension data OpenMPT appends,
// cut and hostile files, real files, and what real players read from the found ranges.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <string>

#include "formats/trackers/it.hpp"
#include "formats/trackers/xm.hpp"
#include "support/cli.hpp"
#include "support/corpus.hpp"
#include "support/counting_source.hpp"
#include "support/in_process.hpp"
#include "support/recognize.hpp"
#include "support/recognizer_scan.hpp"
#include "support/tools.hpp"
#include "tracker_modules_x.hpp"

namespace tunedrg::test {
namespace {

std::int64_t sizeOf(const Bytes& bytes) { return static_cast<std::int64_t>(bytes.size()); }

// The size of the module found at find, or nothing when the find is not accepted. An
// accepted find always starts at the find and moves the scan behind its end.
std::optional<std::int64_t> foundSize(const AnyRecognizer& recognizer, const Bytes& file,
                                      std::int64_t find = 0) {
    const Verdict verdict = recognizeInMemory(recognizer, file, find);
    if (!verdict.isFound()) return std::nullopt;
    EXPECT_EQ(verdict.find().start, find);
    EXPECT_EQ(verdict.advance(), verdict.find().size);
    return verdict.find().size;
}

Bytes patched32(const Bytes& bytes, std::size_t offset, std::uint32_t value) {
    ByteBuilder b(bytes);
    b.at(offset).le32(value);
    return b.build();
}
Bytes patched16(const Bytes& bytes, std::size_t offset, std::uint16_t value) {
    ByteBuilder b(bytes);
    b.at(offset).le16(value);
    return b.build();
}

// Every cut of the file short of the module's end: none may be found.
void expectNoCutIsFound(const AnyRecognizer& recognizer, const Bytes& module, const std::string& name) {
    for (std::size_t length = 0; length < module.size(); ++length) {
        const Bytes cut(module.begin(), module.begin() + static_cast<std::ptrdiff_t>(length));
        if (recognizeInMemory(recognizer, cut, 0).isFound()) {
            ADD_FAILURE() << name << ": found when cut to " << length << " of " << module.size() << " bytes";
            return;
        }
    }
}

struct CountedVerdict {
    Verdict verdict;
    std::int64_t reads;
};
CountedVerdict recognizeCounted(const AnyRecognizer& recognizer, const Bytes& file, std::int64_t find) {
    CountingSource source(file);
    FieldReader reader(source, find, source.size());
    const Verdict verdict = recognizer(reader, recognizer.newMemory());
    return {verdict, source.reads()};
}

// ---------------------------------------------------------------------------------- XM

TEST(XmSize, SampleDataTakesTheLengthOrTheAdpcmBlock) {
    const struct {
        std::uint32_t length;
        std::uint8_t type, reserved;
        std::int64_t bytes;
    } cases[] = {
        {100, 0x00, 0x00, 100},
        {100, 0x10, 0x00, 100},
        {100, 0x00, 0xAD, 16 + 50},
        {101, 0x00, 0xAD, 16 + 51},
        {100, 0x10, 0xAD, 100},
        {100, 0x03, 0xAD, 16 + 50},
        {0xFFFFFFFF, 0x00, 0x00, 0xFFFFFFFF},
        {0xFFFFFFFF, 0x00, 0xAD, 16 + 0x80000000LL},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(xmSampleDataSize(c.length, c.type, c.reserved), c.bytes)
            << c.length << " type " << int{c.type} << " reserved " << int{c.reserved};
    }
}

TEST(XmRecognizer, SizesOfTheLayouts) {
    // Header 60 + 276, a pattern of 9 + 64 rows × 4 channels, an instrument of 263 with
    // one 40-byte sample header and 64 bytes of data.
    EXPECT_EQ(foundSize(recognizeXm, concat({makeXm(), filler(50)})), 336 + 265 + 367);
    // An instrument header size of 0 stands for the whole header of 263 bytes.
    EXPECT_EQ(foundSize(recognizeXm, concat({patched32(makeXm(), 601, 0), filler(50)})), 336 + 265 + 367);

    const XmInstrumentLayout mixed{
        .samples = {{.length = 300, .sixteenBit = true}, {.length = 0}, {.length = 77}}};
    const XmInstrumentLayout adpcm{.samples = {{.length = 1001, .adpcm = true}}};
    const struct {
        const char* name;
        XmLayout layout;
    } cases[] = {
        {"no patterns, no instruments", {.patternRows = {}, .instruments = {}}},
        {"an empty pattern (packed size 0) among others", {.patternRows = {64, 0, 1}}},
        {"a longer header", {.headerSize = 300}},
        {"an instrument without samples, 29 bytes", {.instruments = {{.samples = {}}, {}}}},
        {"an instrument without samples, 263 bytes", {.instruments = {{.samples = {}, .headerSize = 263}}}},
        {"an instrument header of 245 bytes", {.instruments = {{.headerSize = 245}}}},
        {"samples of 16 bits, of length 0 and of odd length", {.instruments = {mixed, {}}}},
        {"a ModPlug ADPCM sample", {.instruments = {adpcm}}},
        {"version 0103h: instruments, patterns, then the data",
         {.version = 0x0103, .patternRows = {64, 0, 3}, .instruments = {mixed, {.samples = {}}, {}}}},
        {"version 0102h: the row count is one byte",
         {.version = 0x0102, .patternRows = {64, 0, 3}, .instruments = {mixed, {}}}},
        {"256 patterns", {.patternRows = std::vector<std::uint16_t>(256, 0)}},
        {"the extension data OpenMPT appends", {.tail = openMptXmTail(1)}},
        {"extension data of three instruments", {.instruments = {{}, {}, {}}, .tail = openMptXmTail(3)}},
        {"song properties alone", {.instruments = {}, .tail = songProperties({{"RPB.", 4}, {"DT..", 4}})}},
        {"tail chunks in another order, plugin data",
         {.tail = concat({xmTailChunk("CHFX", Bytes(16)), xmTailChunk("FX00", Bytes(100)),
                          xmTailChunk("F249", Bytes(3)), xmTailChunk("MIDI", Bytes(4896)),
                          xmTailChunk("text", Bytes())})}},
    };
    for (const auto& c : cases) {
        const Bytes module = makeXm(c.layout);
        ASSERT_EQ(sizeOf(module), xmLayoutSize(c.layout)) << c.name;
        EXPECT_EQ(foundSize(recognizeXm, concat({filler(33), module, filler(40)}), 33), sizeOf(module))
            << c.name;
    }
}

TEST(XmRecognizer, TheExtensionWalkStopsAtTheFirstUnknownOrCutEntry) {
    const Bytes module = makeXm({.instruments = {{}, {}}});
    const std::int64_t base = sizeOf(module);
    const Bytes xtpm = instrumentProperties({{"VR..", 2}}, 2);
    const Bytes stpm = songProperties({{"RPB.", 4}});
    const struct {
        const char* name;
        Bytes tail;
        std::int64_t taken;  // bytes of the tail in the module
    } cases[] = {
        {"the next module right behind", makeXm(), 0},
        {"a chunk of unknown ID", xmTailChunk("DATA", Bytes(10)), 0},
        {"a plugin chunk of a letter where a digit belongs", xmTailChunk("FXA0", Bytes(10)), 0},
        {"a chunk whose data runs past the end", ByteBuilder().bytes("text").le32(100).fill(99, 'x').build(),
         0},
        {"a chunk header cut short", ascii("PNAM\x01"), 0},
        {"a known chunk, then another module", concat({xmTailChunk("PNAM", Bytes(64)), makeXm()}), 72},
        {"properties behind an unknown chunk are not reached",
         concat({xmTailChunk("JUNK", Bytes()), xtpm, stpm}), 0},
        {"an unknown instrument property ends the block",
         concat({xtpm, ascii("ZZZZ\x01\x00"), Bytes(2), stpm}), sizeOf(xtpm)},
        {"an instrument property for each instrument", concat({xtpm, stpm}), sizeOf(xtpm) + sizeOf(stpm)},
        {"an instrument property cut short",
         concat({xtpm, ByteBuilder().bytes("..RV").le16(2).u8(0).build()}), sizeOf(xtpm)},
        {"a song property of unknown code", concat({xtpm, stpm, ascii("Exte"), Bytes(2)}),
         sizeOf(xtpm) + sizeOf(stpm)},
        {"a song property running past the end", concat({stpm, ByteBuilder().bytes("AUTH").le16(50).build()}),
         sizeOf(stpm)},
        {"a song property stored the wrong way round",
         concat({stpm, ByteBuilder().bytes("RPB.").le16(4).le32(0).build()}), sizeOf(stpm)},
        {"the markers alone", ascii("XTPMSTPM"), 8},
        {"song properties before instrument properties: the second block is not walked", concat({stpm, xtpm}),
         sizeOf(stpm)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(foundSize(recognizeXm, concat({module, c.tail})), base + c.taken) << c.name;
    }
}

TEST(XmRecognizer, RejectsWhatDoesNotFit) {
    const Bytes module = makeXm({.instruments = {{.samples = {{.length = 10}, {.length = 20}}}}});
    // Offsets in this module: patterns from 336 (one of 265), the instrument at 601,
    // its sample headers at 864 and 904.
    const struct {
        const char* name;
        Bytes file;
    } cases[] = {
        {"version 0105h", patched16(module, 58, 0x0105)},
        {"version 0101h", patched16(module, 58, 0x0101)},
        {"a sample length of FFFFFFFFh", patched32(module, 904, 0xFFFFFFFF)},
        {"a header size past the file", patched32(module, 60, 0xFFFFFFF0)},
        {"a pattern header length past the file", patched32(module, 336, 0xFFFFFFFF)},
        {"a pattern header too short for its fields", patched32(module, 336, 8)},
        {"an instrument header too short for its sample count", patched32(module, 601, 28)},
        {"an instrument header past the file", patched32(module, 601, 0x7FFFFFFF)},
        {"more samples than the file holds", patched16(module, 601 + 27, 3)},
        {"257 patterns", patched16(module, 70, 257)},
        {"256 instruments", patched16(module, 72, 256)},
        {"65,535 patterns and instruments", patched32(module, 70, 0xFFFFFFFF)},
    };
    for (const auto& c : cases) EXPECT_EQ(foundSize(recognizeXm, c.file), std::nullopt) << c.name;

    expectNoCutIsFound(recognizeXm, module, "version 0104h");
    expectNoCutIsFound(recognizeXm, makeXm({.version = 0x0103, .patternRows = {3, 0}}), "version 0103h");
    expectNoCutIsFound(recognizeXm, makeXm({.version = 0x0102, .patternRows = {3}}), "version 0102h");
}

TEST(XmRecognizer, AtMostFourThousandSamples) {
    const XmInstrumentLayout sixteen{.samples = std::vector<XmSampleLayout>(16, {.length = 0})};
    const Bytes most =
        makeXm({.patternRows = {}, .instruments = std::vector<XmInstrumentLayout>(250, sixteen)});
    EXPECT_EQ(foundSize(recognizeXm, most), sizeOf(most));
    const Bytes more =
        makeXm({.patternRows = {}, .instruments = std::vector<XmInstrumentLayout>(251, sixteen)});
    EXPECT_EQ(foundSize(recognizeXm, more), std::nullopt);
}

TEST(XmRecognizer, ReportsTheTitleAndTheCopysName) {
    const Bytes module = makeXm({.title = "twenty bytes title!!"});
    const Verdict verdict = recognizeInMemory(recognizeXm, concat({filler(7), module}), 7);
    ASSERT_TRUE(verdict.isFound());
    const Find& find = verdict.find();
    EXPECT_EQ(find.header, std::string_view(kXmHeader));
    ASSERT_TRUE(find.title.has_value());
    EXPECT_EQ(Bytes(find.title->bytes().begin(), find.title->bytes().end()), ascii("twenty bytes title!!"));
    EXPECT_FALSE(find.title->onOwnLine());
    EXPECT_FALSE(find.channelLine.has_value());
    EXPECT_EQ(find.shortName, "xm");
    EXPECT_EQ(find.extension, ".xm");
    EXPECT_FALSE(find.patch.has_value());
}

// ---------------------------------------------------------------------------------- IT

TEST(ItSize, SampleDataAndCompressedBlocks) {
    const struct {
        ItSampleFormat format;
        std::int64_t bytes;
    } uncompressed[] = {
        {{.length = 100}, 100},
        {{.length = 100, .sixteenBit = true}, 200},
        {{.length = 100, .stereo = true}, 200},
        {{.length = 100, .sixteenBit = true, .stereo = true}, 400},
        {{.length = 101, .adpcm = true}, 16 + 51},
        {{.length = 0xFFFFFFFF, .sixteenBit = true, .stereo = true}, 4 * 0xFFFFFFFFLL},
    };
    for (const auto& c : uncompressed)
        EXPECT_EQ(itUncompressedDataSize(c.format), c.bytes) << c.format.length;

    const struct {
        ItSampleFormat format;
        std::int64_t blocks;
    } compressed[] = {
        {{.length = 1, .compressed = true}, 1},
        {{.length = 0x8000, .compressed = true}, 1},
        {{.length = 0x8001, .compressed = true}, 2},
        {{.length = 0x4000, .sixteenBit = true, .compressed = true}, 1},
        {{.length = 0x4001, .sixteenBit = true, .compressed = true}, 2},
        {{.length = 0x8001, .stereo = true, .compressed = true}, 4},
        {{.length = 0xFFFFFFFF, .compressed = true}, 0x20000},
        {{.length = 0xFFFFFFFF, .sixteenBit = true, .stereo = true, .compressed = true}, 0x80000},
    };
    for (const auto& c : compressed) EXPECT_EQ(itCompressedBlockCount(c.format), c.blocks) << c.format.length;
}

TEST(ItRecognizer, TheLargestEndOfWhatThePointersReach) {
    // Header 192, 2 orders, 3 pointers, an instrument of 554, a sample header of 80, a
    // pattern of 8 + 64, 100 bytes of sample data.
    EXPECT_EQ(foundSize(recognizeIt, concat({makeIt(), filler(50)})), 192 + 2 + 12 + 554 + 80 + 72 + 100);

    const struct {
        const char* name;
        ItLayout layout;
        std::int64_t lessThanTheFile;  // bytes of the built file no pointer reaches
    } cases[] = {
        {"sample mode, no instruments", {.instruments = 0}, 0},
        {"16-bit stereo", {.samples = {{.length = 50, .sixteenBit = true, .stereo = true}}}, 0},
        {"stereo before tracker version 2.14 is mono",
         {.trackerVersion = 0x0213, .samples = {{.length = 50, .stereo = true}}},
         50},
        {"a ModPlug ADPCM sample", {.samples = {{.length = 99, .adpcm = true}}}, 0},
        {"a header without IMPS holds no data", {.samples = {{}, {.marker = false}}}, 0},
        {"compressed 8-bit: one block of 32,768 samples",
         {.samples = {{.length = 0x8000, .blocks = {900}}}},
         0},
        {"compressed 8-bit: a second block for one more sample",
         {.samples = {{.length = 0x8001, .blocks = {900, 3}}}},
         0},
        {"compressed 16-bit: blocks of 16,384 samples",
         {.samples = {{.length = 0x4001, .sixteenBit = true, .blocks = {900, 0}}}},
         0},
        {"compressed stereo: the blocks of each channel",
         {.samples = {{.length = 10, .stereo = true, .blocks = {5, 6}}}},
         0},
        {"a message behind the tables", {.message = "a song message"}, 0},
        {"a message behind the sample data", {.message = "a song message", .messageLast = true}, 0},
        {"old OpenMPT's chunk behind each instrument", {.instruments = 2, .instrumentChunk = 5}, 0},
        {"many of everything",
         {.orders = 200,
          .instruments = 3,
          .samples = {{.length = 7},
                      {.length = 0},
                      {.length = 30, .sixteenBit = true},
                      {.length = 9, .blocks = {4}}},
          .patterns = 70},
         0},
        {"the extension data OpenMPT appends", {.instruments = 2, .tail = openMptItTail(2)}, 0},
        {"song properties alone", {.instruments = 0, .tail = openMptItTail(0)}, 0},
        {"chunks of the XM tail are not walked", {.tail = xmTailChunk("text", Bytes(10))}, 18},
        {"the next module right behind", {.tail = makeIt()}, sizeOf(makeIt())},
    };
    for (const auto& c : cases) {
        const Bytes module = makeIt(c.layout);
        EXPECT_EQ(foundSize(recognizeIt, concat({filler(21), module, filler(40)}), 21),
                  sizeOf(module) - c.lessThanTheFile)
            << c.name;
    }
}

TEST(ItRecognizer, RejectsWhatDoesNotFit) {
    const Bytes module = makeIt({.samples = {{.length = 0x8001, .blocks = {20, 30}}}});
    // Pointers: the instrument's at 194, the sample header's at 198, the pattern's at
    // 202; the sample header at 760, its length at 808 and data pointer at 832.
    const struct {
        const char* name;
        Bytes file;
    } cases[] = {
        {"an instrument past the file",
         patched32(module, 194, static_cast<std::uint32_t>(module.size()) - 553)},
        {"a sample header past the file",
         patched32(module, 198, static_cast<std::uint32_t>(module.size()) - 79)},
        {"a pattern pointer past the file", patched32(module, 202, 0xFFFFFFF0)},
        {"a sample needing a third block", patched32(module, 808, 0x10001)},
        {"sample data past the file", patched32(module, 832, 0xFFFFFF00)},
        {"a message past the file", patched32(patched16(patched16(module, 46, 1), 54, 10), 56, 0xFFFFFFF0)},
        {"256 instruments", patched16(module, 34, 256)},
        {"4,001 samples", patched16(module, 36, 4001)},
        {"4,001 patterns", patched16(module, 38, 4001)},
        {"tables past the file", patched16(module, 32, 0xFFFF)},
        {"more compressed blocks than one find walks",
         patched32(patched16(module, 760 + 18, 0x0D), 808, 0x10000001)},  // 8-bit stereo: 2 × 8,193 blocks
    };
    for (const auto& c : cases) EXPECT_EQ(foundSize(recognizeIt, c.file), std::nullopt) << c.name;

    expectNoCutIsFound(recognizeIt, module, "compressed");
    expectNoCutIsFound(recognizeIt, makeIt({.message = "text", .messageLast = true}), "message last");
}

// A version 2.14 header without orders; its tables begin at 192 (instrument, sample,
// pattern pointers), each list of pointers to one offset.
struct ItPointers {
    int instruments = 0;
    std::uint32_t instrumentAt = 0;
    int samples = 0;
    std::uint32_t sampleAt = 0;
    std::vector<std::uint32_t> patterns = {};
};
Bytes itPointingTo(const ItPointers& p, std::size_t fileSize) {
    ByteBuilder b;
    b.bytes("IMPM").at(34).le16(static_cast<std::uint16_t>(p.instruments));
    b.le16(static_cast<std::uint16_t>(p.samples)).le16(static_cast<std::uint16_t>(p.patterns.size()));
    b.le16(0x0214).le16(0x0214).at(192);
    for (int i = 0; i < p.instruments; ++i) b.le32(p.instrumentAt);
    for (int i = 0; i < p.samples; ++i) b.le32(p.sampleAt);
    for (const std::uint32_t at : p.patterns) b.le32(at);
    Bytes file = b.build();
    file.resize(fileSize);  // zeros: empty sample slots, instruments without a chunk, empty patterns
    return file;
}

TEST(ItRecognizer, HeadersLieWithinReachAndAFindReadsABoundedNumberOfThem) {
    constexpr auto kReach = static_cast<std::uint32_t>(kItHeaderReach);
    constexpr int kMost = kItMostHeadersRead;
    // Patterns: those at 8,192 cannot end a module that ends at 80,000 (their lengths
    // are not read), those at 79,992 may.
    auto patterns = [](int far, int near) {
        std::vector<std::uint32_t> at(static_cast<std::size_t>(far), 8192);
        at.insert(at.end(), static_cast<std::size_t>(near), 79992);
        return at;
    };
    const struct {
        const char* name;
        ItPointers pointers;
        std::size_t fileSize;
        std::optional<std::int64_t> size;  // of the module found
    } cases[] = {
        {"a sample header that ends at the reach", {.samples = 1, .sampleAt = kReach - 80}, kReach, kReach},
        {"one that ends a byte beyond", {.samples = 1, .sampleAt = kReach - 79}, kReach + 1, std::nullopt},
        {"an instrument that ends at the reach",
         {.instruments = 1, .instrumentAt = kReach - 554},
         kReach,
         kReach},
        {"one that ends a byte beyond",
         {.instruments = 1, .instrumentAt = kReach - 553},
         kReach + 1,
         std::nullopt},
        {"as many sample headers as a find reads", {.samples = kMost, .sampleAt = 4000}, 8000, 4080},
        {"one more", {.samples = kMost + 1, .sampleAt = 4000}, 8000, std::nullopt},
        {"255 instruments and the rest samples",
         {.instruments = 255, .instrumentAt = 4000, .samples = kMost - 255, .sampleAt = 5000},
         8000,
         5080},
        {"and one sample more",
         {.instruments = 255, .instrumentAt = 4000, .samples = kMost - 254, .sampleAt = 5000},
         8000,
         std::nullopt},
        {"patterns whose lengths are read, and more that cannot end the module",
         {.patterns = patterns(400, kMost)},
         80000,
         80000},
        {"one more whose length is read", {.patterns = patterns(400, kMost + 1)}, 80000, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(foundSize(recognizeIt, itPointingTo(c.pointers, c.fileSize)), c.size) << c.name;
}

// The patterns' part of the size as the plain walk takes it, every length read: the
// largest end, or nothing when one runs past the file.
std::optional<std::int64_t> plainEndOfPatterns(const Bytes& file, std::int64_t knownEnd,
                                               const std::vector<std::uint32_t>& patterns) {
    std::int64_t end = knownEnd;
    for (const std::uint32_t at : patterns) {
        if (at == 0) continue;
        if (at + 2 > file.size()) return std::nullopt;
        const std::int64_t patternEnd = std::int64_t{at} + 8 + le16(file.data() + at);
        if (patternEnd > sizeOf(file)) return std::nullopt;
        end = std::max(end, patternEnd);
    }
    return end;
}

// A header with one sample whose data end at dataEnd (none when 0) and patterns of the
// given offsets and lengths, in a file of fileSize bytes.
Bytes itWithPatterns(std::int64_t dataEnd,
                     const std::vector<std::pair<std::uint32_t, std::uint16_t>>& patterns,
                     std::size_t fileSize) {
    constexpr std::uint32_t kSampleAt = 1024;
    ByteBuilder b;
    b.bytes("IMPM").at(36).le16(dataEnd > 0 ? 1 : 0).le16(static_cast<std::uint16_t>(patterns.size()));
    b.le16(0x0214).le16(0x0214).at(192);
    if (dataEnd > 0) b.le32(kSampleAt);
    for (const auto& pattern : patterns) b.le32(pattern.first);
    if (dataEnd > 0) {
        b.at(kSampleAt)
            .bytes("IMPS")
            .at(kSampleAt + 48)
            .le32(static_cast<std::uint32_t>(dataEnd - kSampleAt - 80));
        b.at(kSampleAt + 72).le32(kSampleAt + 80);
    }
    for (const auto& [at, length] : patterns) b.at(at).le16(length);
    Bytes file = b.build();
    file.resize(fileSize);
    return file;
}

TEST(ItRecognizer, PatternsAreSizedAsIfEveryLengthWereRead) {
    // At the edge: a pattern of the longest length that ends where the module ends
    // anyway is passed unread; a byte further on, it ends the module or runs past the file.
    constexpr std::int64_t kLongest = 8 + 0xFFFF;
    constexpr std::int64_t kEnd = 200000;
    const auto edge = [](std::int64_t end, std::int64_t beyond) {
        return static_cast<std::uint32_t>(end - kLongest + beyond);
    };
    const struct {
        const char* name;
        Bytes file;
        std::optional<std::int64_t> size;
    } edges[] = {
        {"ends with the sample data", itWithPatterns(kEnd, {{edge(kEnd, 0), 0xFFFF}}, kEnd + 10), kEnd},
        {"a byte beyond them", itWithPatterns(kEnd, {{edge(kEnd, 1), 0xFFFF}}, kEnd + 10), kEnd + 1},
        {"ends with the last pattern's header",
         itWithPatterns(0, {{edge(kEnd, 0), 0xFFFF}, {kEnd - 8, 0}}, kEnd + 10), kEnd},
        {"a byte beyond it", itWithPatterns(0, {{edge(kEnd, 1), 0xFFFF}, {kEnd - 8, 0}}, kEnd + 10),
         kEnd + 1},
        {"ends with the file", itWithPatterns(kEnd, {{edge(kEnd, 0), 0xFFFF}}, kEnd), kEnd},
        {"runs a byte past it", itWithPatterns(kEnd, {{edge(kEnd, 1), 0xFFFF}}, kEnd), std::nullopt},
    };
    for (const auto& c : edges) EXPECT_EQ(foundSize(recognizeIt, c.file), c.size) << c.name;

    // One sample whose data end anywhere, up to 40 patterns at random offsets behind it
    // (some near the end of the file, some near each other, a few of length 65,535),
    // now and then one past the file: each verdict and size as the plain walk's.
    std::mt19937 random(0x17);
    auto below = [&](std::int64_t n) {
        return std::uniform_int_distribution<std::int64_t>(0, n - 1)(random);
    };
    int found = 0;
    std::int64_t readsSaved = 0;
    for (int trial = 0; trial < 400; ++trial) {
        const auto fileSize = static_cast<std::size_t>(70000 + below(200000));
        const int patternCount = 1 + static_cast<int>(below(40));
        constexpr std::uint32_t kSampleAt = 192 + 4 + 4 * 40;
        const std::int64_t dataEnd =
            kSampleAt + 80 + below(static_cast<std::int64_t>(fileSize) - kSampleAt - 80);
        std::vector<std::uint32_t> patterns;
        const std::int64_t cluster = below(static_cast<std::int64_t>(fileSize) - 400);
        for (int k = 0; k < patternCount; ++k) {
            const std::int64_t room = static_cast<std::int64_t>(fileSize) - kSampleAt - 80 - 2;
            std::int64_t at = kSampleAt + 80 + below(room);
            if (below(3) == 0)
                at = std::max<std::int64_t>(kSampleAt + 80,
                                            static_cast<std::int64_t>(fileSize) - 2 - below(70000));
            if (below(3) == 0) at = std::max<std::int64_t>(kSampleAt + 80, cluster + below(300));
            if (below(60) == 0) at = static_cast<std::int64_t>(fileSize) - 1;
            patterns.push_back(static_cast<std::uint32_t>(at));
        }
        ByteBuilder b;
        b.bytes("IMPM")
            .at(36)
            .le16(1)
            .le16(static_cast<std::uint16_t>(patternCount))
            .le16(0x0214)
            .le16(0x0214);
        b.at(192).le32(kSampleAt);
        for (const std::uint32_t at : patterns) b.le32(at);
        b.at(kSampleAt)
            .bytes("IMPS")
            .at(kSampleAt + 48)
            .le32(static_cast<std::uint32_t>(dataEnd - kSampleAt - 80));
        b.at(kSampleAt + 72).le32(kSampleAt + 80);
        Bytes file = b.build();
        file.resize(fileSize);
        for (const std::uint32_t at : patterns) {
            if (at + 2 > fileSize) continue;
            const std::uint32_t length = below(8) == 0 ? 0xFFFF : static_cast<std::uint32_t>(below(3000));
            file[at] = static_cast<std::uint8_t>(length);
            file[at + 1] = static_cast<std::uint8_t>(length >> 8);
        }
        // The lengths as written (a later one may overlap an earlier one): the plain walk
        // reads them from the file as it is.
        const auto plain = plainEndOfPatterns(file, dataEnd, patterns);
        const auto counted = recognizeCounted(recognizeIt, file, 0);
        ASSERT_EQ(counted.verdict.isFound(), plain.has_value()) << "trial " << trial;
        if (plain) {
            EXPECT_EQ(counted.verdict.find().size, *plain) << "trial " << trial;
            ++found;
        }
        // Header, message fields, the sample table and its header, both passes over the
        // pattern table, the property markers where found: the rest are pattern lengths.
        readsSaved += patternCount - (counted.reads - (4 + 3 + 1 + 1 + 2 + (plain ? 2 : 0)));
    }
    EXPECT_GE(found, 60);
    EXPECT_GE(readsSaved, 1000);  // most lengths cannot matter and are not read
}

TEST(ItRecognizer, AScanThatHoldsStretchesAheadFindsWhatTheRecognizerFindsInMemory) {
    // 3.5 MiB of filler holding, at random places, whole modules, headers whose sample
    // headers lie at random within the reach (and then one beyond the file), headers
    // whose instruments end just beyond the reach, and headers whose patterns lie near the end of
    // the file, the last running past it: the scan, whose window moves forward for the walks and holds
    // their pattern stretches, finds what the recognizer finds over the bytes in memory.
    std::mt19937 random(0x17);
    auto below = [&](std::uint64_t n) { return static_cast<std::uint32_t>(random() % n); };
    Bytes file = filler(3584 * 1024);
    const auto fileSize = static_cast<std::uint32_t>(file.size());
    const auto place = [&](std::size_t at, const Bytes& bytes) {
        if (at + bytes.size() <= file.size())
            std::copy(bytes.begin(), bytes.end(), file.begin() + static_cast<std::ptrdiff_t>(at));
    };
    for (int k = 0; k < 120; ++k) {
        const std::size_t at = below(fileSize - 20000);
        switch (k % 4) {
        case 0:
            place(at, makeIt({.instruments = static_cast<std::uint16_t>(below(3)),
                              .samples = {{.length = below(500)}, {.length = below(500), .sixteenBit = true}},
                              .patterns = static_cast<std::uint16_t>(1 + below(5))}));
            break;
        case 1: {
            std::vector<std::uint32_t> samples;
            for (int i = 0; i < 40; ++i) samples.push_back(200 + below(700 * 1024));
            samples.push_back(fileSize);
            ByteBuilder b;
            b.bytes("IMPM")
                .at(36)
                .le16(static_cast<std::uint16_t>(samples.size()))
                .le16(0)
                .le16(0x0214)
                .le16(0x0214);
            b.at(192);
            for (const std::uint32_t pointer : samples) b.le32(pointer);
            place(at, b.build());
            break;
        }
        case 2: {
            ByteBuilder b;
            b.bytes("IMPM").at(34).le16(1).le16(0).le16(0).le16(0x0214).le16(0x0214);
            b.at(192).le32(static_cast<std::uint32_t>(kItHeaderReach) - 553 + below(3));
            place(at, b.build());
            break;
        }
        default: {
            ByteBuilder b;
            b.bytes("IMPM").at(38).le16(3).le16(0x0214).le16(0x0214).at(192);
            for (int i = 0; i < 2; ++i) b.le32(static_cast<std::uint32_t>(fileSize - at - 2 - below(70000)));
            b.le32(static_cast<std::uint32_t>(fileSize - at - 2));  // the longest length: past the end
            place(at, b.build());
            break;
        }
        }
    }
    file[fileSize - 2] = 0xFF;
    file[fileSize - 1] = 0xFF;
    ItBlockMemory memory;
    const RecognizerScan inMemory = scanWithRecognizer(recognizeIt, file, "IMPM", memory);
    ASSERT_FALSE(inMemory.ended);
    const ScanTrace trace = scanInProcess(
        {.data = file, .answers = "a\n", .table = selectSignatures(std::vector<std::string>{"/IT"})});
    std::vector<FoundRange> scanned;
    for (const CopyRecord& copy : trace.copies) scanned.push_back({copy.start, copy.size});
    EXPECT_TRUE(scanned == inMemory.finds)
        << scanned.size() << " found by the scan, " << inMemory.finds.size() << " in memory";
    EXPECT_GE(inMemory.finds.size(), 20u);
    EXPECT_GE(inMemory.calls, 100u);
}

TEST(ItRecognizer, ZeroPointersPointNowhere) {
    const Bytes module = makeIt({.samples = {}, .patterns = 1});  // the pattern is last
    EXPECT_EQ(foundSize(recognizeIt, module), sizeOf(module));
    EXPECT_EQ(foundSize(recognizeIt, patched32(module, 198, 0)), sizeOf(module) - 72);
}

TEST(ItRecognizer, ReportsTheTitleAndTheCopysName) {
    const Bytes module = makeIt({.title = "a title of twenty-six byte"});
    const Verdict verdict = recognizeInMemory(recognizeIt, concat({filler(9), module}), 9);
    ASSERT_TRUE(verdict.isFound());
    const Find& find = verdict.find();
    EXPECT_EQ(find.header, std::string_view(kItHeader));
    ASSERT_TRUE(find.title.has_value());
    EXPECT_EQ(Bytes(find.title->bytes().begin(), find.title->bytes().end()),
              ascii("a title of twenty-six byte"));
    EXPECT_EQ(find.shortName, "it");
    EXPECT_EQ(find.extension, ".it");
}

// ------------------------------------------------------------------------ hostile input

Bytes repeated(std::string_view pattern, std::size_t times) {
    ByteBuilder b;
    for (std::size_t i = 0; i < times; ++i) b.bytes(pattern);
    return b.build();
}

TEST(XmItWork, AFileOfNothingButThePatternCostsAFewReadsPerFind) {
    const struct {
        const char* name;
        AnyRecognizer recognizer;
        std::string_view pattern;
        std::int64_t readsPerFind;  // the header fields, then a rejection
    } cases[] = {
        {"XM", recognizeXm, "Extended Module: ", 5},
        {"IT", recognizeIt, "IMPM", 4},
    };
    for (const auto& c : cases) {
        const Bytes file = repeated(c.pattern, 4096);
        std::int64_t most = 0;
        for (std::size_t find = 0; find < file.size(); find += c.pattern.size()) {
            const auto [verdict, reads] =
                recognizeCounted(c.recognizer, file, static_cast<std::int64_t>(find));
            EXPECT_FALSE(verdict.isFound()) << c.name << " at " << find;
            most = std::max(most, reads);
        }
        EXPECT_LE(most, c.readsPerFind) << c.name;
    }
}

TEST(XmItWork, HeadersAtTheCountLimitsCostABoundedWalk) {
    // XM: 256 empty patterns, 250 instruments of 16 samples (4,000): 5 header reads, 2 per
    // pattern and instrument, one per block of up to 64 sample headers (one an instrument
    // here), then one try for a tail chunk and one for each property marker.
    const XmInstrumentLayout sixteen{.samples = std::vector<XmSampleLayout>(16, {.length = 1})};
    const XmLayout xmLayout{.patternRows = std::vector<std::uint16_t>(256, 0),
                            .instruments = std::vector<XmInstrumentLayout>(250, sixteen)};
    const Bytes xm = concat({makeXm(xmLayout), filler(100)});
    const auto xmWalk = recognizeCounted(recognizeXm, xm, 0);
    EXPECT_TRUE(xmWalk.verdict.isFound());
    EXPECT_EQ(xmWalk.reads, 5 + 2 * 256 + 2 * 250 + 250 + 1 + 2);

    // The same header claiming 65,535 of each is rejected from the header alone.
    const auto claimed = recognizeCounted(recognizeXm, patched32(xm, 70, 0xFFFFFFFF), 0);
    EXPECT_FALSE(claimed.verdict.isFound());
    EXPECT_EQ(claimed.reads, 5);

    // IT: as many sample pointers as a find reads headers, all to one compressed sample
    // of 32 blocks: 16,384 blocks. Reads: 4 for the header, 3 for the message fields,
    // one per 64 pointers twice (the furthest header first, so that the window holds
    // the stretch up to it), then per sample its header, the 32 block lengths once (the
    // walks of the samples behind the first pass the blocks it read), then the two
    // property markers.
    constexpr int kSamples = kItMostHeadersRead;
    auto itOfSamples = [](std::uint32_t length) {
        ByteBuilder b;
        const std::uint32_t sampleAt = 192 + 4 * kSamples;
        b.bytes("IMPM").at(36).le16(kSamples).le16(0).le16(0x0214).le16(0x0214);
        b.at(192);
        for (int s = 0; s < kSamples; ++s) b.le32(sampleAt);
        b.bytes("IMPS").at(sampleAt + 18).u8(0x09).at(sampleAt + 48).le32(length);
        b.at(sampleAt + 72).le32(sampleAt + 80).at(sampleAt + 80);
        for (int block = 0; block < 33; ++block) b.le16(0);
        return concat({b.build(), filler(8)});
    };
    const Bytes it = itOfSamples(32 * 0x8000);
    const auto itWalk = recognizeCounted(recognizeIt, it, 0);
    EXPECT_TRUE(itWalk.verdict.isFound());
    EXPECT_EQ(itWalk.verdict.find().size, 192 + 4 * kSamples + 80 + 64);
    const std::int64_t tableReads = (kSamples + 63) / 64;
    EXPECT_EQ(itWalk.reads, 4 + 3 + 2 * tableReads + kSamples + 32 + 2);

    // One more block each: the find is rejected at the sample whose blocks would pass
    // 16,384, and no find walks more than that many blocks.
    const auto overLimit = recognizeCounted(recognizeIt, itOfSamples(32 * 0x8000 + 1), 0);
    EXPECT_FALSE(overLimit.verdict.isFound());
    EXPECT_LE(overLimit.reads, 4 + 3 + 2 * tableReads + kSamples + kItMaxCompressedBlocks + 2);
}

TEST(XmItWork, HeadersThatLeadToOneModuleWalkItOnceAndAsThePlainWalk) {
    // 80 headers of 80 bytes in front of one module, each header's size leading to the
    // module's first pattern; headers alternate between the module's own counts and
    // others, and one module's last sample runs past the end of the file.
    const XmInstrumentLayout sixteen{.samples = std::vector<XmSampleLayout>(16, {.length = 3})};
    const XmLayout layout{.patternRows = std::vector<std::uint16_t>(12, 1),
                          .instruments = std::vector<XmInstrumentLayout>(20, sixteen)};
    const Bytes module = makeXm(layout);
    constexpr int kHeaders = 80;
    constexpr std::size_t kHeader = 80;
    const std::uint32_t moduleHeaderSize = le32(module.data() + 60);
    // A few sets of counts, then more than the memory has room for (a set whose room
    // another holds must be walked again, never answered from the other's walk).
    std::vector<std::array<std::uint16_t, 2>> few = {{12, 20}, {11, 20}, {12, 19}, {12, 21}, {256, 20}};
    std::vector<std::array<std::uint16_t, 2>> many = {{12, 20}};
    for (std::uint16_t patterns = 10; patterns <= 14; ++patterns)
        for (std::uint16_t instruments = 17; instruments <= 23; ++instruments)
            if (patterns != 12 || instruments != 20) many.push_back({patterns, instruments});
    for (const auto& [counts, cut] : {std::pair{few, false}, std::pair{few, true}, std::pair{many, false}}) {
        ByteBuilder b;
        for (int h = 0; h < kHeaders; ++h) {
            const std::size_t header = kHeader * static_cast<std::size_t>(h);
            const std::size_t first = kHeader * kHeaders + 60 + moduleHeaderSize;
            const auto [patterns, instruments] = counts[static_cast<std::size_t>(h) % counts.size()];
            b.at(header).bytes(Bytes(module.begin(), module.begin() + 60));
            b.at(header + 60).le32(static_cast<std::uint32_t>(first - header - 60));
            b.at(header + 70).le16(patterns).le16(instruments);
        }
        b.at(kHeader * kHeaders).bytes(module);
        Bytes file = b.build();
        if (cut) file.resize(file.size() - 2);
        MemoryByteSource source(file);
        XmMemory shared;
        for (int h = 0; h < kHeaders; ++h) {
            const std::int64_t find = static_cast<std::int64_t>(kHeader) * h;
            FieldReader reader(source, find, source.size());
            const Verdict remembered = recognizeXm(reader, shared);
            const Verdict plain = recognizeInMemory(recognizeXm, file, find);
            ASSERT_EQ(remembered.kind(), plain.kind()) << cut << " header " << h;
            EXPECT_EQ(remembered.advance(), plain.advance()) << cut << " header " << h;
            if (plain.isFound()) {
                EXPECT_EQ(remembered.find().size, plain.find().size) << cut << " header " << h;
            }
            // The module's own counts: found whole, or rejected when its last sample is cut.
            if (static_cast<std::size_t>(h) % counts.size() == 0) {
                EXPECT_EQ(plain.isFound(), !cut) << " header " << h;
            }
        }
        // One walk for each of a few sets of counts: the other headers take its outcome.
        if (counts.size() < 8) {
            EXPECT_LE(shared.walks.walks, counts.size()) << cut;
        }
    }
}

// Impulse Tracker headers of 200 bytes in a row, each with one compressed sample of its
// own (a header of 80 bytes behind the headers) whose data lies at the same distance
// from each header, in one run of zeros (empty blocks of 2 bytes) to the end of the
// file: each walk enters the blocks the walk before it passed. Sample h has
// firstBlocks + step * h blocks; the walks that need more than the zeros hold reach
// past the end and are rejected.
Bytes itHeadersIntoOneBlockRun(int headers, std::int64_t firstBlocks, std::int64_t step, std::size_t zeros) {
    ByteBuilder b;
    const std::size_t samples = 200 * static_cast<std::size_t>(headers);
    const std::size_t dataDistance = samples + 80 * static_cast<std::size_t>(headers);
    for (int h = 0; h < headers; ++h) {
        const std::size_t header = 200 * static_cast<std::size_t>(h);
        const std::size_t sample = samples + 80 * static_cast<std::size_t>(h);
        b.at(header).bytes("IMPM").at(header + 36).le16(1).le16(0).le16(0x0214).le16(0x0214);
        b.at(header + 192).le32(static_cast<std::uint32_t>(sample - header));
        b.at(sample).bytes("IMPS").at(sample + 18).u8(0x09);
        b.at(sample + 48).le32(static_cast<std::uint32_t>((firstBlocks + step * h) * 0x8000));
        b.at(sample + 72).le32(static_cast<std::uint32_t>(dataDistance));
    }
    b.at(dataDistance).fill(zeros, 0);
    return b.build();
}

TEST(XmItWork, ChainWalksEnteredAtOtherLinksAndWithOtherCountsAreHeldToThePlainWalk) {
    // A chain of 903-byte units, each both a pattern (header length 263, 640 packed bytes)
    // and an instrument (header size 263, 16 empty sample headers; every seventh unit's
    // first sample holds a byte, which moves a 0104h walk off the units and into
    // another chain). In front, 200 headers of versions 0104h, 0103h and 0102h enter it
    // at one of 37 units with counts of 0 to 256 patterns and 0 to 255 instruments (those
    // of more than 250 meet the 4,000-sample limit). Two files, one memory: 700 units
    // (most walks end inside) and 400 (many run past the end). Each verdict as with a
    // fresh memory, for far fewer steps.
    constexpr std::size_t kUnit = 903;
    constexpr int kHeaders = 200;
    constexpr std::size_t kHeader = 128;
    constexpr std::uint16_t kVersions[] = {0x0104, 0x0104, 0x0103, 0x0102};
    XmMemory shared;
    for (const int units : {700, 400}) {
        ByteBuilder b;
        const std::size_t chain = kHeader * kHeaders;
        for (int h = 0; h < kHeaders; ++h) {
            const std::size_t header = kHeader * static_cast<std::size_t>(h);
            const std::size_t first = chain + kUnit * static_cast<std::size_t>(h % 37);
            b.at(header).bytes("Extended Module: ").at(header + 37).u8(0x1A);
            b.at(header + 58).le16(kVersions[h % 4]).le32(static_cast<std::uint32_t>(first - header - 60));
            // 0103h walks (whose instruments keep to the units) take 245 to 255 instruments.
            const int instruments = h % 4 == 2 ? 245 + h / 4 % 11 : h * 53 % 256;
            b.at(header + 70)
                .le16(static_cast<std::uint16_t>(h * 37 % 257))
                .le16(static_cast<std::uint16_t>(instruments));
        }
        for (int u = 0; u < units; ++u) {
            const std::size_t unit = chain + kUnit * static_cast<std::size_t>(u);
            b.at(unit).le32(263).at(unit + 7).le16(640).at(unit + 27).le16(16);
            if (u % 7 == 3) b.at(unit + 263).le32(1);
        }
        b.resize(chain + kUnit * static_cast<std::size_t>(units));
        const Bytes file = b.build();
        MemoryByteSource source(file);
        std::uint64_t plainSteps = 0;
        const std::uint64_t stepsBefore = shared.chains.stepsWalked;
        int found = 0;
        for (int h = 0; h < kHeaders; ++h) {
            const std::int64_t find = static_cast<std::int64_t>(kHeader) * h;
            FieldReader reader(source, find, source.size());
            const Verdict remembered = recognizeXm(reader, shared);
            FieldReader plainReader(source, find, source.size());
            XmMemory fresh;
            const Verdict plain = recognizeXm(plainReader, fresh);
            plainSteps += fresh.chains.stepsWalked;
            ASSERT_EQ(remembered.kind(), plain.kind()) << units << " units, header " << h;
            EXPECT_EQ(remembered.advance(), plain.advance()) << units << " units, header " << h;
            if (plain.isFound()) {
                EXPECT_EQ(remembered.find().size, plain.find().size) << units << " units, header " << h;
                ++found;
            }
        }
        EXPECT_GT(found, 10) << units;
        EXPECT_LT(found, 180) << units;
        EXPECT_LT((shared.chains.stepsWalked - stepsBefore) * 4, plainSteps) << units;
    }
}

// A chain of 0104h instruments of 669 bytes (header size 29, 16 empty sample headers),
// units of it, then a break: an instrument whose header is too short. In front, one
// header for each walk, entering the chain at a unit with a count of instruments.
Bytes xmHeadersIntoOneInstrumentChain(const std::vector<std::pair<int, int>>& walks, int units) {
    constexpr std::size_t kHeader = 128;
    constexpr std::size_t kUnit = 29 + 16 * 40;
    ByteBuilder b;
    const std::size_t chain = kHeader * walks.size();
    for (std::size_t h = 0; h < walks.size(); ++h) {
        const std::size_t header = kHeader * h;
        const std::size_t first = chain + kUnit * static_cast<std::size_t>(walks[h].first);
        b.at(header).bytes("Extended Module: ").at(header + 37).u8(0x1A);
        b.at(header + 58).le16(0x0104).le32(static_cast<std::uint32_t>(first - header - 60));
        b.at(header + 70).le16(0).le16(static_cast<std::uint16_t>(walks[h].second));
    }
    for (int u = 0; u < units; ++u) {
        const std::size_t unit = chain + kUnit * static_cast<std::size_t>(u);
        b.at(unit).le32(29).at(unit + 27).le16(16);
    }
    const std::size_t end = chain + kUnit * static_cast<std::size_t>(units);
    b.at(end).le32(4);
    b.resize(end + kUnit);
    return b.build();
}

TEST(XmItWork, WhereAChainBreaksRejectsTheWalksThatReachItAndNoOthers) {
    // Each walk in turn with one memory, held to the plain walk. A walk of 255 from unit 0
    // runs out of samples at its 251st instrument; that rejection is the walk's, not the
    // chain's: the walk of 245 from unit 10 passes there and is found. The walk from unit
    // 100 meets the break 200 units on; the walks behind it that reach it are rejected
    // within the 3 steps to a link it kept, the ones that stop short of it are found.
    const struct {
        int units;
        std::vector<std::pair<int, int>> walks;
        std::vector<bool> found;
        std::vector<std::size_t> reachAKnownBreak;
    } cases[] = {
        {400, {{0, 255}, {10, 245}, {11, 245}, {5, 250}}, {false, true, true, true}, {}},
        {300,
         {{100, 255}, {101, 255}, {103, 255}, {107, 200}, {150, 150}, {150, 151}, {120, 180}, {120, 181}},
         {false, false, false, false, true, false, true, false},
         {1, 2, 3, 5, 7}},
    };
    for (const auto& c : cases) {
        const Bytes file = xmHeadersIntoOneInstrumentChain(c.walks, c.units);
        MemoryByteSource source(file);
        XmMemory shared;
        std::uint64_t plainSteps = 0;
        for (std::size_t h = 0; h < c.walks.size(); ++h) {
            const auto find = static_cast<std::int64_t>(128 * h);
            FieldReader reader(source, find, source.size());
            const std::uint64_t stepsBefore = shared.chains.stepsWalked;
            const Verdict remembered = recognizeXm(reader, shared);
            if (std::ranges::find(c.reachAKnownBreak, h) != c.reachAKnownBreak.end()) {
                EXPECT_LE(shared.chains.stepsWalked - stepsBefore, 3u) << c.units << " units, walk " << h;
            }
            FieldReader plainReader(source, find, source.size());
            XmMemory fresh;
            const Verdict plain = recognizeXm(plainReader, fresh);
            plainSteps += fresh.chains.stepsWalked;
            EXPECT_EQ(plain.isFound(), c.found[h]) << c.units << " units, walk " << h;
            ASSERT_EQ(remembered.kind(), plain.kind()) << c.units << " units, walk " << h;
            if (plain.isFound()) {
                EXPECT_EQ(remembered.find().size, plain.find().size) << h;
            }
        }
        EXPECT_LT(shared.chains.stepsWalked * 3, plainSteps) << c.units;
    }
}

// A module of 40 empty patterns and one instrument: its walk takes 41 steps.
Bytes xmOf41Steps() { return makeXm({.patternRows = std::vector<std::uint16_t>(40, 0)}); }
constexpr std::size_t kInstrumentOf41Steps = 336 + 40 * 9;

TEST(XmItWork, TheWalksOfAFileSpendABudgetThatGrowsWithTheBytesBeforeTheFind) {
    // Beyond what a find may spend of its own, a walk spends from the budget of the file:
    // 41 steps held in memory cost 41, each a read far ahead the far cost. Spent up to
    // what the walk needs the module is found (and its walk's cost given back), a unit
    // further it is rejected; a refusal is not remembered as the header's outcome. A walk
    // within the find's own allowance needs no budget.
    constexpr std::int64_t kOwn = XmStepBudget::kStepsOfEveryFind;
    constexpr std::int64_t kFar = XmStepBudget::kFarStepCost;
    constexpr std::int64_t kCredit4KiB = XmStepBudget::kFirstSteps + 4 * XmStepBudget::kStepsPerKiB;
    const std::int64_t heldNeed = 41 - kOwn;
    const std::int64_t farNeed = 41 * kFar - kOwn / kFar * kFar;
    const struct {
        Bytes module;
        std::size_t at;
        bool held;
        std::int64_t spentBefore;
        bool found;
    } cases[] = {
        {xmOf41Steps(), 0, true, XmStepBudget::kFirstSteps - heldNeed, true},
        {xmOf41Steps(), 0, true, XmStepBudget::kFirstSteps - heldNeed + 1, false},
        {xmOf41Steps(), 4096, true, kCredit4KiB - heldNeed, true},
        {xmOf41Steps(), 4096, true, kCredit4KiB - heldNeed + 1, false},
        {xmOf41Steps(), 0, false, XmStepBudget::kFirstSteps - farNeed, true},
        {xmOf41Steps(), 0, false, XmStepBudget::kFirstSteps - farNeed + 1, false},
        {makeXm(), 0, true, XmStepBudget::kFirstSteps, true},
    };
    for (const auto& c : cases) {
        const Bytes file = concat({filler(c.at), c.module, filler(50)});
        MemoryByteSource held(file);
        CountingSource far(file);
        ByteSource& source = c.held ? static_cast<ByteSource&>(held) : far;
        XmMemory memory;
        memory.steps.follow(source.generation());
        ASSERT_TRUE(memory.steps.spend(static_cast<std::int64_t>(c.at), c.spentBefore));
        FieldReader reader(source, static_cast<std::int64_t>(c.at), static_cast<std::int64_t>(file.size()));
        EXPECT_EQ(recognizeXm(reader, memory).isFound(), c.found) << c.at << " " << c.spentBefore;
        if (c.found) {
            EXPECT_EQ(memory.steps.spent(), c.spentBefore) << "a find gives back what its walk spent";
        }

        memory.steps.follow(source.generation() + 1);  // another file's walks: this one's budget anew
        FieldReader again(source, static_cast<std::int64_t>(c.at), static_cast<std::int64_t>(file.size()));
        EXPECT_TRUE(recognizeXm(again, memory).isFound()) << c.at << " " << c.spentBefore;
    }
}

TEST(XmItWork, ARejectedWalkKeepsWhatItSpentBeyondItsOwnAllowance) {
    // The instrument's header size (5) cannot hold its fields: rejected at the last step.
    const struct {
        Bytes file;
        std::int64_t spent;
    } cases[] = {
        {patched32(makeXm(), 601, 5), 0},
        {patched32(xmOf41Steps(), kInstrumentOf41Steps, 5), 41 - XmStepBudget::kStepsOfEveryFind},
    };
    for (const auto& c : cases) {
        const Bytes file = concat({c.file, filler(50)});
        MemoryByteSource source(file);
        XmMemory memory;
        FieldReader reader(source, 0, static_cast<std::int64_t>(file.size()));
        EXPECT_EQ(recognizeXm(reader, memory).kind(), Verdict::Kind::Rejected);
        EXPECT_EQ(memory.steps.spent(), c.spent);
    }
}

TEST(XmItWork, BlockWalksThatEnterTheBlocksOfTheWalkBeforeAreHeldToThePlainWalk) {
    constexpr int kHeaders = 60;
    const struct {
        std::int64_t firstBlocks, step;
        std::size_t zeros;
    } cases[] = {
        {16384, 0, 2 * 16384 + 200 * kHeaders},  // every walk takes the most blocks; all fit
        {16000, 0, 2 * 16000 + 200 * 30},        // the first 31 fit, the rest run past the end
        {100, 97, 2 * 3000},                     // walks of every length, some past the end
        {9000, -150, 2 * 9000 - 1000},           // shorter walks, each ending inside the last
    };
    for (const auto& c : cases) {
        const Bytes file = itHeadersIntoOneBlockRun(kHeaders, c.firstBlocks, c.step, c.zeros);
        MemoryByteSource source(file);
        ItBlockMemory shared;
        std::size_t found = 0;
        for (int h = 0; h < kHeaders; ++h) {
            FieldReader sharedReader(source, 200 * h, source.size());
            const Verdict remembered = recognizeIt(sharedReader, shared);
            const Verdict plain = recognizeInMemory(recognizeIt, file, 200 * h);
            ASSERT_EQ(remembered.kind(), plain.kind()) << c.firstBlocks << " header " << h;
            EXPECT_EQ(remembered.advance(), plain.advance()) << c.firstBlocks << " header " << h;
            if (plain.isFound()) {
                EXPECT_EQ(remembered.find().size, plain.find().size) << c.firstBlocks << " header " << h;
                ++found;
            }
        }
        EXPECT_GT(found, 0u) << c.firstBlocks;
        // Each block is read by the first walk that reaches it; a later walk reads the
        // block it joins at and, past the end of the last walk, its own.
        EXPECT_LE(shared.blocksRead, c.zeros / 2 + 2 * kHeaders) << c.firstBlocks;
    }
}

// --------------------------------------------------------------------- real files, players

struct PlayerView {
    const char* type;
    const char* title;
    const char* channels;
    const char* patterns;
    const char* samples;
    const char* artist = "";
};

struct ModuleCase {
    std::string name;
    Bytes module;
    AnyRecognizer recognizer;
    std::size_t titleOffset, titleLength;
    const char* extension;
    PlayerView expected;
};

std::vector<ModuleCase> realAndConstructedModules() {
    std::vector<ModuleCase> cases = {
        {"bomberclone-data__cerror-bomberclone_numero_2.xm",
         {},
         recognizeXm,
         17,
         20,
         ".xm",
         {"xm (FastTracker 2 v1.04)", "Bomberclone", "10", "14", "9"}},
        {"bomberclone-data__mario_is_a_weenie.xm",
         {},
         recognizeXm,
         17,
         20,
         ".xm",
         {"xm (FastTracker 2 v1.04)", "Mario is a Weenie", "8", "8", "13"}},
        {"pingus-data__gd-matth.it",
         {},
         recognizeIt,
         4,
         26,
         ".it",
         {"it (Impulse Tracker 2.14)", "Matthias", "4", "6", "10"}},
        {"pingus-data__the_big_march_in_space.it",
         {},
         recognizeIt,
         4,
         26,
         ".it",
         {"it (Impulse Tracker 2.00)", "The big march in space", "4", "7", "3"}},
        {"pingus-data__gd-ite.it",
         {},
         recognizeIt,
         4,
         26,
         ".it",
         {"it (Impulse Tracker 2.14)", "I think.. engh.", "5", "3", "24"}},
    };
    for (ModuleCase& c : cases) c.module = corpusFile(c.name);
    cases.push_back({"constructed XM with OpenMPT's extension data",
                     makeXm({.tail = openMptXmTail(1)}),
                     recognizeXm,
                     17,
                     20,
                     ".xm",
                     {"xm (FastTracker 2 v1.04)", "tunedrg xm", "4", "1", "1", kOpenMptArtist.data()}});
    cases.push_back(
        {"constructed XM of version 0102h",
         makeXm({.title = "old layout",
                 .version = 0x0102,
                 .patternRows = {64, 0, 32},
                 .instruments = {{}, {.samples = {}}, {.samples = {{.length = 100, .sixteenBit = true}}}}}),
         recognizeXm,
         17,
         20,
         ".xm",
         {"xm (FastTracker 2 v1.02)", "old layout", "4", "3", "2"}});
    cases.push_back({"constructed IT with OpenMPT's extension data",
                     makeIt({.instruments = 2,
                             .samples = {{.length = 0x8001, .blocks = silentBlocks(0x8001, false, false)},
                                         {.length = 0x5000,
                                          .sixteenBit = true,
                                          .stereo = true,
                                          .blocks = silentBlocks(0x5000, true, true)},
                                         {.length = 40, .stereo = true}},
                             .message = "hello",
                             .tail = openMptItTail(2)}),
                     recognizeIt,
                     4,
                     26,
                     ".it",
                     {"it (Impulse Tracker 2.14)", "tunedrg it", "1", "1", "3", kOpenMptArtist.data()}});
    return cases;
}

TEST(XmItRealFiles, FoundWholeAtAnOddOffset) {
    for (const ModuleCase& c : realAndConstructedModules()) {
        const Bytes file = concat({filler(1001, 3), c.module, filler(777, 5)});
        const Verdict verdict = recognizeInMemory(c.recognizer, file, 1001);
        ASSERT_TRUE(verdict.isFound()) << c.name;
        EXPECT_EQ(verdict.find().start, 1001) << c.name;
        EXPECT_EQ(verdict.find().size, sizeOf(c.module)) << c.name;
        const auto title = verdict.find().title->bytes();
        EXPECT_EQ(title.size(), c.titleLength) << c.name;
        EXPECT_TRUE(std::equal(title.begin(), title.end(), c.module.begin() + c.titleOffset)) << c.name;
    }
}

// The range found at an odd offset, written to a file of its own as the copy would be.
std::filesystem::path writtenCopy(const ScratchDir& dir, const ModuleCase& c) {
    const Bytes file = concat({filler(1001, 3), c.module, filler(777, 5)});
    const Verdict verdict = recognizeInMemory(c.recognizer, file, 1001);
    EXPECT_TRUE(verdict.isFound()) << c.name;
    const std::int64_t size = verdict.isFound() ? verdict.find().size : 0;
    const std::string name = std::string("copy") + c.extension;
    dir.write(name, Bytes(file.begin() + 1001, file.begin() + 1001 + size));
    return dir / name;
}

std::string field(const std::map<std::string, std::string>& fields, const std::string& name) {
    return fields.contains(name) ? fields.at(name) : "(missing)";
}

TEST(XmItRealFiles, OpenMpt123ReadsTheFoundRanges) {
    const auto player = findTool("openmpt123");
    if (!player)
        GTEST_SKIP() << "openmpt123 is not installed: skipped the player check of the XM and IT copies";
    for (const ModuleCase& c : realAndConstructedModules()) {
        ScratchDir dir;
        const auto shown = openmptInfo(*player, writtenCopy(dir, c));
        EXPECT_EQ(field(shown, "Type"), c.expected.type) << c.name;
        EXPECT_EQ(field(shown, "Title"), c.expected.title) << c.name;
        EXPECT_EQ(field(shown, "Channels"), c.expected.channels) << c.name;
        EXPECT_EQ(field(shown, "Patterns"), c.expected.patterns) << c.name;
        EXPECT_EQ(field(shown, "Samples"), c.expected.samples) << c.name;
        // The artist stands in the song properties: the player read the whole tail.
        if (*c.expected.artist != '\0') {
            EXPECT_EQ(field(shown, "Artist"), c.expected.artist) << c.name;
        }
    }
}

TEST(XmItRealFiles, XmpLoadsTheFoundRanges) {
    const auto xmp = findTool("xmp");
    if (!xmp) GTEST_SKIP() << "xmp is not installed: skipped the second player check of the XM and IT copies";
    for (const ModuleCase& c : realAndConstructedModules()) {
        ScratchDir dir;
        const ToolResult loaded = runTool(*xmp, {"--load-only", writtenCopy(dir, c).string()});
        const std::string shown = loaded.output + loaded.errors;
        EXPECT_EQ(loaded.exitCode, 0) << c.name << shown;
        EXPECT_NE(shown.find(std::string("Module name  : ") + c.expected.title), std::string::npos)
            << c.name << shown;
    }
}

}  // namespace
}  // namespace tunedrg::test
