// Bytes of a scanned file or a file name never drive the terminal: titles full of
// escape sequences, bells and backspaces reach standard output as the glyphs a DOS
// console shows, or under a CP866 locale as stand-ins, and the control bytes of names
// show as '?' in both modes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string_view>

#include "fixtures.hpp"
#include "support/cli.hpp"
#include "support/scanned_file_guard.hpp"
#include "support/transcript.hpp"

namespace tunedrg::test {
namespace {

using namespace std::string_view_literals;

struct HostileTitle {
    const char* name;
    Bytes module;
    std::string_view header;
    std::string_view glyphs;  // the title as it must show, in UTF-8
    bool onOwnLine;
};

// Among them every byte from 0x00 to 0x1F and 0x7F, and the 8-bit forms of CSI (0x9B)
// and OSC (0x9D).
std::vector<HostileTitle> hostileTitles() {
    return {
        {"MOD: clear screen, window title, backspaces, 8-bit CSI, CR LF",
         makeMod({.title = "\x1b[2J\x1b]0;pwn\x07\b\b\x9b"
                           "1m\r\n\0"sv}),
         kStandardModHeader, "←[2J←]0;pwn•◘◘Ы1m♪◙ ", false},
        {"STM: the other C0 bytes",
         makeStm(
             {.title = "\x01\x02\x03\x04\x05\x06\x09\x0b\x0c\x0e\x0f\x10\x11\x12\x13\x14\x15\x16\x17\x18"sv}),
         kStmHeader, "☺☻♥♦♣♠○♂♀♫☼►◄↕‼¶§▬↨↑", true},
        {"S3M: the last C0 bytes, DEL, a hyperlink, 8-bit OSC",
         makeS3m({.title = "\x19\x1a\x1b\x1c\x1d\x1e\x1f\x7f\x1b]8;;http://evil\x1b\\\x9dx"sv}), kS3mHeader,
         "↓→←∟↔▲▼⌂←]8;;http://evil←\\Эx", false},
        {"MTM: terminal reset, alternate screen, a device query, bells",
         makeMtm({.title = "\x1b"
                           "c\x1b[?1049h\x1bP1$r\x1b\\\a\a\b"sv}),
         kMtmHeader, "←c←[?1049h←P1$r←\\••◘", false},
    };
}

// The control bytes in the output other than the program's own bell, backspace and
// line break.
std::string foreignControlBytes(const std::string& output) {
    std::string found;
    for (const char c : output) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte < 0x20 && c != '\a' && c != '\b' && c != '\n') || byte == 0x7F) found += c;
    }
    return found;
}

TEST(TerminalSafety, EscapeSequencesInTitlesShowAsDosGlyphs) {
    for (const HostileTitle& c : hostileTitles()) {
        ScratchDir dir;
        dir.write("SONG.DAT", c.module);
        const ScannedFileGuard guard({dir / "SONG.DAT"});

        const CliResult result = runCli({.arguments = {"SONG.DAT"}, .input = "n\n", .workDir = dir.path()});

        Transcript expected;
        expected.file("SONG.DAT").spin().erase().header(c.header).title(c.glyphs, c.onOwnLine);
        expected.sizeAndOffset(c.module.size(), 0).ask().spin().endFile();
        EXPECT_EQ(result.output, expected.str()) << c.name;
        EXPECT_EQ(foreignControlBytes(result.output), "") << c.name;
        // The program wrote no message, so every bell and backspace is its spinner's.
        EXPECT_EQ(std::count(result.output.begin(), result.output.end(), '\a'), 0) << c.name;
        EXPECT_EQ(guard.changes(), "") << c.name;
    }
}

TEST(TerminalSafety, NoControlByteOfAFileReachesTheConsole) {
    // Every byte value 256 times over, around every kind of find; each find is
    // written out, so the questions and messages of the copy come too.
    Bytes noise;
    for (int round = 0; round < 256; ++round) {
        for (int value = 0; value < 256; ++value) noise.push_back(static_cast<std::uint8_t>(value ^ round));
    }
    Bytes data;
    for (const HostileTitle& c : hostileTitles()) data = concat({data, c.module, noise});
    data = concat({data, makeWave(100), noise, makeMidi(), noise, makeVoc(), noise});

    // With a locale and with an empty environment: UTF-8 either way.
    for (const std::vector<std::string>& environment :
         {std::vector<std::string>{"LC_ALL=C.UTF-8"}, std::vector<std::string>{}}) {
        ScratchDir dir;
        dir.write("GAME.DAT", data);
        const ScannedFileGuard guard({dir / "GAME.DAT"});

        const CliResult result = runCli(
            {.arguments = {"GAME.DAT"}, .input = "a\n", .workDir = dir.path(), .environment = environment});

        EXPECT_EQ(result.exitCode, 0);
        EXPECT_GE(dir.list().size(), 8u) << "the seven finds were written";
        EXPECT_EQ(foreignControlBytes(result.output), "");
        EXPECT_EQ(result.output.find('\x1b'), std::string::npos);
        EXPECT_EQ(std::count(result.output.begin(), result.output.end(), '\a'), 0)
            << "no message was due, so no bell";
        EXPECT_EQ(guard.changes(), "");
    }
}

// Compiles a Russian CP866 locale into dir; false when the machine cannot.
bool compileCp866Locale(const ScratchDir& dir) {
    const std::string command =
        "localedef -i ru_RU -f IBM866 " + (dir / "ru_RU.IBM866").string() + " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

TEST(TerminalSafety, Cp866TitlesShowControlBytesAsStandIns) {
    ScratchDir locales;
    if (!compileCp866Locale(locales)) GTEST_SKIP() << "skipped: localedef cannot build ru_RU.IBM866 here";
    // Retitles the window and turns the text red if it goes out raw; the channel
    // digit shows too. The title is padded with zero bytes.
    const Bytes module = makeMod({.tag = "8TZ ", .title = "\x1b]2;pwn\x07\x1b[31m\x7f\x80\xff"sv});
    ScratchDir dir;
    dir.write("SONG.DAT", module);

    const CliResult result =
        runCli({.arguments = {"SONG.DAT"},
                .input = "n\n",
                .workDir = dir.path(),
                .environment = {"LOCPATH=" + locales.path().string(), "LC_ALL=ru_RU.IBM866"}});

    // "Название: " in CP866, the title, four blanks for the zero bytes.
    const std::string titleLine = "\x8D\xA0\xA7\xA2\xA0\xAD\xA8\xA5: ?]2;pwn??[31m?\x80\xff    \n";
    EXPECT_NE(result.output.find(titleLine), std::string::npos);
    EXPECT_NE(result.output.find(": 8\n"), std::string::npos);
    EXPECT_EQ(foreignControlBytes(result.output), "");
}

TEST(TerminalSafety, ControlBytesOfNamesShowAsQuestionMarks) {
    ScratchDir locales;
    const bool cp866 = compileCp866Locale(locales);
    const std::string name = "a\x1b]2;pwn\x07\x1b[31m\x7f\tb.dat";
    const std::string shown = "a?]2;pwn??[31m??b.dat";
    std::vector<std::vector<std::string>> environments = {{"LC_ALL=C.UTF-8"}};
    if (cp866) environments.push_back({"LOCPATH=" + locales.path().string(), "LC_ALL=ru_RU.IBM866"});
    for (const std::vector<std::string>& environment : environments) {
        ScratchDir dir;
        dir.write(name, makeRiff(100, 108));
        // Named as an argument, and found by the mask.
        for (const std::string& mask : {name, std::string("*.dat")}) {
            const CliResult result = runCli(
                {.arguments = {mask}, .input = "n\n", .workDir = dir.path(), .environment = environment});
            EXPECT_NE(result.output.find("\n" + shown + "  "), std::string::npos) << environment[0];
            EXPECT_EQ(foreignControlBytes(result.output), "") << environment[0];
        }
    }
    if (!cp866) GTEST_SKIP() << "the UTF-8 mode was checked; localedef cannot build ru_RU.IBM866 here";
}

}  // namespace
}  // namespace tunedrg::test
