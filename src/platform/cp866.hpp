// Code page 866, the DOS Cyrillic code page in which the program's texts are held.
//
// Two directions are needed: the program's own texts are written in the sources as
// UTF-8 literals and turned into CP866 bytes at compile time (cp866Text), and every
// CP866 byte can be shown as the one character that a DOS console in code page 866
// draws for it (kCp866Glyphs), which is how bytes from scanned files reach a UTF-8
// terminal.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tunedrg {

// The character a DOS console shows for each byte. 0x00 is drawn as a blank,
// 0x01 to 0x1F and 0x7F as the console's glyphs, 0x80 to 0xFF as the CP866 letters,
// box-drawing characters and signs.
// clang-format off
inline constexpr std::array<char32_t, 256> kCp866Glyphs = {
    // 0x00
    U' ', U'☺', U'☻', U'♥', U'♦', U'♣', U'♠', U'•', U'◘', U'○', U'◙', U'♂', U'♀', U'♪', U'♫', U'☼',
    // 0x10
    U'►', U'◄', U'↕', U'‼', U'¶', U'§', U'▬', U'↨', U'↑', U'↓', U'→', U'←', U'∟', U'↔', U'▲', U'▼',
    // 0x20
    U' ', U'!', U'"', U'#', U'$', U'%', U'&', U'\'', U'(', U')', U'*', U'+', U',', U'-', U'.', U'/',
    U'0', U'1', U'2', U'3', U'4', U'5', U'6', U'7', U'8', U'9', U':', U';', U'<', U'=', U'>', U'?',
    U'@', U'A', U'B', U'C', U'D', U'E', U'F', U'G', U'H', U'I', U'J', U'K', U'L', U'M', U'N', U'O',
    U'P', U'Q', U'R', U'S', U'T', U'U', U'V', U'W', U'X', U'Y', U'Z', U'[', U'\\', U']', U'^', U'_',
    U'`', U'a', U'b', U'c', U'd', U'e', U'f', U'g', U'h', U'i', U'j', U'k', U'l', U'm', U'n', U'o',
    U'p', U'q', U'r', U's', U't', U'u', U'v', U'w', U'x', U'y', U'z', U'{', U'|', U'}', U'~', U'⌂',
    // 0x80
    U'А', U'Б', U'В', U'Г', U'Д', U'Е', U'Ж', U'З', U'И', U'Й', U'К', U'Л', U'М', U'Н', U'О', U'П',
    U'Р', U'С', U'Т', U'У', U'Ф', U'Х', U'Ц', U'Ч', U'Ш', U'Щ', U'Ъ', U'Ы', U'Ь', U'Э', U'Ю', U'Я',
    U'а', U'б', U'в', U'г', U'д', U'е', U'ж', U'з', U'и', U'й', U'к', U'л', U'м', U'н', U'о', U'п',
    // 0xB0
    U'░', U'▒', U'▓', U'│', U'┤', U'╡', U'╢', U'╖', U'╕', U'╣', U'║', U'╗', U'╝', U'╜', U'╛', U'┐',
    U'└', U'┴', U'┬', U'├', U'─', U'┼', U'╞', U'╟', U'╚', U'╔', U'╩', U'╦', U'╠', U'═', U'╬', U'╧',
    U'╨', U'╤', U'╥', U'╙', U'╘', U'╒', U'╓', U'╫', U'╪', U'┘', U'┌', U'█', U'▄', U'▌', U'▐', U'▀',
    // 0xE0
    U'р', U'с', U'т', U'у', U'ф', U'х', U'ц', U'ч', U'ш', U'щ', U'ъ', U'ы', U'ь', U'э', U'ю', U'я',
    U'Ё', U'ё', U'Є', U'є', U'Ї', U'ї', U'Ў', U'ў', U'°', U'∙', U'·', U'√', U'№', U'¤', U'■', U'\u00A0',
};
// clang-format on

// CP866 byte for a code point of the program's own texts: ASCII (control codes
// included) stands for itself, everything else must be one of the upper 128 glyphs.
consteval std::uint8_t cp866ByteOf(char32_t codePoint) {
    if (codePoint < 0x80) return static_cast<std::uint8_t>(codePoint);
    for (std::size_t byte = 0x80; byte < 0x100; ++byte) {
        if (kCp866Glyphs[byte] == codePoint) return static_cast<std::uint8_t>(byte);
    }
    throw "character has no CP866 form";  // makes the constant expression ill-formed
}

// A text of the program, converted at compile time from a UTF-8 literal.
template <std::size_t N>
struct Cp866Text {
    std::array<char, N> bytes{};
    std::size_t length = 0;

    consteval explicit Cp866Text(const char (&utf8)[N]) {
        std::size_t in = 0;
        while (in + 1 < N) {  // the literal's terminating zero is not part of the text
            const auto lead = static_cast<unsigned char>(utf8[in]);
            char32_t codePoint = 0;
            std::size_t continuation = 0;
            if (lead < 0x80) {
                codePoint = lead;
            } else if ((lead & 0xE0) == 0xC0) {
                codePoint = lead & 0x1F;
                continuation = 1;
            } else if ((lead & 0xF0) == 0xE0) {
                codePoint = lead & 0x0F;
                continuation = 2;
            } else {
                throw "unsupported UTF-8 sequence";
            }
            for (std::size_t k = 1; k <= continuation; ++k) {
                codePoint = (codePoint << 6) | (static_cast<unsigned char>(utf8[in + k]) & 0x3F);
            }
            in += 1 + continuation;
            bytes[length++] = static_cast<char>(cp866ByteOf(codePoint));
        }
    }

    constexpr std::string_view view() const { return {bytes.data(), length}; }
    constexpr operator std::string_view() const { return view(); }
};

}  // namespace tunedrg
