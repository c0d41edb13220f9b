// The common shape of a finding report: header, optional lines, size and offset.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/console.hpp"

namespace tunedrg {

// Upper-case hexadecimal, eight digits with leading zeros, more only for values of
// 2^32 and above: 1080 gives 00000438.
std::string formatHex(std::uint64_t value);
std::string formatDecimal(std::int64_t value);

// A line break that ends the file's spinner line, the header, a line break.
void beginFindingReport(Console& console, std::string_view header);
// "Название: ", a line break when onOwnLine, every title byte as one character, a line break.
void writeTitleLine(Console& console, std::span<const std::uint8_t> title, bool onOwnLine);
// "Размер: " and "Смещение от начала файла: " lines, each in decimal and hexadecimal.
void writeSizeAndOffset(Console& console, std::int64_t size, std::int64_t start);

}  // namespace tunedrg
