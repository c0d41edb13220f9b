// Sun AU, DMX MUS, HMP, HMI, CMF and RAD: sizes from their headers and walks, rejections,
// cut files, walks that stay linear on nested headers, and real clients that read the
// copies.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "formats/core/byte_order.hpp"
#include "formats/sampled/sun_au.hpp"
#include "formats/sequenced/cmf_rad.hpp"
#include "formats/sequenced/dmx_mus.hpp"
#include "formats/sequenced/hmi.hpp"
#include "game_music.hpp"
#include "platform/cp866.hpp"
#include "run/signature_table.hpp"
#include "support/cli.hpp"
#include "support/corpus.hpp"
#include "support/in_process.hpp"
#include "support/recognize.hpp"
#include "support/recognizer_scan.hpp"
#include "support/scan_cases.hpp"
#include "support/tools.hpp"

namespace tunedrg::test {
namespace {

Bytes patched(Bytes bytes, std::size_t offset, std::initializer_list<std::uint8_t> values) {
    ByteBuilder b(std::move(bytes));
    b.at(offset);
    for (const std::uint8_t value : values) b.u8(value);
    return b.build();
}
Bytes withLe16(Bytes bytes, std::size_t offset, std::uint16_t value) {
    return ByteBuilder(std::move(bytes)).at(offset).le16(value).build();
}
Bytes withLe32(Bytes bytes, std::size_t offset, std::uint32_t value) {
    return ByteBuilder(std::move(bytes)).at(offset).le32(value).build();
}
Bytes withBe32(Bytes bytes, std::size_t offset, std::uint32_t value) {
    return ByteBuilder(std::move(bytes)).at(offset).be32(value).build();
}

constexpr Cp866Text kAuHeader{"Найден AU"};
constexpr Cp866Text kMusHeader{"Найден MUS"};
constexpr Cp866Text kHmpHeader{"Найден HMP"};
constexpr Cp866Text kHmiHeader{"Найден HMI"};
constexpr Cp866Text kCmfHeader{"Найден CMF"};
constexpr Cp866Text kRadHeader{"Найден RAD"};

struct Format {
    const char* name;
    AnyRecognizer recognizer;
    std::string_view header;
    std::string_view shortName;
    std::string_view extension;
};
const Format kAu{"AU", recognizeSunAu, kAuHeader, "au", ".au"};
const Format kMus{"MUS", recognizeDmxMus, kMusHeader, "mus", ".mus"};
const Format kHmp{"HMP", recognizeHmp, kHmpHeader, "hmp", ".hmp"};
const Format kHmi{"HMI", recognizeHmi, kHmiHeader, "hmi", ".hmi"};
const Format kCmf{"CMF", recognizeCmf, kCmfHeader, "cmf", ".cmf"};
const Format kRad{"RAD", recognizeRad, kRadHeader, "rad", ".rad"};

// A size-rule case: the file starts at 0; the size found, or nothing for a rejection.
struct SizeCase {
    const char* name;
    Bytes file;
    std::optional<std::int64_t> size;
};

void expectSizes(const Format& format, std::initializer_list<SizeCase> cases) {
    for (const SizeCase& c : cases) {
        const Verdict verdict = recognizeInMemory(format.recognizer, c.file, 0);
        ASSERT_EQ(verdict.isFound(), c.size.has_value()) << format.name << ": " << c.name;
        if (c.size) {
            EXPECT_EQ(verdict.find().size, *c.size) << format.name << ": " << c.name;
            EXPECT_EQ(verdict.advance(), *c.size) << format.name << ": " << c.name;
        } else {
            EXPECT_EQ(verdict.advance(), 1) << format.name << ": " << c.name;
        }
    }
}

// Every fixture and real file, embedded at an odd offset in filler: found at its offset
// with its whole size, reported as its format; every shorter cut of it is not found.
TEST(GameMusic, FilesInFillerAreFoundWholeAndCutFilesAreNot) {
    const struct {
        const Format& format;
        const char* name;
        Bytes file;
        bool hasTitle;
    } cases[] = {
        {kAu, "sndhdr.au", corpusFile("libpython3.11-testsuite__sndhdr.au"), false},
        {kAu, "pluck-pcm8.au", corpusFile("libpython3.11-testsuite__pluck-pcm8.au"), false},
        {kAu, "fixture", makeAu(), false},
        {kMus, "fixture", makeDmxMus(), false},
        {kHmp, "fixture", makeHmp(), false},
        {kHmp, "fixture of the later variant", makeHmp(true), false},
        {kHmi, "fixture", makeHmi(), false},
        {kCmf, "fixture 1.1", makeCmf(), true},
        {kCmf, "fixture 1.0", makeCmf(true), true},
        {kRad, "fixture", makeRad(), false},
        {kRad, "fixture with a description", makeRad("tunedrg rad"), false},
    };
    for (const auto& c : cases) {
        const Bytes file = concat({filler(1001), c.file, filler(333)});
        const auto size = static_cast<std::int64_t>(c.file.size());
        const Verdict verdict = recognizeInMemory(c.format.recognizer, file, 1001);
        ASSERT_TRUE(verdict.isFound()) << c.format.name << ": " << c.name;
        EXPECT_EQ(verdict.find().start, 1001) << c.format.name << ": " << c.name;
        EXPECT_EQ(verdict.find().size, size) << c.format.name << ": " << c.name;
        EXPECT_EQ(verdict.advance(), size) << c.format.name << ": " << c.name;
        EXPECT_EQ(verdict.find().header, c.format.header) << c.format.name;
        EXPECT_EQ(verdict.find().shortName, c.format.shortName) << c.format.name;
        EXPECT_EQ(verdict.find().extension, c.format.extension) << c.format.name;
        EXPECT_EQ(verdict.find().title.has_value(), c.hasTitle) << c.format.name << ": " << c.name;

        for (std::size_t cut = 1; cut < c.file.size(); ++cut) {
            const Bytes shorter(c.file.begin(), c.file.begin() + static_cast<std::ptrdiff_t>(cut));
            EXPECT_FALSE(recognizeInMemory(c.format.recognizer, shorter, 0).isFound())
                << c.format.name << ": " << c.name << " cut to " << cut;
        }
    }
}

TEST(SunAu, SizeRule) {
    const Bytes au = makeAu(100);  // data offset 32, 100 data bytes
    expectSizes(kAu,
                {
                    {"data offset + data size", au, 132},
                    {"bytes behind the data are not part of it", concat({au, filler(9)}), 132},
                    {"a larger data offset", concat({withBe32(au, 4, 36), filler(4)}), 136},
                    {"the smallest data offset: the header alone", withBe32(au, 4, 24), 124},
                    {"a data offset inside the header", withBe32(au, 4, 23), std::nullopt},
                    {"an unknown data size", concat({withBe32(au, 8, 0xFFFFFFFF), filler(50)}), std::nullopt},
                    {"a data size past the file", withBe32(au, 8, 101), std::nullopt},
                    {"no data", withBe32(au, 8, 0), 32},
                });
}

TEST(DmxMus, SizeRuleAndHeaderChecks) {
    const Bytes mus = concat({makeDmxMus(), filler(40)});  // score at 18, 7 bytes
    expectSizes(kMus, {
                          {"score start + score length", mus, 25},
                          {"16 channels in all", withLe16(withLe16(mus, 8, 9), 10, 7), 25},
                          {"17 channels in all", withLe16(withLe16(mus, 8, 9), 10, 8), std::nullopt},
                          {"a score starting inside the instrument list", withLe16(mus, 12, 2), std::nullopt},
                          {"a score starting behind a gap", withLe16(mus, 6, 20), 27},
                          {"an empty score", withLe16(mus, 4, 0), std::nullopt},
                          {"a score running past the file", withLe16(mus, 4, 48), std::nullopt},
                      });
}

TEST(Hmp, SizeRuleAndTrackWalk) {
    const Bytes hmp = makeHmp();
    const auto size = static_cast<std::int64_t>(hmp.size());
    const std::size_t second = 0x308 + 16;  // the second track chunk
    expectSizes(kHmp, {
                          {"the file length", concat({hmp, filler(20)}), size},
                          {"a file length with bytes behind the tracks",
                           concat({withLe32(hmp, 32, size + 5), filler(20)}), size + 5},
                          {"a file length short of the tracks",
                           concat({withLe32(hmp, 32, size - 1), filler(20)}), std::nullopt},
                          {"a file length past the file", withLe32(hmp, 32, size + 1), std::nullopt},
                          {"no track", withLe32(hmp, 48, 0), std::nullopt},
                          {"33 tracks", withLe32(hmp, 48, 33), std::nullopt},
                          {"a chunk shorter than its header", withLe32(hmp, second + 4, 11), std::nullopt},
                          {"the later variant reads its tracks from 0388h",
                           patched(hmp, 8, {'0', '1', '3', '1', '9', '5'}), std::nullopt},
                      });
}

// HMI songs of one track of these events; the end of the track is added.
const Bytes kEndOfTrack = {0x00, 0xFF, 0x2F, 0x00};
Bytes hmiOfEvents(const Bytes& events) { return hmiSong({hmiTrack(concat({events, kEndOfTrack}))}); }
// Where the events of a song's only track begin: behind the table and the track header.
constexpr std::size_t kHmiEvents = 370 + 4 + 0x5E;

TEST(Hmi, EventWalkToTheEndOfTrack) {
    const auto walk = [](const Bytes& events) { return concat({hmiOfEvents(events), filler(40)}); };
    const auto size = [](std::size_t events) { return static_cast<std::int64_t>(kHmiEvents + events + 4); };
    const Bytes note = {0x00, 0x90, 0x3C, 0x7F, 0x0A};  // a note-on and its length: 10 ticks
    expectSizes(
        kHmi,
        {
            {"the end-of-track event alone", walk({}), size(0)},
            {"a note-on and its length", walk(note), size(5)},
            {"a note length of three bytes", walk({0x00, 0x90, 0x3C, 0x7F, 0x81, 0x80, 0x00}), size(7)},
            {"a note-on by running status, velocity 0, has its length too",
             walk(concat({note, Bytes{0x00, 0x3C, 0x00, 0x05}})), size(9)},
            {"a note-off has no length", walk({0x00, 0x80, 0x3C, 0x00}), size(4)},
            {"a meta event under a note-on's running status is followed by a note length",
             walk(concat({note, Bytes{0x00, 0xFF, 0x01, 0x00, 0x00}})), size(10)},
            {"a meta event keeps the running status",
             walk(concat({note, Bytes{0x00, 0xFF, 0x01, 0x00, 0x00, 0x00, 0x40, 0x7F, 0x00}})), size(14)},
            {"a driver event under a note-on's running status has no note length",
             walk(concat({note, Bytes{0x00, 0xFE, 0x12, 0x50, 0x50}})), size(10)},
            {"a driver block: its byte 4 and 9 more",
             walk(concat({Bytes{0x00, 0xFE, 0x10, 0, 0, 7}, Bytes(11, 0)})), size(17)},
            {"a driver event FEh 15h: 8 bytes", walk({0x00, 0xFE, 0x15, 0, 0, 0, 0, 0, 0}), size(9)},
            {"one-byte messages", walk({0x00, 0xC1, 0x05, 0x00, 0xD1, 0x40}), size(6)},
            {"a system exclusive message of a two-byte count",
             walk(concat({Bytes{0x00, 0xF0, 0x81, 0x02}, Bytes(130, 0x10)})), size(134)},
            {"a long meta event", walk(concat({Bytes{0x00, 0xFF, 0x01, 0x81, 0x48}, Bytes(200, 'x')})),
             size(205)},
            {"a delta time of four bytes", walk({0x81, 0x80, 0x80, 0x00, 0xC0, 0x00}), size(6)},
            {"a delta time of five bytes", walk({0x81, 0x80, 0x80, 0x80, 0x00, 0xC0, 0x00}), std::nullopt},
            {"FFh 2Fh with a count is no end of track", walk({0x00, 0xFF, 0x2F, 0x01, 0x00}), size(5)},
            {"a data byte with no status", walk({0x00, 0x3C, 0x7F}), std::nullopt},
            {"a system exclusive message ends the running status",
             walk({0x00, 0xC0, 0x00, 0x00, 0xF0, 0x01, 0xF7, 0x00, 0x05}), std::nullopt},
            {"a system message not stored in tracks", walk({0x00, 0xF8}), std::nullopt},
            {"no end of track before the end of the file",
             concat({hmiSong({hmiTrack({0x00, 0xC0, 0x00})}), filler(40)}), std::nullopt},
        });
}

TEST(Hmi, SizeRuleOverTheTracks) {
    const Bytes shortTrack = hmiTrack(kEndOfTrack);
    const Bytes longTrack = hmiTrack(concat({Bytes{0x00, 0xC0, 0x05}, kEndOfTrack}));
    const Bytes one = hmiSong({shortTrack});
    const Bytes three = hmiSong({shortTrack, shortTrack, longTrack});
    const auto whole = [](const Bytes& song) { return static_cast<std::int64_t>(song.size()); };
    constexpr std::size_t kTable = 370;
    const auto offsetOf = [&](const Bytes& song, std::size_t track) {
        return static_cast<std::uint32_t>(le32(song.data() + kTable + 4 * track));
    };
    const Bytes thirtyTwo = hmiSong(std::vector<Bytes>(32, shortTrack));
    const Bytes thirtyThree = hmiSong(std::vector<Bytes>(33, shortTrack));
    // A second track behind 5 bytes of something else.
    const Bytes two = hmiSong({shortTrack, shortTrack});
    const std::size_t second = kTable + 8 + shortTrack.size();
    const Bytes gapped =
        withLe32(concat({Bytes(two.begin(), two.begin() + static_cast<std::ptrdiff_t>(second)), filler(5),
                         shortTrack}),
                 kTable + 4, static_cast<std::uint32_t>(second + 5));
    // The first track of three holds a whole track inside a system exclusive message.
    const Bytes outer = hmiTrack(
        concat({Bytes{0x00, 0xF0, static_cast<std::uint8_t>(shortTrack.size())}, shortTrack, kEndOfTrack}));
    const Bytes nested = hmiSong({outer, shortTrack, shortTrack});
    // A whole track in the header's unread bytes, at 20.
    const Bytes inHeader = withLe32(ByteBuilder(one).at(20).bytes(shortTrack).build(), kTable, 20);
    // Events from 5Ah would be whole: the length's high byte 00h as a delta time, then
    // FFh 2Fh 00h.
    const Bytes inLengthField =
        withLe32(hmiSong({hmiTrack({0xFF, 0x2F, 0x00}, 0x5B)}), kTable + 4 + 0x57, 0x5A);
    expectSizes(
        kHmi,
        {
            {"one track", concat({one, filler(30)}), whole(one)},
            {"three tracks", concat({three, filler(30)}), whole(three)},
            {"tracks in another order than the file's: the one ending last counts",
             concat({withLe32(withLe32(three, kTable, offsetOf(three, 2)), kTable + 8, offsetOf(three, 0)),
                     filler(30)}),
             whole(three)},
            {"bytes between the tracks", concat({gapped, filler(30)}), whole(gapped)},
            {"the track count is a byte: the byte behind it is no part of it", patched(one, 229, {0x01}),
             whole(one)},
            {"no track", patched(one, 228, {0x00}), std::nullopt},
            {"32 tracks, as many as the driver plays", concat({thirtyTwo, filler(30)}), whole(thirtyTwo)},
            {"33 tracks", concat({thirtyThree, filler(30)}), std::nullopt},
            {"a track offset past the file", withLe32(one, kTable, static_cast<std::uint32_t>(one.size())),
             std::nullopt},
            {"a track inside the header", concat({inHeader, filler(30)}), std::nullopt},
            {"two offsets of one track", withLe32(three, kTable + 4, offsetOf(three, 0)), std::nullopt},
            {"a track that begins inside the one before",
             withLe32(nested, kTable + 4, offsetOf(nested, 0) + 0x5E + 3), std::nullopt},
            {"no HMI-MIDITRACK", patched(one, kTable + 4, {'h'}), std::nullopt},
            {"a header length running past the file", withLe32(one, kTable + 4 + 0x57, 0x200), std::nullopt},
            {"events that begin inside the header length", concat({inLengthField, filler(30)}), std::nullopt},
        });
}

// /HMP asks for HMI songs too, /ALL as well, the default table not; the scan goes on
// behind a song's end, so a song held in a system exclusive message of another is not
// reported apart.
TEST(Hmi, TheHmpSwitchFindsHmiSongsAndTheScanGoesOnBehindThem) {
    const Bytes inner = makeHmi();
    const auto count = static_cast<std::uint32_t>(inner.size());
    ASSERT_LT(count, 1u << 14);
    const Bytes outer =
        hmiSong({hmiTrack(concat({Bytes{0x00, 0xF0, static_cast<std::uint8_t>(0x80 | count >> 7),
                                        static_cast<std::uint8_t>(count & 0x7F)},
                                  inner, kEndOfTrack}))});
    const Bytes hmp = makeHmp();
    const Bytes data = concat({filler(1001), outer, filler(13), hmp, filler(20)});
    const std::int64_t hmpAt = 1001 + sizeOf(outer) + 13;
    for (const char* asked : {"/HMP", "/all"}) {
        const ScanTrace trace = scanInProcess(
            {.data = data, .answers = "a\n", .table = selectSignatures(std::vector<std::string>{asked})});
        ASSERT_EQ(trace.copies.size(), 2u) << asked << trace.output;
        EXPECT_EQ(trace.copies[0].fileName, "mus_0.hmi");
        EXPECT_EQ(trace.copies[0].start, 1001);
        EXPECT_EQ(trace.copies[0].size, sizeOf(outer));
        EXPECT_EQ(trace.copies[1].fileName, "mus_1.hmp");
        EXPECT_EQ(trace.copies[1].start, hmpAt);
        EXPECT_NE(trace.output.find("Найден HMI"), std::string::npos) << trace.output;
    }
    EXPECT_TRUE(
        scanInProcess({.data = data, .answers = "a\n", .table = defaultSignatureTable()}).copies.empty());
}

// The CMF fixture: a 40-byte header, the title, one 16-byte instrument at 52, the music
// block at 68.
Bytes cmfWithMusic(const Bytes& music, std::size_t total = 0) {
    ByteBuilder b(makeCmf());
    b.resize(68).at(68).bytes(music);
    if (total != 0) b.resize(total);
    return b.build();
}

TEST(Cmf, EventWalkToTheEndOfTrack) {
    const Bytes end = {0x00, 0xFF, 0x2F, 0x00};
    const auto walk = [&](Bytes events) {
        return cmfWithMusic(concat({events, end}), 68 + events.size() + 4 + 30);
    };
    const auto size = [&](std::size_t events) { return static_cast<std::int64_t>(68 + events + 4); };
    expectSizes(
        kCmf, {
                  {"the end-of-track event alone", walk({}), size(0)},
                  {"running status", walk({0x00, 0x90, 0x3C, 0x7F, 0x10, 0x3C, 0x00}), size(7)},
                  {"one-byte messages", walk({0x00, 0xC1, 0x05, 0x00, 0xD1, 0x40, 0x00, 0x07}), size(8)},
                  {"a delta time of four bytes", walk({0x81, 0x80, 0x80, 0x00, 0x80, 0x3C, 0x00}), size(7)},
                  {"a delta time of five bytes", walk({0x81, 0x80, 0x80, 0x80, 0x00, 0x80, 0x3C, 0x00}),
                   std::nullopt},
                  {"a tempo meta event", walk({0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20}), size(7)},
                  {"a system exclusive message", walk({0x00, 0xF0, 0x03, 0x43, 0x12, 0xF7}), size(6)},
                  {"a long meta event", walk(concat({Bytes{0x00, 0xFF, 0x01, 0x81, 0x00}, Bytes(128, 'x')})),
                   size(5 + 128)},
                  {"a data byte with no status", walk({0x00, 0x3C, 0x7F}), std::nullopt},
                  {"running status ends with a meta event",
                   walk({0x00, 0x90, 0x3C, 0x7F, 0x00, 0xFF, 0x06, 0x00, 0x00, 0x3C, 0x00}), std::nullopt},
                  {"a system message not stored in tracks", walk({0x00, 0xF8}), std::nullopt},
                  {"no end of track before the end of the file", cmfWithMusic({0x00, 0x90, 0x3C, 0x7F}),
                   std::nullopt},
                  {"an instrument block behind the music",
                   withLe16(withLe16(cmfWithMusic(concat({end, Bytes(30, 1)})), 6, 72), 36, 1), 88},
                  {"version 1.2", patched(walk({}), 4, {0x02, 0x01}), std::nullopt},
                  {"a music block inside the header", withLe16(walk({}), 8, 39), std::nullopt},
              });
}

TEST(Cmf, TheTitleIsTheTextTheHeaderPointsTo) {
    const Verdict titled = recognizeInMemory(recognizeCmf, makeCmf(), 0);
    ASSERT_TRUE(titled.isFound() && titled.find().title);
    const std::string_view title = "tunedrg cmf";
    EXPECT_EQ(Bytes(titled.find().title->bytes().begin(), titled.find().title->bytes().end()), ascii(title));

    const Verdict untitled = recognizeInMemory(recognizeCmf, withLe16(makeCmf(), 14, 0), 0);
    ASSERT_TRUE(untitled.isFound());
    EXPECT_FALSE(untitled.find().title);
}

// The RAD fixture: the header of 18 bytes, one instrument (12 bytes) and the list's
// end at 30, the order list at 31, the pattern table at 33, pattern 0 at 97 (9 bytes).
constexpr std::size_t kRadTable = 33;
constexpr std::size_t kRadPattern = 97;

TEST(Rad, WalkOfInstrumentsOrdersAndPatterns) {
    const Bytes rad = makeRad();
    const auto size = static_cast<std::int64_t>(rad.size());
    const auto withPattern = [&](std::size_t number, std::uint16_t offset, const Bytes& pattern) {
        return concat({withLe16(rad, kRadTable + 2 * number, offset), pattern});
    };
    const Bytes second = {0x85, 0x83, 0x30, 0x05,
                          0x01};  // line 5 (last): channel 3, effect 5 with its parameter
    expectSizes(
        kRad,
        {
            {"the fixture", concat({rad, filler(20)}), size},
            {"a second pattern behind the first", withPattern(7, static_cast<std::uint16_t>(size), second),
             size + 5},
            {"two entries for one pattern", withLe16(rad, kRadTable + 2, kRadPattern), size},
            {"no patterns: the table's end", concat({withLe16(rad, kRadTable, 0), filler(9)}),
             static_cast<std::int64_t>(kRadTable + 64)},
            {"a pattern placed inside the table", withLe16(rad, kRadTable, kRadTable + 62), std::nullopt},
            {"the last note lacks its parameter at the end of the file",
             withPattern(7, static_cast<std::uint16_t>(size), Bytes(second.begin(), second.end() - 1)),
             size + 4},
            {"a line number of 64", patched(rad, kRadPattern, {0x40}), std::nullopt},
            {"channel 9", patched(rad, kRadPattern + 1, {0x89}), std::nullopt},
            {"version 2.1", patched(rad, 16, {0x21}), std::nullopt},
            {"flag bit 5", patched(rad, 17, {0x26}), std::nullopt},
            {"instrument numbers that do not rise",
             concat({Bytes(rad.begin(), rad.begin() + 30), Bytes{0x01}, Bytes(11, 0),
                     Bytes(rad.begin() + 30, rad.end())}),
             std::nullopt},
            {"an order entry of pattern 32", patched(rad, 32, {32}), std::nullopt},
            {"a jump to order 1 of 1", patched(rad, 32, {0x81}), std::nullopt},
            {"a description without its end", Bytes{'R', 'A', 'D', ' ', 'b', 'y', ' ',  'R',  'E', 'A',
                                                    'L', 'i', 'T', 'Y', '!', '!', 0x10, 0x80, 'a', 'b'},
             std::nullopt},
        });
}

TEST(GameMusic, AFileOfNothingButThePatternCostsAFewReadsAFind) {
    const struct {
        const Format& format;
        std::string_view pattern;
    } cases[] = {
        {kAu, ".snd"},  {kMus, "MUS\x1A"},          {kHmp, "HMIMIDIP"},           {kHmp, "HMIMIDIP013195"},
        {kCmf, "CTMF"}, {kRad, "RAD by REALiTY!!"}, {kHmi, "HMI-MIDISONG061595"},
    };
    for (const auto& c : cases) {
        Bytes file;
        while (file.size() < 200000) file = concat({file, ascii(c.pattern)});
        const RecognizerScan scan = scanWithRecognizer(c.format.recognizer, file, c.pattern.substr(0, 4));
        EXPECT_FALSE(scan.stalled) << c.format.name;
        EXPECT_TRUE(scan.finds.empty()) << c.format.name;
        EXPECT_GT(scan.calls, 10000u) << c.format.name;
        EXPECT_LE(scan.accesses, 8 * scan.calls) << c.format.name << " " << c.pattern;
    }
}

// Unit of a CMF chain: a system exclusive message whose 40 bytes hold the header of the
// next find, whose music block starts at the next unit. Every find walks every later
// unit and meets no end of track.
Bytes nestedCmf(std::size_t units) {
    Bytes header = makeCmf();
    header.resize(40);
    header = withLe16(withLe16(withLe16(header, 6, 40), 8, 40), 14, 0);
    ByteBuilder b;
    for (std::size_t i = 0; i < units; ++i) b.u8(0x00).u8(0xF0).u8(40).bytes(header);
    return b.build();
}

// RAD headers back to back, each pointing all 32 patterns at one pattern behind them
// that never ends: 64 lines of notes are allowed, but its notes are never a line's last.
Bytes nestedRad(std::size_t headers, std::size_t notes) {
    constexpr std::size_t kHeader = 16 + 2 + 1 + 1 + 64;
    ByteBuilder b;
    const std::size_t pattern = headers * kHeader;
    for (std::size_t i = 0; i < headers; ++i) {
        b.bytes("RAD by REALiTY!!").u8(0x10).u8(0x06).u8(0).u8(0);
        for (int p = 0; p < 32; ++p) b.le16(static_cast<std::uint16_t>(pattern - i * kHeader));
    }
    b.u8(0x00);
    for (std::size_t i = 0; i < notes; ++i) b.u8(0x01).u8(0x41).u8(0x10);
    return b.build();
}

// HMI song headers back to back, each of one track: all at one long track behind them
// (sharedTrack), or each at the next of the tracks nested in that track's events, each
// track a system exclusive message that holds the next track's header. The long track
// never ends.
Bytes nestedHmi(std::size_t headers, std::size_t units, bool sharedTrack) {
    constexpr std::size_t kHeader = 370 + 4;
    constexpr std::uint8_t kTrackHeader = 0x5E;
    const Bytes trackHeader = hmiTrack({}, kTrackHeader);
    const std::size_t firstTrack = headers * kHeader + 3;  // inside the first unit
    constexpr std::size_t kUnit = 3 + kTrackHeader;
    ByteBuilder b;
    for (std::size_t i = 0; i < headers; ++i) {
        const std::size_t track = sharedTrack ? firstTrack : firstTrack + i * kUnit;
        b.at(i * kHeader).bytes("HMI-MIDISONG061595").at(i * kHeader + 228).u8(1);
        b.at(i * kHeader + 370).le32(static_cast<std::uint32_t>(track - i * kHeader));
    }
    b.at(headers * kHeader);
    for (std::size_t i = 0; i < units; ++i) b.u8(0x00).u8(0xF0).u8(kTrackHeader).bytes(trackHeader);
    return b.build();
}

TEST(GameMusicWalks, NestedHeadersCostLinearWork) {
    {
        constexpr std::size_t kUnits = 10000;
        const RecognizerScan scan = scanWithRecognizer(recognizeCmf, nestedCmf(kUnits), "CTMF");
        EXPECT_TRUE(scan.finds.empty());
        EXPECT_EQ(scan.calls, kUnits);
        // 7 header fields a find; 3 bytes an event (delta, status, count); the first
        // walk passes every unit, every later one meets a remembered event within 16.
        EXPECT_LE(scan.accesses, 7 * kUnits + 3 * kUnits + kUnits * 3 * (ChainMemory::kSampleEvery + 1));
    }
    {
        constexpr std::size_t kHeaders = 700, kNotes = 100000;
        const RecognizerScan scan = scanWithRecognizer(recognizeRad, nestedRad(kHeaders, kNotes), "RAD ");
        EXPECT_TRUE(scan.finds.empty());
        EXPECT_EQ(scan.calls, kHeaders);
        // 6 header fields and 32 remembered pattern starts a find, 3 bytes a note once.
        EXPECT_LE(scan.accesses, kHeaders * (6 + 32 * 2) + 3 * kNotes + 10);
    }
    {
        // Headers inside one description that never ends: each find's description walk
        // runs to the end of the file, one access a byte, unless it meets a remembered one.
        constexpr std::size_t kUnits = 20000;
        ByteBuilder b;
        for (std::size_t i = 0; i < kUnits; ++i) b.bytes("RAD by REALiTY!!").u8(0x10).u8(0x80);
        const RecognizerScan scan = scanWithRecognizer(recognizeRad, b.build(), "RAD ");
        EXPECT_TRUE(scan.finds.empty());
        EXPECT_EQ(scan.calls, kUnits);
        // The first walk samples its first 16,384 bytes every 16th, the rest more
        // sparsely; a later find meets a sample within twice the dense spacing and
        // leaves dense samples for the finds behind it. Walked afresh, the finds would
        // cost about 3.6e9 accesses.
        EXPECT_LE(scan.accesses, kUnits * (2 + 2 * ChainMemory::kSampleEvery + 1) + 18 * kUnits);
    }
    for (const bool shared : {true, false}) {
        constexpr std::size_t kHeaders = 2000, kUnits = 20000;
        const RecognizerScan scan =
            scanWithRecognizer(recognizeHmi, nestedHmi(kHeaders, kUnits, shared), "HMI-MIDISONG");
        EXPECT_TRUE(scan.finds.empty());
        EXPECT_EQ(scan.calls, kHeaders);
        // 4 header fields a find; 2 bytes an event (delta, status; the count by a test of
        // the range) for the first walk, at most 17 events for each later one. Walked
        // afresh, the nested tracks would cost about 8e7 accesses.
        EXPECT_LE(scan.accesses, 4 * kHeaders + 3 * kUnits + kHeaders * 3 * (ChainMemory::kSampleEvery + 1))
            << (shared ? "one track for all" : "nested tracks");
    }
}

// The walks' memory changes no verdict: every find judged with one memory for the file
// and with a fresh memory for each find.
TEST(GameMusicWalks, RememberedWalksAnswerAsAFreshWalk) {
    const struct {
        const Format& format;
        Bytes file;
        std::string_view pattern;
    } cases[] = {
        {kCmf, concat({nestedCmf(200), Bytes{0x00, 0xFF, 0x2F, 0x00}, nestedCmf(30)}), "CTMF"},
        {kCmf, concat({makeCmf(), nestedCmf(50), makeCmf(true)}), "CTMF"},
        // The shared pattern ends: its line 0 ends, then a last line of one note.
        {kRad, concat({nestedRad(40, 300), Bytes{0x81, 0x41, 0x10, 0x80, 0x81, 0x41, 0x10}}),
         "RAD by REALiTY!!"},
        {kRad, concat({nestedRad(40, 300), Bytes{0x81, 0x41, 0x10}, makeRad("x")}), "RAD by REALiTY!!"},
        // The long track ends: every song whose track lies in it is whole.
        {kHmi, concat({nestedHmi(30, 300, false), kEndOfTrack}), "HMI-MIDISONG061595"},
        {kHmi, concat({nestedHmi(30, 300, true), kEndOfTrack, makeHmi()}), "HMI-MIDISONG061595"},
    };
    for (const auto& c : cases) {
        MemoryByteSource source(c.file);
        const std::shared_ptr<void> shared = c.format.recognizer.newMemory();
        std::size_t finds = 0;
        for (auto at = std::search(c.file.begin(), c.file.end(), c.pattern.begin(), c.pattern.end());
             at != c.file.end(); at = std::search(at + 1, c.file.end(), c.pattern.begin(), c.pattern.end())) {
            const std::int64_t find = at - c.file.begin();
            FieldReader reader(source, find, source.size());
            const Verdict remembered = c.format.recognizer(reader, shared);
            const Verdict fresh = recognizeInMemory(c.format.recognizer, c.file, find);
            ASSERT_EQ(remembered.kind(), fresh.kind()) << c.format.name << " at " << find;
            EXPECT_EQ(remembered.advance(), fresh.advance()) << c.format.name << " at " << find;
            if (fresh.isFound()) {
                ++finds;
                EXPECT_EQ(remembered.find().size, fresh.find().size) << c.format.name << " at " << find;
            }
        }
        EXPECT_GT(finds, 0u) << c.format.name;
    }
}

// The range each fixture is found with, written to a file named with its extension.
std::filesystem::path writeCopy(const ScratchDir& dir, const Format& format, const Bytes& fixture) {
    const Bytes file = concat({filler(77), fixture, filler(31)});
    const Verdict verdict = recognizeInMemory(format.recognizer, file, 77);
    if (!verdict.isFound()) throw std::runtime_error(std::string(format.name) + " fixture not found");
    const auto begin = file.begin() + verdict.find().start;
    const std::string name = std::string("copy") + std::string(format.extension);
    dir.write(name, Bytes(begin, begin + verdict.find().size));
    return dir / name;
}

TEST(GameMusicClients, SoxReadsTheAuCopies) {
    const auto sox = findTool("sox");
    if (!sox) GTEST_SKIP() << "sox is not installed: skipped the check that sox reads the AU copies";
    for (const Bytes& au : {makeAu(), corpusFile("libpython3.11-testsuite__sndhdr.au"),
                            corpusFile("libpython3.11-testsuite__pluck-pcm8.au")}) {
        ScratchDir dir;
        const ToolResult info = runTool(*sox, {"--i", writeCopy(dir, kAu, au).string()});
        EXPECT_EQ(info.exitCode, 0) << info.errors;
        EXPECT_NE(info.output.find("Sample Encoding"), std::string::npos) << info.output;
    }
}

TEST(GameMusicClients, WildmidiRendersTheMusHmpAndHmiCopies) {
    const auto wildmidi = findTool("wildmidi");
    if (!wildmidi || !std::filesystem::exists("/etc/wildmidi/wildmidi.cfg"))
        GTEST_SKIP() << "wildmidi or its patch set (freepats) is not installed: skipped the MUS, HMP and HMI "
                        "render checks";
    const struct {
        const Format& format;
        Bytes fixture;
    } cases[] = {{kMus, makeDmxMus()}, {kHmp, makeHmp()}, {kHmp, makeHmp(true)}, {kHmi, makeHmi()}};
    for (const auto& c : cases) {
        ScratchDir dir;
        const auto copy = writeCopy(dir, c.format, c.fixture);
        const ToolResult render = runTool(*wildmidi, {"-o", (dir / "out.wav").string(), copy.string()});
        const std::string shown = render.output + render.errors;
        EXPECT_EQ(shown.find("Error"), std::string::npos) << c.format.name << shown;
        ASSERT_TRUE(dir.exists("out.wav")) << c.format.name << shown;
        // More than the silence wildmidi writes for a file it cannot read.
        EXPECT_GT(std::filesystem::file_size(dir / "out.wav"), 20000u) << c.format.name;
    }
}

// Each reading of the HMI events settled by the player: a song whose events hold the
// case plays exactly as long as the reference song (a note of 10 ticks, 1000 ticks, the
// end) when the player reads them as the walk does, and the walk finds the song whole;
// a neighbour of one byte more or less breaks or shifts the timing of what follows in
// the player, where it stands (50h bytes read as events are a delay of 80 ticks and a
// program change).
TEST(GameMusicClients, WildmidiReadsHmiEventsAsTheWalkDoes) {
    const auto wildmidi = findTool("wildmidi");
    if (!wildmidi || !std::filesystem::exists("/etc/wildmidi/wildmidi.cfg"))
        GTEST_SKIP()
            << "wildmidi or its patch set (freepats) is not installed: skipped the HMI render checks";
    const Bytes program = {0x00, 0xC0, 0x00};
    const Bytes note = {0x00, 0x90, 0x3C, 0x7F, 0x0A};
    const Bytes rest = {0x87, 0x68, 0xFF, 0x2F, 0x00};  // 1000 ticks: high bits first
    const auto song = [&](const Bytes& events) {
        return hmiSong({hmiTrack(concat({program, events, note, rest}))});
    };
    const auto fifties = [](std::size_t count) { return Bytes(count, 0x50); };
    const auto render = [&](const Bytes& file, std::string* shown) -> std::uintmax_t {
        ScratchDir dir;
        dir.write("song.hmi", file);
        const ToolResult result =
            runTool(*wildmidi, {"-o", (dir / "out.wav").string(), (dir / "song.hmi").string()});
        *shown = result.output + result.errors;
        if (shown->find("Error") != std::string::npos || !dir.exists("out.wav")) return 0;
        return std::filesystem::file_size(dir / "out.wav");
    };
    std::string shown;
    const std::uintmax_t reference = render(song({}), &shown);
    ASSERT_GT(reference, 20000u) << shown;

    const struct {
        const char* name;
        Bytes right;
        std::vector<Bytes> neighbours;
    } cases[] = {
        {"a driver block: byte 4 + 9 bytes",
         song(concat({Bytes{0x00, 0xFE, 0x10, 0x50, 0x50, 0x07}, fifties(11)})),
         {song(concat({Bytes{0x00, 0xFE, 0x10, 0x50, 0x50, 0x07}, fifties(10)})),
          song(concat({Bytes{0x00, 0xFE, 0x10, 0x50, 0x50, 0x07}, fifties(12)}))}},
        {"a driver event FEh 15h: 8 bytes", song(concat({Bytes{0x00, 0xFE, 0x15}, fifties(6)})),
         {song(concat({Bytes{0x00, 0xFE, 0x15}, fifties(5)})), song(concat({Bytes{0x00, 0xFE, 0x15}, fifties(7)}))}},
        {"another driver event: 4 bytes", song(concat({Bytes{0x00, 0xFE, 0x12}, fifties(2)})),
         {song(concat({Bytes{0x00, 0xFE, 0x12}, fifties(1)})), song(concat({Bytes{0x00, 0xFE, 0x12}, fifties(3)}))}},
        {"a system exclusive message of a two-byte count", song(concat({Bytes{0x00, 0xF0, 0x81, 0x02}, fifties(130)})),
         {song(concat({Bytes{0x00, 0xF0, 0x81, 0x02}, fifties(129)}))}},
        {"a meta event of a two-byte count", song(concat({Bytes{0x00, 0xFF, 0x01, 0x81, 0x48}, fifties(200)})),
         {song(concat({Bytes{0x00, 0xFF, 0x01, 0x81, 0x48}, fifties(199)}))}},
        {"a note length of three bytes", song(Bytes{0x00, 0x90, 0x3C, 0x7F, 0x80, 0x80, 0x05}),
         {song(Bytes{0x00, 0x90, 0x3C, 0x7F, 0x80, 0x80})}},
        {"a note-on by running status, velocity 0, and its length",
         song(concat({note, Bytes{0x00, 0x3C, 0x00, 0x05}})), {song(concat({note, Bytes{0x00, 0x3C, 0x00}}))}},
        {"a meta event under a note-on's running status, then a note length",
         song(concat({note, Bytes{0x00, 0xFF, 0x01, 0x00, 0x00}})), {song(concat({note, Bytes{0x00, 0xFF, 0x01, 0x00}}))}},
        {"a note-on by running status behind a meta event",
         song(concat({note, Bytes{0x00, 0xFF, 0x01, 0x00, 0x00, 0x00, 0x40, 0x7F, 0x0A}})), {}},
        {"a driver event under a note-on's running status, no note length",
         song(concat({note, Bytes{0x00, 0xFE, 0x12, 0x50, 0x50}})),
         {song(concat({note, Bytes{0x00, 0xFE, 0x12, 0x50, 0x50, 0x00}}))}},
        {"a data byte behind a system exclusive message", song(concat({note, Bytes{0x00, 0xF0, 0x01, 0xF7}})),
         {song(concat({note, Bytes{0x00, 0xF0, 0x01, 0xF7, 0x00, 0x3C, 0x7F, 0x0A}}))}},
        {"the track count is a byte", patched(song({}), 229, {0x01}), {}},
        {"tracks in another order than the file's",
         [&] {
             const Bytes two = hmiSong({hmiTrack(concat({program, note, rest})), hmiTrack(kEndOfTrack)});
             return withLe32(withLe32(two, 370, le32(two.data() + 374)), 374, le32(two.data() + 370));
         }(),
         {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(render(c.right, &shown), reference) << c.name << shown;
        const Bytes inFiller = concat({filler(77), c.right, filler(31)});
        const Verdict verdict = recognizeInMemory(recognizeHmi, inFiller, 77);
        ASSERT_TRUE(verdict.isFound()) << c.name;
        EXPECT_EQ(verdict.find().size, static_cast<std::int64_t>(c.right.size())) << c.name;
        for (const Bytes& neighbour : c.neighbours) EXPECT_NE(render(neighbour, &shown), reference) << c.name;
    }
}

TEST(GameMusicClients, AdplayPlaysTheCmfAndRadCopies) {
    const auto adplay = findTool("adplay");
    if (!adplay) GTEST_SKIP() << "adplay is not installed: skipped the CMF and RAD play checks";
    const struct {
        const Format& format;
        Bytes fixture;
        const char* type;
        const char* title;
    } cases[] = {
        {kCmf, makeCmf(), "Creative Music File (CMF)", "tunedrg cmf"},
        {kCmf, makeCmf(true), "Creative Music File (CMF)", "tunedrg cmf"},
        {kRad, makeRad(), "Reality ADlib Tracker (version 1)", ""},
        {kRad, makeRad("tunedrg rad"), "Reality ADlib Tracker (version 1)", ""},
    };
    for (const auto& c : cases) {
        ScratchDir dir;
        const auto copy = writeCopy(dir, c.format, c.fixture);
        const ToolResult play =
            runTool(*adplay, {"-O", "disk", "-d", (dir / "out.wav").string(), "-o", copy.string()}, 30);
        const std::string shown = play.output + play.errors;
        EXPECT_NE(shown.find(std::string("Type  : ") + c.type + "\n"), std::string::npos) << shown;
        EXPECT_NE(shown.find(std::string("Title : ") + c.title + "\n"), std::string::npos) << shown;
        EXPECT_EQ(shown.find("unknown filetype"), std::string::npos) << shown;
    }
}

}  // namespace
}  // namespace tunedrg::test
