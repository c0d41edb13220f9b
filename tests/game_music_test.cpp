// Sun AU, DMX MUS, HMP, CMF and RAD: sizes from their headers and walks, rejections,
// cut files, walks that stay linear on nested headers, and real clients that read the
// copies.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "formats/cmf_rad.hpp"
#include "formats/dmx_mus.hpp"
#include "formats/hmi.hpp"
#include "formats/sun_au.hpp"
#include "game_music.hpp"
#include "platform/cp866.hpp"
#include "support/cli.hpp"
#include "support/recognize.hpp"
#include "support/recognizer_scan.hpp"
#include "support/tools.hpp"

namespace tunedrg::test {
namespace {

Bytes corpusFile(const std::string& name) {
    std::ifstream in(std::filesystem::path(TUNEDRG_CORPUS_DIR) / name, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + name);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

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
constexpr Cp866Text kCmfHeader{"Найден CMF"};
constexpr Cp866Text kRadHeader{"Найден RAD"};

struct Format {
    const char* name;
    Recognizer recognizer;
    std::string_view header;
    std::string_view shortName;
    std::string_view extension;
};
const Format kAu{"AU", recognizeSunAu, kAuHeader, "au", ".au"};
const Format kMus{"MUS", recognizeDmxMus, kMusHeader, "mus", ".mus"};
const Format kHmp{"HMP", recognizeHmp, kHmpHeader, "hmp", ".hmp"};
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
        {kAu, ".snd"},  {kMus, "MUS\x1A"},          {kHmp, "HMIMIDIP"}, {kHmp, "HMIMIDIP013195"},
        {kCmf, "CTMF"}, {kRad, "RAD by REALiTY!!"},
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

TEST(GameMusicWalks, NestedHeadersCostLinearWork) {
    {
        constexpr std::size_t kUnits = 10000;
        const RecognizerScan scan = scanWithRecognizer(recognizeCmf, nestedCmf(kUnits), "CTMF");
        EXPECT_TRUE(scan.finds.empty());
        EXPECT_EQ(scan.calls, kUnits);
        // 7 header fields a find; 3 bytes an event (delta, status, count); the first
        // walk passes every unit, every later one meets a remembered event within 16.
        EXPECT_LE(scan.accesses, 7 * kUnits + 3 * kUnits + kUnits * 3 * (WalkMemory::kSampleEvery + 1));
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
        EXPECT_LE(scan.accesses, kUnits * (2 + 2 * WalkMemory::kSampleEvery + 1) + 18 * kUnits);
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
    };
    for (const auto& c : cases) {
        MemoryByteSource source(c.file);
        FormatMemory shared;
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

TEST(GameMusicClients, WildmidiRendersTheMusAndHmpCopies) {
    const auto wildmidi = findTool("wildmidi");
    if (!wildmidi || !std::filesystem::exists("/etc/wildmidi/wildmidi.cfg"))
        GTEST_SKIP()
            << "wildmidi or its patch set (freepats) is not installed: skipped the MUS and HMP render checks";
    const struct {
        const Format& format;
        Bytes fixture;
    } cases[] = {{kMus, makeDmxMus()}, {kHmp, makeHmp()}, {kHmp, makeHmp(true)}};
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
