// MOD modules with the tags of other trackers: every tag found with its channels, the
// FLT8 and FAxx layouts, cut files, the cost of a file of tags, and what players read.
#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "dos_trackers.hpp"
#include "formats/trackers/mod_extended.hpp"
#include "support/cli.hpp"
#include "support/counting_source.hpp"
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
