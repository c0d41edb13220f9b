// IFF files behind the FORM and CAT patterns: XMI, AIFF, AIFC and 8SVX sized by their
// chunk lengths, the AIFF whose FORM length falls short of its sound data, the form
// types the run asks for, and a chunk walk that stays linear on nested forms.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "formats/iff_forms.hpp"
#include "formats/sampled/aiff_8svx.hpp"
#include "formats/sequenced/xmi.hpp"
#include "game_music.hpp"
#include "platform/cp866.hpp"
#include "support/cli.hpp"
#include "support/corpus.hpp"
#include "support/recognize.hpp"
#include "support/recognizer_scan.hpp"
#include "support/tools.hpp"

namespace tunedrg::test {
namespace {

constexpr Cp866Text kAiffHeader{"Найден AIFF"};
constexpr Cp866Text kAifcHeader{"Найден AIFC"};
constexpr Cp866Text kSvxHeader{"Найден 8SVX"};
constexpr Cp866Text kXmiHeader{"Найден XMI"};

// The CAT of songs of the XMI fixture, behind its 22-byte FORM XDIR.
constexpr std::size_t kXmiCat = 8 + 14;
Bytes xmiCat() {
    const Bytes xmi = makeXmi();
    return Bytes(xmi.begin() + kXmiCat, xmi.end());
}

// The finds of the FORM recognizer over the file, told that the run chose these forms.
std::vector<FoundRange> formFinds(const Bytes& file, std::uint32_t forms = FormatChoice::kEveryForm) {
    ChainMemory walks;
    const FormatChoice choice{.forms = forms};
    const auto judge = [&](FieldReader& reader, ChainMemory& memory) {
        return recognizeForm(reader, memory, choice);
    };
    return scanWithRecognizer(judge, file, "FORM", walks).finds;
}

// The same bytes with a 32-bit big-endian value written at offset.
Bytes withBe32(Bytes bytes, std::size_t offset, std::uint32_t value) {
    return ByteBuilder(std::move(bytes)).at(offset).be32(value).build();
}

TEST(IffForms, RealFilesInFillerAreFoundWholeAtTheirOffset) {
    const struct {
        const char* name;
        std::string_view header;
        std::string_view extension;
    } cases[] = {
        {"libpython3.11-testsuite__sndhdr.aiff", kAiffHeader, ".aif"},
        {"libpython3.11-testsuite__sndhdr.aifc", kAifcHeader, ".aifc"},
        {"libpython3.11-testsuite__sndhdr.8svx", kSvxHeader, ".8svx"},
        {"libpython3.11-testsuite__pluck-pcm8.aiff", kAiffHeader, ".aif"},  // odd chunks, padded
        {"libpython3.11-testsuite__pluck-alaw.aifc", kAifcHeader, ".aifc"},
    };
    for (const auto& c : cases) {
        const Bytes original = corpusFile(c.name);
        const Bytes file = concat({filler(1001), original, filler(333)});
        const auto size = static_cast<std::int64_t>(original.size());
        EXPECT_EQ(formFinds(file), (std::vector<FoundRange>{{1001, size}})) << c.name;

        const Verdict verdict = recognizeInMemory(recognizeForm, file, 1001);
        ASSERT_TRUE(verdict.isFound()) << c.name;
        EXPECT_EQ(verdict.advance(), size) << c.name;
        EXPECT_EQ(verdict.find().header, c.header) << c.name;
        EXPECT_EQ(verdict.find().extension, c.extension) << c.name;
        EXPECT_EQ(verdict.find().shortName, std::string_view(c.extension).substr(1)) << c.name;
        EXPECT_FALSE(verdict.find().title) << c.name;
    }
}

// Each form type and the header, name and extension of its report.
TEST(IffForms, EachFormTypeIsReportedAsItsFormat) {
    // A directory of odd length (15): the CAT lies behind its pad byte.
    const Bytes xmiWithOddDirectory = concat({iffForm("XDIR", iffChunk("INFO", {1, 0, 0}), 15), xmiCat()});
    const struct {
        const char* name;
        Bytes file;
        std::string_view header;
        std::string_view shortName;
        std::string_view extension;
    } cases[] = {
        {"AIFF", makeAiff(), kAiffHeader, "aif", ".aif"},
        {"AIFC", makeAiff({.compressed = true}), kAifcHeader, "aifc", ".aifc"},
        {"8SVX", make8svx(), kSvxHeader, "8svx", ".8svx"},
        {"XMI: directory, then the CAT of songs", makeXmi(), kXmiHeader, "xmi", ".xmi"},
        {"XMI: a directory of odd length", xmiWithOddDirectory, kXmiHeader, "xmi", ".xmi"},
        {"XMI: a lone song form", makeXmidForm(), kXmiHeader, "xmi", ".xmi"},
    };
    for (const auto& c : cases) {
        const Bytes file = concat({c.file, filler(50)});
        const Verdict verdict = recognizeInMemory(recognizeForm, file, 0);
        ASSERT_TRUE(verdict.isFound()) << c.name;
        EXPECT_EQ(verdict.find().start, 0) << c.name;
        EXPECT_EQ(verdict.find().size, static_cast<std::int64_t>(c.file.size())) << c.name;
        EXPECT_EQ(verdict.advance(), static_cast<std::int64_t>(c.file.size())) << c.name;
        EXPECT_EQ(verdict.find().header, c.header) << c.name;
        EXPECT_EQ(verdict.find().shortName, c.shortName) << c.name;
        EXPECT_EQ(verdict.find().extension, c.extension) << c.name;
    }
}

TEST(IffForms, OnlyTheActiveFormTypesAreReported) {
    const Bytes file = concat({makeAiff(), filler(11), makeAiff({.compressed = true}), filler(13), make8svx(),
                               filler(17), makeXmi(), filler(19), makeXmidForm(), filler(23),
                               iffForm("ILBM", iffChunk("BMHD", Bytes(20, 0)))});
    const auto aiff = static_cast<std::int64_t>(makeAiff().size());
    const auto aifc = static_cast<std::int64_t>(makeAiff({.compressed = true}).size());
    const auto svx = static_cast<std::int64_t>(make8svx().size());
    const auto xmi = static_cast<std::int64_t>(makeXmi().size());
    const auto xmid = static_cast<std::int64_t>(makeXmidForm().size());
    const std::int64_t aifcAt = aiff + 11, svxAt = aifcAt + aifc + 13, xmiAt = svxAt + svx + 17,
                       xmidAt = xmiAt + xmi + 19;
    const FoundRange foundAiff{0, aiff}, foundAifc{aifcAt, aifc}, foundSvx{svxAt, svx}, foundXmi{xmiAt, xmi},
        foundXmid{xmidAt, xmid};

    EXPECT_EQ(formFinds(file),
              (std::vector<FoundRange>{foundAiff, foundAifc, foundSvx, foundXmi, foundXmid}));
    EXPECT_EQ(formFinds(file, kAiffForm), (std::vector<FoundRange>{foundAiff, foundAifc}));
    EXPECT_EQ(formFinds(file, kSvxForm), (std::vector<FoundRange>{foundSvx}));
    // With XMI alone, the song form inside the CAT is part of the XMI, never a find.
    EXPECT_EQ(formFinds(file, kXmiForm), (std::vector<FoundRange>{foundXmi, foundXmid}));
    EXPECT_EQ(formFinds(file, 0), (std::vector<FoundRange>{}));
}

TEST(IffForms, FormsThatAreNotFilesOfTheFamilyAreRejected) {
    const Bytes xmi = makeXmi();
    const std::size_t cat = kXmiCat;
    const struct {
        const char* name;
        Bytes file;
    } cases[] = {
        {"another form type", iffForm("ILBM", iffChunk("BMHD", Bytes(20, 0)))},
        {"a directory with no CAT behind it", concat({Bytes(xmi.begin(), xmi.begin() + cat), filler(40)})},
        {"a directory and a CAT of another type", withBe32(xmi, cat + 8, 0x41494646)},  // "AIFF"
        {"a directory and a LIST instead of a CAT", withBe32(xmi, cat, 0x4C495354)},    // "LIST"
        {"a length running past the file", withBe32(make8svx(), 4, 0xFFFFFFFF)},
        {"an XMI whose CAT runs past the file", withBe32(xmi, cat + 4, 0x7FFFFFFF)},
    };
    for (const auto& c : cases) {
        const Verdict verdict = recognizeInMemory(recognizeForm, c.file, 0);
        EXPECT_FALSE(verdict.isFound()) << c.name;
        EXPECT_EQ(verdict.advance(), 1) << c.name;
    }
}

// A cut file is not found, except an AIFF cut behind its sound data chunk: the chunk's
// end then lies inside the file and its declared end beyond, so the sound is copied.
TEST(IffForms, CutFilesAreNotFound) {
    const Bytes pluck = corpusFile("libpython3.11-testsuite__pluck-pcm8.aiff");
    const struct {
        Bytes whole;
        std::size_t soundEnd;
    } cases[] = {
        {makeAiff(), makeAiff().size()},
        {makeAiff({.compressed = true}), makeAiff({.compressed = true}).size()},
        {make8svx(), make8svx().size()},
        {makeXmi(), makeXmi().size()},
        {makeXmidForm(), makeXmidForm().size()},
        {pluck, 108 + 8 + 6622},  // an ID3 chunk follows the sound data
    };
    for (const auto& c : cases) {
        for (std::size_t size = 1; size < c.whole.size(); ++size) {
            const Bytes cut(c.whole.begin(), c.whole.begin() + static_cast<std::ptrdiff_t>(size));
            const Verdict verdict = recognizeInMemory(recognizeForm, cut, 0);
            ASSERT_EQ(verdict.isFound(), size >= c.soundEnd) << c.whole.size() << " cut to " << size;
            if (verdict.isFound()) {
                EXPECT_EQ(verdict.find().size, static_cast<std::int64_t>(c.soundEnd));
            }
        }
    }
}

Bytes withoutLastByte(Bytes bytes) {
    bytes.pop_back();
    return bytes;
}

// The sound chunk's end replaces a FORM length that falls short of it, where that end
// lies inside the file; a chunk behind the FORM's end is not part of the copy.
TEST(IffForms, AiffSizeRule) {
    // 3 bytes and a pad byte: a walk that missed the pad would not reach the sound chunk.
    const Bytes name = iffChunk("NAME", ascii("odd"));
    const Bytes whole = makeAiff({.extraChunks = {name}});
    const auto wholeSize = static_cast<std::int64_t>(whole.size());
    const std::int64_t ssnd = wholeSize - (8 + 8 + 100);  // the sound chunk's header
    const auto form = [&](std::int64_t declaredSize) {
        return withBe32(whole, 4, static_cast<std::uint32_t>(declaredSize - 8));
    };
    const struct {
        const char* name;
        Bytes file;
        std::optional<std::int64_t> size;
    } cases[] = {
        {"length matches the chunks", whole, wholeSize},
        {"a stale length covering the header alone: the sound chunk lies outside it", form(12), 12},
        {"a length ending inside the sound chunk's header: outside too", form(ssnd + 7), ssnd + 7},
        {"a length covering the sound chunk's header only", form(ssnd + 8), wholeSize},
        {"a length 4 bytes short of the sound data", form(wholeSize - 4), wholeSize},
        {"a length counting a pad byte the file lacks", form(wholeSize + 1), wholeSize},
        {"a length past the file: the sound chunk's end", form(0xFFFFFFFF + std::int64_t{8}), wholeSize},
        {"a length beyond the sound chunk: the declared end", concat({form(wholeSize + 6), filler(6)}),
         wholeSize + 6},
        {"a chunk behind the FORM's end is not part of it",
         concat({whole, iffChunk("APPL", ascii("tail")), filler(3)}), wholeSize},
        {"a stale length and a chunk behind the sound chunk",
         concat({form(ssnd + 8), iffChunk("ID3 ", {1, 2})}), wholeSize},
        {"a sound chunk running past the file", withoutLastByte(whole), std::nullopt},
        {"a short length and a sound chunk running past the file: the declared end",
         withoutLastByte(form(ssnd + 8)), ssnd + 8},
    };
    for (const auto& c : cases) {
        const Verdict verdict = recognizeInMemory(recognizeForm, c.file, 0);
        ASSERT_EQ(verdict.isFound(), c.size.has_value()) << c.name;
        if (c.size) {
            EXPECT_EQ(verdict.find().size, *c.size) << c.name;
            EXPECT_EQ(verdict.advance(), *c.size) << c.name;
        }
    }
    // The rule alone: start 100, declared end, sound chunk end, file size.
    EXPECT_EQ(aiffSize(0, 12, std::nullopt, 1000), 12);
    EXPECT_EQ(aiffSize(100, 150, 200, 1000), 100);
    EXPECT_EQ(aiffSize(100, 1200, 900, 1000), 800);
    EXPECT_EQ(aiffSize(100, 1200, 1100, 1000), 1100);
    EXPECT_EQ(aiffSize(100, 300, 200, 1000), 200);
}

TEST(IffCat, ACatOfSongsIsAnXmi) {
    const Bytes cat = xmiCat();
    const Bytes file = concat({filler(7), cat, filler(9)});
    const Verdict verdict = recognizeInMemory(recognizeCatXmi, file, 7);
    ASSERT_TRUE(verdict.isFound());
    EXPECT_EQ(verdict.find().start, 7);
    EXPECT_EQ(verdict.find().size, static_cast<std::int64_t>(cat.size()));
    EXPECT_EQ(verdict.find().header, kXmiHeader.view());
    EXPECT_EQ(verdict.find().extension, ".xmi");
    EXPECT_EQ(verdict.advance(), static_cast<std::int64_t>(cat.size()));

    EXPECT_FALSE(recognizeInMemory(recognizeCatXmi, withBe32(cat, 8, 0x41494646), 0).isFound());  // "AIFF"
    for (std::size_t size = 1; size < cat.size(); ++size)
        EXPECT_FALSE(recognizeInMemory(recognizeCatXmi, Bytes(cat.begin(), cat.begin() + size), 0).isFound());
}

// Every unit is a chunk of 20 bytes whose data holds a FORM of type AIFF with a length
// past the end of the file: the chunk walk of each find passes every later unit.
Bytes nestedForms(std::size_t units, bool soundChunkAtTheEnd) {
    ByteBuilder b;
    for (std::size_t i = 0; i < units; ++i)
        b.bytes("junk").be32(12).bytes("FORM").be32(0xFFFFFFF0).bytes("AIFF");
    if (soundChunkAtTheEnd) b.bytes("SSND").be32(20).fill(20, 0);
    return b.build();
}

TEST(IffChunkWalk, NestedFormsCostLinearWork) {
    constexpr std::size_t kUnits = 20000;
    const Bytes file = nestedForms(kUnits, false);
    const RecognizerScan scan = scanWithRecognizer(recognizeForm, file, "FORM");
    EXPECT_TRUE(scan.finds.empty());
    EXPECT_FALSE(scan.ended);
    EXPECT_FALSE(scan.stalled);
    EXPECT_EQ(scan.calls, kUnits);
    // Each find reads its length and type (2 accesses) and each chunk it walks costs 2;
    // the first walks every unit, every later one meets a remembered link within 16
    // chunks. Forgetting walks costs about kUnits² (4e8) accesses.
    EXPECT_LE(scan.accesses, 2 * kUnits + 2 * kUnits + kUnits * 2 * (ChainMemory::kSampleEvery + 1));
}

TEST(IffChunkWalk, AFileOfNothingButThePatternCostsTwoReadsAFind) {
    Bytes file;
    for (int i = 0; i < 50000; ++i) file = concat({file, ascii("FORM")});
    const RecognizerScan scan = scanWithRecognizer(recognizeForm, file, "FORM");
    EXPECT_TRUE(scan.finds.empty());
    EXPECT_LE(scan.accesses, 2 * scan.calls);
}

// The walks' memory changes no verdict: every find of nested forms, with and without a
// sound chunk at the end of the chain, judged with one memory for the file and with a
// fresh memory for each find.
TEST(IffChunkWalk, RememberedWalksAnswerAsAFreshWalk) {
    for (const bool sound : {false, true}) {
        const Bytes file = concat({nestedForms(300, sound), filler(5), makeAiff(), nestedForms(40, false)});
        MemoryByteSource source(file);
        ChainMemory shared;
        for (std::int64_t find = 0; find + 4 <= static_cast<std::int64_t>(file.size()); ++find) {
            if (!std::equal(file.begin() + find, file.begin() + find + 4, "FORM")) continue;
            FieldReader reader(source, find, source.size());
            const Verdict remembered = recognizeForm(reader, shared, {});
            const Verdict fresh = recognizeInMemory(recognizeForm, file, find);
            ASSERT_EQ(remembered.kind(), fresh.kind()) << find;
            EXPECT_EQ(remembered.advance(), fresh.advance()) << find;
            if (fresh.isFound()) {
                EXPECT_EQ(remembered.find().size, fresh.find().size) << find;
            }
        }
    }
}

TEST(IffForms, SoxReadsEveryCopy) {
    const auto sox = findTool("sox");
    if (!sox)
        GTEST_SKIP() << "sox is not installed: skipped the check that sox reads the AIFF and 8SVX copies";
    const struct {
        const char* name;
        Bytes file;
        const char* extension;
        const char* channels;
        const char* rate;
    } cases[] = {
        {"AIFF fixture", makeAiff({.extraChunks = {iffChunk("NAME", ascii("odd"))}}), ".aif", "1", "8000"},
        {"AIFC fixture", makeAiff({.compressed = true}), ".aifc", "1", "8000"},
        {"8SVX fixture", make8svx(), ".8svx", "1", "8000"},
        {"AIFF sized by its sound chunk", withBe32(makeAiff(), 4, 12 + 26 + 8 - 8), ".aif", "1", "8000"},
        {"sndhdr.aiff", corpusFile("libpython3.11-testsuite__sndhdr.aiff"), ".aif", "2", "44100"},
        {"sndhdr.aifc", corpusFile("libpython3.11-testsuite__sndhdr.aifc"), ".aifc", "2", "44100"},
        {"sndhdr.8svx", corpusFile("libpython3.11-testsuite__sndhdr.8svx"), ".8svx", "2", "44100"},
        {"pluck-pcm8.aiff", corpusFile("libpython3.11-testsuite__pluck-pcm8.aiff"), ".aif", "2", "11025"},
    };
    for (const auto& c : cases) {
        const Bytes file = concat({filler(77), c.file, filler(31)});
        const Verdict verdict = recognizeInMemory(recognizeForm, file, 77);
        ASSERT_TRUE(verdict.isFound()) << c.name;
        const auto begin = file.begin() + verdict.find().start;
        ScratchDir dir;
        const std::string copy = std::string("copy") + c.extension;
        dir.write(copy, Bytes(begin, begin + verdict.find().size));
        const ToolResult info = runTool(*sox, {"--i", (dir / copy).string()});
        EXPECT_EQ(info.exitCode, 0) << c.name << info.errors;
        EXPECT_NE(info.output.find(std::string("Channels       : ") + c.channels + "\n"), std::string::npos)
            << c.name << info.output;
        EXPECT_NE(info.output.find(std::string("Sample Rate    : ") + c.rate + "\n"), std::string::npos)
            << c.name << info.output;
        EXPECT_EQ(info.errors.find("WARN"), std::string::npos) << c.name << info.errors;
    }
}

TEST(IffForms, WildmidiRendersTheXmiCopy) {
    const auto wildmidi = findTool("wildmidi");
    if (!wildmidi || !std::filesystem::exists("/etc/wildmidi/wildmidi.cfg"))
        GTEST_SKIP() << "wildmidi or its patch set (freepats) is not installed: skipped the XMI render check";
    const Bytes file = concat({filler(13), makeXmi(), filler(5)});
    const Verdict verdict = recognizeInMemory(recognizeForm, file, 13);
    ASSERT_TRUE(verdict.isFound());
    ScratchDir dir;
    dir.write("copy.xmi", Bytes(file.begin() + 13, file.begin() + 13 + verdict.find().size));
    const ToolResult render =
        runTool(*wildmidi, {"-o", (dir / "out.wav").string(), (dir / "copy.xmi").string()});
    const std::string shown = render.output + render.errors;
    EXPECT_EQ(shown.find("Error"), std::string::npos) << shown;
    ASSERT_TRUE(dir.exists("out.wav")) << shown;
    EXPECT_GT(std::filesystem::file_size(dir / "out.wav"), 44u);
}

}  // namespace
}  // namespace tunedrg::test
