// Console encoding: program texts, file bytes as DOS glyphs, and both console modes.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "platform/console.hpp"
#include "platform/cp866.hpp"
#include "platform/texts.hpp"

namespace tunedrg {
namespace {

// Decodes UTF-8 into code points; fails the test on a malformed sequence.
std::u32string decodeUtf8(const std::string& utf8) {
    std::u32string out;
    for (std::size_t i = 0; i < utf8.size();) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        // The high bits of the lead byte tell how many continuation bytes follow, and the mask
        // chosen next strips those bits from the value.
        std::size_t extra = lead < 0x80 ? 0 : (lead & 0xE0) == 0xC0 ? 1 : (lead & 0xF0) == 0xE0 ? 2 : 3;
        char32_t cp = extra == 0   ? lead
                      : extra == 1 ? (lead & 0x1F)
                      : extra == 2 ? (lead & 0x0F)
                                   : (lead & 0x07);
        for (std::size_t k = 1; k <= extra; ++k) {
            EXPECT_LT(i + k, utf8.size() + 1);
            // Each continuation byte adds six low bits. For "А", bytes D0 90, the lead leaves
            // 0x10, and (0x10 << 6) | 0x10 gives 0x410.
            cp = (cp << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
        }
        out += cp;
        i += 1 + extra;
    }
    return out;
}

std::string glyphOf(std::uint8_t byte) {
    const std::uint8_t one[] = {byte};
    return encodeData(one, ConsoleEncoding::Utf8);
}

TEST(ConsoleEncoding, EveryByteBecomesExactlyOneGlyphAndNoControlCode) {
    std::uint8_t all[256];
    // The counter is an int because a uint8_t would wrap from 255 to 0 and the loop would never
    // end.
    for (int i = 0; i < 256; ++i) all[i] = static_cast<std::uint8_t>(i);
    const std::u32string glyphs = decodeUtf8(encodeData(all, ConsoleEncoding::Utf8));
    // Stops the test on a wrong count, since the loop below indexes glyphs up to 255.
    ASSERT_EQ(glyphs.size(), 256u);
    std::set<char32_t> distinct;
    for (int i = 0; i < 256; ++i) {
        EXPECT_GE(glyphs[i], U' ') << "byte " << i;  // nothing a terminal would act on
        EXPECT_NE(glyphs[i], U'\x7F') << "byte " << i;
        // Printable ASCII must map to itself; the bytes outside this range only have to be visible
        // and distinct.
        if (i >= 0x20 && i <= 0x7E) {
            EXPECT_EQ(glyphs[i], static_cast<char32_t>(i));
        }
        // 0xFF does not add a second duplicate: it becomes U+00A0, which differs from the plain
        // space of 0x00 and 0x20.
        distinct.insert(glyphs[i]);
    }
    EXPECT_EQ(distinct.size(), 255u);  // only 0x00 and 0x20 share the blank
}

TEST(ConsoleEncoding, KnownGlyphs) {
    // Samples both ends of each Cyrillic run, because the small letters are split: 0xA0 to 0xAF,
    // then 0xE0 to 0xEF, with graphics such as 0xB0 and 0xDB between them.
    const struct {
        std::uint8_t byte;
        const char* utf8;
    } cases[] = {
        {0x00, " "}, {0x01, "☺"}, {0x07, "•"}, {0x08, "◘"}, {0x0A, "◙"},      {0x1B, "←"}, {0x7F, "⌂"},
        {0x80, "А"}, {0x9F, "Я"}, {0xA0, "а"}, {0xAF, "п"}, {0xB0, "░"},      {0xDB, "█"}, {0xE0, "р"},
        {0xEF, "я"}, {0xF0, "Ё"}, {0xF1, "ё"}, {0xFC, "№"}, {0xFF, "\u00A0"},
    };
    // The cast to int prints the byte as a number; a uint8_t would be streamed as a character.
    for (const auto& c : cases) EXPECT_EQ(glyphOf(c.byte), c.utf8) << "byte " << int(c.byte);
}

TEST(ConsoleEncoding, ProgramTextsKeepTheirControlCodes) {
    // The same \a and \b bytes passed to encodeData would become the glyphs • and ◘; encodeText
    // leaves them working as bell and backspace.
    constexpr Cp866Text kSample{"\a\bПишем\n"};
    EXPECT_EQ(encodeText(kSample, ConsoleEncoding::Utf8), "\a\bПишем\n");
    // Five Cyrillic letters take ten bytes in UTF-8 but five here, one per letter.
    EXPECT_EQ(encodeText(kSample, ConsoleEncoding::Cp866), "\a\b\x8F\xA8\xE8\xA5\xAC\n");
}

TEST(ConsoleEncoding, Cp866ModeWritesFileBytesButNoControlBytes) {
    std::uint8_t all[256];
    for (int i = 0; i < 256; ++i) all[i] = static_cast<std::uint8_t>(i);
    const std::string out = encodeData(all, ConsoleEncoding::Cp866);
    ASSERT_EQ(out.size(), 256u);
    for (int i = 0; i < 256; ++i) {
        // Zero is tested first, as it is also below 0x20 and would otherwise expect '?'. So 0x00
        // gives a space, 0x0A and 0x7F give '?', and 0x80 stays 0x80.
        const int expected = i == 0x00 ? ' ' : i < 0x20 || i == 0x7F ? '?' : i;
        // Where char is signed, 0x80 would compare as -128 without this cast.
        EXPECT_EQ(static_cast<std::uint8_t>(out[i]), expected) << "byte " << i;
    }
}

TEST(ConsoleEncoding, PathsShowTheirControlBytesAsQuestionMarks) {
    // Some literals are split because a hex escape takes every hex digit after it: \x07 directly
    // followed by b would be read as \x07b.
    const struct {
        std::string_view path;
        std::string_view utf8;   // as shown on a UTF-8 console
        std::string_view cp866;  // as shown on a CP866 console
    } cases[] = {
        {"GAME.DAT", "GAME.DAT", "GAME.DAT"},
        {"a\x1b]2;owned\x07"
         "b\x1b[31m.dat",
         "a?]2;owned?b?[31m.dat", "a?]2;owned?b?[31m.dat"},
        {"tab\tcr\rlf\nbs\bdel\x7f\x01\x1f", "tab?cr?lf?bs?del???", "tab?cr?lf?bs?del???"},
        // C1 controls in UTF-8 (CSI, OSC) are controls on a UTF-8 terminal, letters in CP866.
        {"x\xc2\x9b"
         "31m\xc2\x9d\xc2\x80",
         "x?31m??",
         "x\xc2\x9b"
         "31m\xc2\x9d\xc2\x80"},
        // Other bytes stay as they are: Cyrillic in UTF-8, CP866 letters, stray bytes.
        {"музон\x9b\xc2", "музон\x9b\xc2", "музон\x9b\xc2"},
    };
    for (const auto& c : cases) {
        // Runs each path through both encodings, since the results can differ: the pair C2 9B
        // becomes a single '?' in UTF-8 mode but stays two bytes in CP866 mode.
        for (const auto& [encoding, shown] :
             {std::pair{ConsoleEncoding::Utf8, c.utf8}, std::pair{ConsoleEncoding::Cp866, c.cp866}}) {
            // Starts empty for each encoding, because appendPath adds to what the string already
            // holds.
            std::string out;
            appendPath(out, c.path, encoding);
            EXPECT_EQ(out, shown) << c.utf8;
        }
    }
}

// The checks are static_asserts, so a wrong conversion stops the build instead of failing at run
// time, and they also prove that the conversion works in constant expressions.
TEST(Cp866Text, ConvertsCyrillicAtCompileTime) {
    static_assert(texts::kReadError.view() == "\x8E\xE8\xA8\xA1\xAA\xA0 \xE7\xE2\xA5\xAD\xA8\xEF");
    static_assert(Cp866Text{"Ёё№"}.view() == "\xF0\xF1\xFC");
    SUCCEED();
}

}  // namespace
}  // namespace tunedrg
