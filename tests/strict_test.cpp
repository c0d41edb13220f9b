// /STRICT: the players' checks of the table's formats. Each header field a check reads,
// changed in a file the table's rules find, rejects the find with /STRICT and leaves
// it found without; the real files and the demo data are still found with it.
#include <gtest/gtest.h>

#include <sstream>

#include "fixtures.hpp"
#include "formats/sampled/wave_voice.hpp"
#include "formats/sequenced/midi.hpp"
#include "formats/trackers/mod.hpp"
#include "formats/trackers/mtm.hpp"
#include "formats/trackers/scream_tracker.hpp"
#include "support/cli.hpp"
#include "support/recognize.hpp"

namespace tunedrg::test {
namespace {

constexpr FormatChoice kStrict{.strict = true};

struct Format {
    const char* name;
    const FormatDescriptor& format;
    Bytes file;
    std::int64_t find;
};

// A file of each format that the table's rules find, followed by room for its fields.
std::vector<Format> formats() {
    const Bytes room = filler(192 * 1024, 7);  // 129 patterns of 1 KiB fit
    return {
        {"mod", kModFormat, concat({makeMod({.sampleWords = {64, 0, 32}}), room}), 1080},
        {"stm", kStmFormat, concat({makeStm(), room}), 20},
        {"s3m", kS3mFormat, concat({makeS3m(), room}), 44},
        {"mtm", kMtmFormat, concat({makeMtm(), room}), 0},
        {"wav", kWaveFormat, concat({makeWave(), room}), 0},
        {"mid", kMidiFormat, concat({makeMidi({20, 30}), room}), 0},
        {"voc", kVoiceFormat, concat({makeVoc(), room}), 0},
    };
}

Verdict judge(const Format& format, const Bytes& file, const FormatChoice& choice) {
    return recognizeInMemory(format.format, format.format.rows[0], file, format.find, choice);
}

TEST(Strict, WhatTheTablesRulesFindATrackerWrote) {
    for (const Format& format : formats()) {
        SCOPED_TRACE(format.name);
        const Verdict loose = judge(format, format.file, {});
        const Verdict strict = judge(format, format.file, kStrict);
        ASSERT_TRUE(loose.isFound());
        ASSERT_TRUE(strict.isFound());
        EXPECT_EQ(strict.find().start, loose.find().start);
        EXPECT_EQ(strict.find().size, loose.find().size);
    }
}

// One field of a found file changed: found without /STRICT, rejected with it.
TEST(Strict, AFieldNoTrackerWritesRejectsTheFindWithStrictOnly) {
    struct Case {
        const char* format;
        const char* field;
        std::size_t offset;
        Bytes bytes;
    };
    const Case cases[] = {
        {"mod", "finetune 16", 20 + 24, {16}},
        {"mod", "volume 65", 20 + 30 + 25, {65}},
        {"mod", "repeat start beyond twice the length", 20 + 60 + 26, {0, 65}},
        {"mod", "song length 0", 950, {0}},
        {"mod", "order entry 128 behind the song", 952 + 90, {128}},
        {"stm", "file type 1 (a song without samples)", 29, {1}},
        {"stm", "major version 3", 30, {3}},
        {"stm", "65 patterns", 33, {65}},
        {"stm", "global volume 65", 34, {65}},
        {"s3m", "file type 11h", 29, {0x11}},
        {"s3m", "tracker version 0000h", 40, {0x00, 0x00}},
        {"s3m", "tracker version 8xxxh", 40, {0x20, 0x83}},
        {"s3m", "format version 3", 42, {3, 0}},
        {"mtm", "version 20h", 3, {0x20}},
        {"mtm", "last order 128", 27, {128}},
        {"mtm", "65 beats per track", 32, {65}},
        {"mtm", "no channel", 33, {0}},
        {"mtm", "33 channels", 33, {33}},
        {"wav", "form type AVI ", 8, ascii("AVI ")},
        {"wav", "no fmt chunk", 12, ascii("fmx ")},
        {"wav", "format tag 0", 20, {0, 0}},
        {"wav", "no channel", 22, {0, 0}},
        {"wav", "sampling rate 0", 24, {0, 0, 0, 0}},
        {"wav", "block alignment 0", 32, {0, 0}},
        {"mid", "header length 0", 4, {0, 0, 0, 0}},
        {"mid", "header length 5", 4, {0, 0, 0, 5}},
        {"mid", "file format 3", 8, {0, 3}},
        {"mid", "no track", 10, {0, 0}},
        {"voc", "no 1Ah behind the signature", 19, {0x20}},
        {"voc", "major version 2", 23, {2}},
        {"voc", "check word wrong", 24, {0, 0}},
        {"voc", "data offset inside the header", 20, {25, 0}},
    };
    const std::vector<Format> all = formats();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.format) + ": " + c.field);
        const Format& format = *std::find_if(
            all.begin(), all.end(), [&](const Format& f) { return std::string_view(f.name) == c.format; });
        Bytes file = format.file;
        std::copy(c.bytes.begin(), c.bytes.end(), file.begin() + static_cast<std::ptrdiff_t>(c.offset));
        const Verdict loose = judge(format, file, {});
        const Verdict strict = judge(format, file, kStrict);
        EXPECT_FALSE(strict.isFound());
        // The MIDI header lengths change where the table's walk looks for tracks.
        if (std::string_view(c.format) == "mid" && c.offset == 4) continue;
        EXPECT_TRUE(loose.isFound());
    }
}

// A MIDI header whose walk passes no track chunk (a chance "MThd" in other data).
TEST(Strict, AMidiHeaderNeedsATrackChunkBehindIt) {
    ByteBuilder b;
    b.bytes("MThd").be32(6).be16(1).be16(1).be16(96).bytes("none").be32(0);
    const Bytes file = concat({b.build(), filler(100)});
    const Format midi{"mid", kMidiFormat, file, 0};
    EXPECT_TRUE(judge(midi, file, {}).isFound());
    EXPECT_FALSE(judge(midi, file, kStrict).isFound());
}

// The voice check word is that of the version: both real versions, 1.10 and 1.20.
TEST(Strict, VoiceFilesOfBothVersionsPass) {
    for (const std::uint16_t version : {std::uint16_t{0x010A}, std::uint16_t{0x0114}}) {
        ByteBuilder b(makeVoc());
        b.at(22).le16(version).le16(static_cast<std::uint16_t>(~version + 0x1234));
        const Bytes file = concat({b.build(), filler(64)});
        EXPECT_TRUE(judge({"voc", kVoiceFormat, file, 0}, file, kStrict).isFound()) << std::hex << version;
    }
}

// A wave whose fmt chunk comes behind other chunks, and one whose chunks never reach
// it before the end of the file.
TEST(Strict, TheFmtChunkMayFollowOtherChunks) {
    ByteBuilder b;
    b.bytes("RIFF").le32(4 + 8 + 6 + 8 + 16 + 8 + 4).bytes("WAVE");
    b.bytes("JUNK").le32(5).bytes("abcde").u8(0);  // an odd length and its pad byte
    b.bytes("fmt ").le32(16).le16(1).le16(1).le32(8000).le32(8000).le16(1).le16(8);
    b.bytes("data").le32(4).le32(0x80808080);
    const Bytes wave = b.build();
    const Format format{"wav", kWaveFormat, wave, 0};
    EXPECT_TRUE(judge(format, wave, kStrict).isFound());
    const Bytes cut(wave.begin(), wave.begin() + 12 + 8 + 6 + 4);
    EXPECT_FALSE(judge(format, cut, kStrict).isFound());
}

TEST(Strict, IsNoFormatSwitchAndIsAcceptedInBothForms) {
    ScratchDir dir;
    // A module and a MIDI file: /STRICT alone searches the default table, as /SUB does,
    // and finds them as a run without it does.
    const Bytes demo = concat({filler(3000), makeMod(), filler(999), makeMidi(), filler(50)});
    dir.write("GAME.DAT", demo);
    const CliResult plain = runCli({.arguments = {"GAME.DAT", "/N", "/LIST"}, .workDir = dir.path()});
    for (const char* form : {"/STRICT", "/strict"}) {
        const CliResult strict =
            runCli({.arguments = {"GAME.DAT", form, "/N", "/LIST"}, .workDir = dir.path()});
        EXPECT_EQ(strict.output, plain.output) << form;
        EXPECT_EQ(strict.exitCode, 0) << form;
    }
    EXPECT_NE(plain.output.find("\"mid\""), std::string::npos);
    // It chooses no format: with /MID the MIDI file alone is searched for.
    const CliResult onlyMidi =
        runCli({.arguments = {"GAME.DAT", "/MID", "/STRICT", "/N", "/LIST"}, .workDir = dir.path()});
    EXPECT_EQ(onlyMidi.output.find("\"mod\""), std::string::npos);
}

}  // namespace
}  // namespace tunedrg::test
