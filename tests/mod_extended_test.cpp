// MOD modules with the tags of other trackers: every tag found with its channels, the
// FLT8 and FAxx layouts, cut files, the cost of a file of tags, and what players read.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <sstream>

#include "dos_trackers.hpp"
#include "fixtures.hpp"
#include "formats/trackers/mod_extended.hpp"
#include "formats/trackers/mod_plausibility.hpp"
#include "support/cli.hpp"
#include "support/counting_source.hpp"
#include "support/json.hpp"
#include "support/recognize.hpp"
#include "support/tools.hpp"

namespace tunedrg::test {
namespace {

constexpr std::int64_t kTagOffset = 1080;

std::map<std::string, std::string> openmptInfo(const std::filesystem::path& tool, const Bytes& copy) {
    ScratchDir dir;
    dir.write("copy.mod", copy);
    return test::openmptInfo(tool, dir / "copy.mod");
}

ExtendedModLayout layoutFor(const ExtendedModTag& tag) {
    // Two patterns: FLT8 names them by the even halves 0 and 2.
    const std::vector<std::uint8_t> orders =
        tag.tag == "FLT8" ? std::vector<std::uint8_t>{0, 2} : std::vector<std::uint8_t>{0, 1};
    return {.tag = tag.tag,
            .channels = tag.channels,
            .title = "modx tune",
            .orders = orders,
            .sampleWords = {16, 8}};
}

std::string channelText(const ChannelLine& line) {
    // The lead ends in the tens digit (if any); the character is the ones digit.
    const std::string lead(line.lead);
    const std::string tail = lead.substr(lead.rfind(' ') + 1);
    return tail + static_cast<char>(line.character);
}

TEST(ExtendedModRecognizer, EveryTagIsFoundAtAnOddOffsetWithItsChannels) {
    for (const ExtendedModTag& tag : extendedModTags()) {
        SCOPED_TRACE(std::string(tag.tag));
        const Bytes module = makeExtendedMod(layoutFor(tag));
        const Bytes file = concat({filler(333), module, filler(17)});
        const Verdict verdict = recognizeInMemory(recognizeExtendedMod, file, 333 + kTagOffset);
        ASSERT_TRUE(verdict.isFound());
        const Find& find = verdict.find();
        EXPECT_EQ(find.start, 333);
        EXPECT_EQ(find.size, static_cast<std::int64_t>(module.size()));
        EXPECT_EQ(verdict.advance(), find.start + find.size - (333 + kTagOffset));
        ASSERT_TRUE(find.channelLine);
        EXPECT_EQ(find.channelLine->channels, tag.channels);
        EXPECT_EQ(channelText(*find.channelLine), std::to_string(tag.channels));
        ASSERT_TRUE(find.title);
        EXPECT_EQ(std::string(find.title->bytes().begin(), find.title->bytes().end()),
                  std::string("modx tune").append(11, '\0'));
        EXPECT_EQ(find.extension, ".mod");
        EXPECT_EQ(find.shortName, "mod");
    }
}

TEST(ExtendedModRecognizer, ChannelLineKeepsTheTagsDigits) {
    // The two-digit counts read as the tag's digits: tens in the lead, ones as the byte.
    const Verdict verdict =
        recognizeInMemory(recognizeExtendedMod, makeExtendedMod({.tag = "27CN", .channels = 27}), kTagOffset);
    ASSERT_TRUE(verdict.isFound());
    EXPECT_EQ(verdict.find().channelLine->character, '7');
    EXPECT_TRUE(verdict.find().channelLine->lead.ends_with(" 2"));
}

TEST(ExtendedModSize, LayoutsOfTheTags) {
    ModSizeFields fields;
    fields.sampleLengthWords[0] = 100;
    const auto sizeWith = [&](std::string_view tag, std::vector<std::uint8_t> orders) {
        ModSizeFields f = fields;
        std::copy(orders.begin(), orders.end(), f.orders.begin());
        return extendedModSize(f, *extendedModTag(tag));
    };
    struct Case {
        const char* name;
        std::string_view tag;
        std::vector<std::uint8_t> orders;
        std::int64_t size;
    };
    const Case cases[] = {
        {"FLT8 entry 0: one pair", "FLT8", {0}, 1084 + 2048 + 200},
        {"FLT8 entries 0, 2: two pairs", "FLT8", {0, 2}, 1084 + 2 * 2048 + 200},
        {"FLT8 odd entry 3 is in pair 1", "FLT8", {0, 3}, 1084 + 2 * 2048 + 200},
        {"FLT8 entry 4: three pairs", "FLT8", {4}, 1084 + 3 * 2048 + 200},
        {"FLT8 entry 255: 128 pairs", "FLT8", {255}, 1084 + 128 * 2048 + 200},
        {"FLT4 plain 4 channels", "FLT4", {0, 2}, 1084 + 3 * 1024 + 200},
        {"FA08 four header bytes more", "FA08", {1}, 1088 + 2 * 2048 + 200},
        {"FA04", "FA04", {0}, 1088 + 1024 + 200},
        {"M!K! beyond 64 patterns", "M!K!", {0, 99}, 1084 + 100 * 1024 + 200},
        {"32CH", "32CH", {0}, 1084 + 32 * 256 + 200},
        {"TDZ1 one channel", "TDZ1", {2}, 1084 + 3 * 256 + 200},
        {"CD61", "CD61", {0}, 1084 + 6 * 256 + 200},
    };
    for (const Case& c : cases) EXPECT_EQ(sizeWith(c.tag, c.orders), c.size) << c.name;

    // Entries behind the song length count, as for the table's MODs.
    ModSizeFields hidden = fields;
    hidden.orders[127] = 9;
    EXPECT_EQ(extendedModSize(hidden, *extendedModTag("N.T.")), 1084 + 10 * 1024 + 200);
}

TEST(ExtendedModRecognizer, RejectsCutFilesEarlyFindsAndStrangers) {
    const Bytes module =
        makeExtendedMod({.tag = "FA06", .channels = 6, .orders = {0, 1}, .sampleWords = {10}});
    // Every length short of the whole module (a cut at any field's end or inside the data).
    for (std::size_t length = kTagOffset + 4; length < module.size(); length += 97) {
        const Bytes cut(module.begin(), module.begin() + static_cast<std::ptrdiff_t>(length));
        EXPECT_FALSE(recognizeInMemory(recognizeExtendedMod, cut, kTagOffset).isFound()) << length;
    }
    const Bytes lastByteMissing(module.begin(), module.end() - 1);
    EXPECT_FALSE(recognizeInMemory(recognizeExtendedMod, lastByteMissing, kTagOffset).isFound());

    // A tag closer than 1080 bytes to the file's start has no module before it.
    const Bytes early = concat({filler(500), ascii("M!K!"), filler(5000)});
    const Verdict verdict = recognizeInMemory(recognizeExtendedMod, early, 500);
    EXPECT_FALSE(verdict.isFound());
    EXPECT_EQ(verdict.advance(), 1);

    // Tags beyond the set: counts other players do not give these tags.
    for (const char* stranger : {"33CH", "09CN", "TDZ4", "FLT6", "FA05"}) {
        ByteBuilder b(module);
        b.at(kTagOffset).bytes(stranger);
        EXPECT_FALSE(recognizeInMemory(recognizeExtendedMod, b.build(), kTagOffset).isFound()) << stranger;
    }
}

TEST(ExtendedModRecognizer, AFileOfTagsCostsTheSameFewBytesPerFind) {
    // Nothing but "M!K!": every find from 1080 on reads the title, the order table and
    // the length words once, and finds nothing (the sizes run past the file).
    Bytes file;
    for (int i = 0; i < 16 * 1024; ++i) {
        const Bytes tag = ascii("M!K!");
        file.insert(file.end(), tag.begin(), tag.end());
    }
    CountingSource source(file);
    std::int64_t finds = 0;
    for (std::int64_t at = kTagOffset; at + 4 <= source.size(); at += 4) {
        FieldReader reader(source, at, source.size());
        EXPECT_FALSE(recognizeExtendedMod(reader).isFound());
        ++finds;
    }
    EXPECT_EQ(source.bytesAsked, finds * kExtendedModMaxBytesRead);
}

// The header checks at their bounds: one field of one sample record, the song length
// or one order entry changed in a module the recognizer finds.
TEST(ExtendedModRecognizer, HeadersThatNoTrackerWritesAreRejected) {
    constexpr std::int64_t kRecord = 20 + 30 * 5;  // sample 6: 16 words long below
    struct Case {
        const char* name;
        std::int64_t offset;
        std::vector<std::uint8_t> bytes;
        bool found;
    };
    const Case cases[] = {
        {"finetune 15", kRecord + 24, {15}, true},
        {"finetune 16", kRecord + 24, {16}, false},
        {"volume 64", kRecord + 25, {64}, true},
        {"volume 65", kRecord + 25, {65}, false},
        {"repeat start at twice the length", kRecord + 26, {0, 32}, true},
        {"repeat start beyond twice the length", kRecord + 26, {0, 33}, false},
        {"repeat start in an empty sample", 20 + 30 * 9 + 26, {0, 1}, false},
        {"song length 128", 950, {128}, true},
        {"song length 0", 950, {0}, false},
        {"song length 129", 950, {129}, false},
        {"order entry 127 behind the song", 952 + 100, {127}, true},
        {"order entry 128 behind the song", 952 + 100, {128}, false},
    };
    std::vector<std::uint16_t> words(6, 16);
    const Bytes module =
        makeExtendedMod({.tag = "FLT4", .channels = 4, .orders = {0, 1}, .sampleWords = words});
    for (const Case& c : cases) {
        ByteBuilder b(concat({module, filler(128 * 1024)}));
        b.at(static_cast<std::size_t>(c.offset)).bytes(Bytes(c.bytes.begin(), c.bytes.end()));
        EXPECT_EQ(recognizeInMemory(recognizeExtendedMod, b.build(), kTagOffset).isFound(), c.found)
            << c.name;
    }
}

// A game's data file of lumps: a chance "19CH" inside a lump of other data, whose
// bytes before it stand where a module's sample records would, and music lumps behind
// it. By its size alone the chance module would reach past every lump behind it; the
// scan with /ALL finds every MIDI lump.
TEST(ExtendedModRecognizer, AChanceTagHidesNoMusicBehindIt) {
    std::mt19937 random(1993);
    Bytes lump(200 * 1024);
    for (std::uint8_t& byte : lump) byte = static_cast<std::uint8_t>(random());
    constexpr std::size_t kModuleStart = 4096;
    ByteBuilder chance(lump);
    // A song of one pattern, the rest of the header random.
    chance.at(kModuleStart + 950).bytes(Bytes{1, 0});
    chance.at(kModuleStart + 952).bytes(Bytes(128, 0));
    chance.at(kModuleStart + 1080).bytes("19CH");
    lump = chance.build();

    const std::array<std::uint8_t, 930> records = [&] {
        std::array<std::uint8_t, 930> bytes;
        std::copy_n(lump.begin() + kModuleStart + 20, bytes.size(), bytes.begin());
        return bytes;
    }();
    ASSERT_FALSE(modSampleRecordsPlausible(records));
    ModSizeFields fields;
    for (std::size_t i = 0; i < kModSampleCount; ++i)
        fields.sampleLengthWords[i] =
            static_cast<std::uint16_t>((records[30 * i + 22] << 8) | records[30 * i + 23]);
    const std::int64_t chanceSize = extendedModSize(fields, *extendedModTag("19CH"));

    Bytes wad = concat({ascii("PWAD"), filler(8), lump});
    std::vector<std::size_t> midiOffsets;
    for (int i = 0; i < 32; ++i) {
        wad.resize(wad.size() + 1000 + static_cast<std::size_t>(i) * 7, 0);
        midiOffsets.push_back(wad.size());
        const Bytes midi = makeMidi({static_cast<std::uint32_t>(40 + i)});
        wad.insert(wad.end(), midi.begin(), midi.end());
    }
    const auto moduleStart = static_cast<std::int64_t>(12 + kModuleStart);
    wad.resize(std::max(wad.size(), static_cast<std::size_t>(moduleStart + chanceSize) + 100), 0);
    ASSERT_GT(moduleStart + chanceSize, static_cast<std::int64_t>(midiOffsets.back()));

    ScratchDir dir;
    dir.write("DOOM.WAD", wad);
    const CliResult result =
        runCli({.arguments = {"DOOM.WAD", "/ALL", "/N", "/LIST"}, .workDir = dir.path()});
    EXPECT_EQ(result.exitCode, 0) << result.errors;
    std::vector<std::size_t> found;
    std::istringstream lines(result.output);
    for (std::string line; std::getline(lines, line);) {
        std::string error;
        const auto value = parseJson(line, error);
        ASSERT_TRUE(value) << error << ": " << line;
        if (value->member("type")->text != "find") continue;
        EXPECT_EQ(value->member("format")->text, "mid") << line;
        found.push_back(static_cast<std::size_t>(*value->member("offset")->integer()));
    }
    EXPECT_EQ(found, midiOffsets);
}

TEST(ExtendedModPlayers, OpenmptReadsTheTypeChannelsPatternsAndTitle) {
    const auto openmpt = findTool("openmpt123");
    if (!openmpt) GTEST_SKIP() << "openmpt123 is not installed";
    for (const ExtendedModTag& tag : extendedModTags()) {
        SCOPED_TRACE(std::string(tag.tag));
        const Bytes file = concat({filler(77), makeExtendedMod(layoutFor(tag)), filler(5)});
        const Verdict verdict = recognizeInMemory(recognizeExtendedMod, file, 77 + kTagOffset);
        ASSERT_TRUE(verdict.isFound());
        const auto begin = file.begin() + verdict.find().start;
        const Bytes copy(begin, begin + verdict.find().size);
        auto info = openmptInfo(*openmpt, copy);
        EXPECT_EQ(info["Type"], "mod (ProTracker MOD (" + std::string(tag.tag) + "))");
        EXPECT_EQ(info["Title"], "modx tune");
        EXPECT_EQ(info["Channels"], std::to_string(tag.channels));
        EXPECT_EQ(info["Patterns"], "2");
        EXPECT_EQ(info["Samples"], "31");
    }
}

TEST(ExtendedModPlayers, XmpReadsTheTagsItKnows) {
    const auto xmp = findTool("xmp");
    if (!xmp) GTEST_SKIP() << "xmp is not installed";
    // The tags this xmp loads; it refuses xxCN, OKTA, OCTA and TDZ1 to TDZ3.
    for (const char* name :
         {"M!K!", "M&K!", "N.T.", "FEST", "FLT4", "FLT8", "CD61", "CD81", "17CH", "32CH", "FA04", "FA08"}) {
        SCOPED_TRACE(name);
        const ExtendedModTag tag = *extendedModTag(name);
        ScratchDir dir;
        dir.write("copy.mod", makeExtendedMod(layoutFor(tag)));
        const ToolResult result = runTool(*xmp, {"--load-only", (dir / "copy.mod").string()});
        const std::string said = result.output + result.errors;
        EXPECT_NE(said.find("Patterns     : 2\n"), std::string::npos) << said;
        EXPECT_NE(said.find("Channels     : " + std::to_string(tag.channels) + " "), std::string::npos)
            << said;
    }
}

}  // namespace
}  // namespace tunedrg::test
