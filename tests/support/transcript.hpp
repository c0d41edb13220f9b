// The expected console output of a run, built step by step in UTF-8 (the console's
// encoding in the tests), so that tests compare standard output byte for byte.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tunedrg::test {

inline const std::string kBannerLine = "TUNEDREDGE 4.2 beta - выдиралка музыки и звуков из файлов\n";

std::string hex8(std::uint64_t value);  // as the reports show it: 00000438

class Transcript {
public:
    Transcript() : text_(kBannerLine) {}

    // "path  ": a file's scan begins; the spinner starts over.
    Transcript& file(std::string_view path);
    // n spinner steps (one per chunk read).
    Transcript& spin(int steps = 1);
    // The find erases the spinner.
    Transcript& erase();
    // The file is exhausted: spinner erased, line ended.
    Transcript& endFile();
    // Report header and the size and offset lines.
    Transcript& header(std::string_view header);
    Transcript& title(std::string_view titleUtf8, bool onOwnLine = false);
    // A fixed-width title of text followed by zero bytes, which show as blanks.
    Transcript& paddedTitle(std::string_view text, std::size_t width, bool onOwnLine = false);
    Transcript& channels(std::string_view digits);
    Transcript& sizeAndOffset(std::uint64_t size, std::uint64_t start);
    Transcript& ask();                           // "Изволите записать (Y/N/A/S)? "
    Transcript& writing(std::string_view name);  // "Пишем в файл: name\n"
    Transcript& overwriteQuestion();
    Transcript& message(std::string_view utf8);  // bell, text, line break
    Transcript& text(std::string_view utf8);

    // One complete find of a sound format at start: erase, report and the question.
    Transcript& soundFind(std::string_view header, std::uint64_t size, std::uint64_t start);

    const std::string& str() const { return text_; }

private:
    std::string text_;
    unsigned spinner_ = 0;
};

inline constexpr std::string_view kWaveHeader = "Найден Windows waveform digitized sound";
inline constexpr std::string_view kVocHeader = "Найден Creative Voice (VOC)";
inline constexpr std::string_view kMidiHeader = "Найден MIDI";
inline constexpr std::string_view kStandardModHeader = "Найден стандартный MOD";
inline constexpr std::string_view kModHeader = "Найден MOD";
inline constexpr std::string_view kTzModHeader = "Найден MOD от TWILIGHT ZONE";
inline constexpr std::string_view kStmHeader = "Найден STM";
inline constexpr std::string_view kS3mHeader = "Найден S3M";
inline constexpr std::string_view kMtmHeader = "Найден MTM";

}  // namespace tunedrg::test
