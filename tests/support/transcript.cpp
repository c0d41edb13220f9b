/*
 * Builds the expected output by appending to one string; each step returns the transcript itself,
 * so calls chain in the order the program prints. Larger steps are made of smaller ones, most of
 * them ending in text(). The only other state is the spinner's position, which file() resets and
 * spin() advances.
 */
#include "support/transcript.hpp"

#include <cstdio>

namespace tunedrg::test {

// Eight digits are the minimum, not a limit: a value above FFFFFFFFh prints wider and is not cut.
std::string hex8(std::uint64_t value) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%08llX", static_cast<unsigned long long>(value));
    return buffer;
}

Transcript& Transcript::file(std::string_view path) {
    text_.append(path).append("  ");
    spinner_ = 0;
    return *this;
}

Transcript& Transcript::spin(int steps) {
    static constexpr char kFrames[] = {'-', '\\', '|', '/'};
    for (int i = 0; i < steps; ++i) {
        text_ += '\b';
        text_ += kFrames[spinner_++ % 4];
    }
    return *this;
}

// The backspace returns to the spinner's character and the blank overwrites it, leaving the cursor
// one column behind the blank.
Transcript& Transcript::erase() { return text("\b "); }
Transcript& Transcript::endFile() { return text("\b \n"); }

Transcript& Transcript::header(std::string_view header) { return text("\n").text(header).text("\n"); }

Transcript& Transcript::title(std::string_view titleUtf8, bool onOwnLine) {
    text("Название: ");
    if (onOwnLine) text("\n");
    return text(titleUtf8).text("\n");
}

Transcript& Transcript::paddedTitle(std::string_view text, std::size_t width, bool onOwnLine) {
    // substr caps the text at width bytes, so the subtraction below cannot wrap: "abc" at width 5
    // gets two blanks, longer text none.
    std::string shown(text.substr(0, width));
    shown.append(width - shown.size(), ' ');
    return title(shown, onOwnLine);
}

Transcript& Transcript::channels(std::string_view digits) {
    return text("Число каналов: ").text(digits).text("\n");
}

// Each value shows in decimal and hexadecimal: 336 gives "336 (00000150h)".
Transcript& Transcript::sizeAndOffset(std::uint64_t size, std::uint64_t start) {
    text("Размер: " + std::to_string(size) + " (" + hex8(size) + "h)\n");
    return text("Смещение от начала файла: " + std::to_string(start) + " (" + hex8(start) + "h)\n");
}

Transcript& Transcript::ask() { return text("Изволите записать (Y/N/A/S)? "); }

Transcript& Transcript::writing(std::string_view name) {
    return text("Пишем в файл: ").text(name).text("\n");
}

Transcript& Transcript::overwriteQuestion() {
    return message("Файл с таким именем уже существует. Перезаписать? (Y/N)");
}

Transcript& Transcript::message(std::string_view utf8) { return text("\a").text(utf8).text("\n"); }

Transcript& Transcript::text(std::string_view utf8) {
    text_.append(utf8);
    return *this;
}

// For reports without title or channel lines; those with them chain the single steps, placing
// title() between header() and sizeAndOffset().
Transcript& Transcript::soundFind(std::string_view header, std::uint64_t size, std::uint64_t start) {
    return erase().header(header).sizeAndOffset(size, start).ask();
}

}  // namespace tunedrg::test
