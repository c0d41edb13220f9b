// Finding report lines and number forms.
#include "extract/report.hpp"

#include "platform/texts.hpp"

namespace tunedrg {

std::string formatHex(std::uint64_t value) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string digits;
    // The low four bits give the next digit, put in front of the earlier ones: 1080 yields 8, then
    // 3, then 4, and the shift leaves zero.
    do {
        digits.insert(digits.begin(), kDigits[value & 0xF]);
        value >>= 4;
    } while (value != 0);
    // The test guards the unsigned subtraction: with nine digits, 8 - 9 would wrap to a huge
    // count.
    if (digits.size() < 8) digits.insert(0, 8 - digits.size(), '0');
    return digits;
}

std::string formatDecimal(std::int64_t value) { return std::to_string(value); }

void beginFindingReport(Console& console, std::string_view header) {
    console.text(texts::kLineBreak);
    console.text(header);
    console.text(texts::kLineBreak);
}

void writeTitleLine(Console& console, std::span<const std::uint8_t> title, bool onOwnLine) {
    console.text(texts::kTitleLabel);
    if (onOwnLine) console.text(texts::kLineBreak);
    console.data(title);
    console.text(texts::kLineBreak);
}

namespace {

void writeNumberLine(Console& console, std::string_view label, std::int64_t value) {
    console.text(label);
    // 1080 prints as "1080 (00000438h)"; a negative value converts modulo 2^64, so -1 shows
    // sixteen F digits.
    console.text(formatDecimal(value) + " (" + formatHex(static_cast<std::uint64_t>(value)) + "h)\n");
}

}  // namespace

// Both numbers share one type, so swapped arguments would compile and print under the wrong
// labels.
void writeSizeAndOffset(Console& console, std::int64_t size, std::int64_t start) {
    writeNumberLine(console, texts::kSizeLabel, size);
    writeNumberLine(console, texts::kOffsetLabel, start);
}

}  // namespace tunedrg
