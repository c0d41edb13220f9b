// Farandole Composer modules (FAR): header, patterns and samples follow each other,
// each with its length stored.
//
// Module, from its first byte (the find); words little-endian:
//      0    4  "FAR" FEh                       the pattern
//      4   40  title                           shown in the report
//     44    3  0Dh 0Ah 1Ah
//     47    2  header length                   where the patterns start
//     49   47  version, channel states, speed, pans   not read
//     96    2  message length
//     98       message
//    98+L 771  order header: orders (256), pattern count, order count, restart (not
//              read), then 256 pattern sizes of 2 bytes, 0 for a pattern not stored;
//              it lies inside the header length
//      H       the stored patterns, each its size (H = header length)
//              the sample map: 8 bytes, bit i set for each sample slot i used
//              for each set bit, from bit 0: a 48-byte record and its data
//    +32    4  length of the data in bytes     also for 16-bit samples
#include "formats/trackers/far.hpp"

#include <array>
#include <cstring>

#include "formats/core/byte_order.hpp"
#include "platform/cp866.hpp"

namespace tunedrg {

namespace {

constexpr std::int64_t kTitleOffset = 4;
constexpr std::size_t kTitleLength = 40;
constexpr std::int64_t kEofMarksOffset = 44;
constexpr std::array<std::uint8_t, 3> kEofMarks = {0x0D, 0x0A, 0x1A};
constexpr std::int64_t kHeaderLengthOffset = 47;
constexpr std::int64_t kMessageLengthOffset = 96;
constexpr std::int64_t kFixedHeaderSize = 98;
constexpr std::int64_t kOrderHeaderSize = 771;
constexpr std::int64_t kPatternSizesInOrderHeader = 259;
constexpr std::int64_t kSampleMapSize = 8;
constexpr std::int64_t kSampleRecordSize = 48;
constexpr std::int64_t kLengthInRecord = 32;
constexpr std::int64_t kAdvance = 1;

static_assert(kTitleOffset + static_cast<std::int64_t>(kTitleLength) == kEofMarksOffset);
static_assert(kEofMarksOffset + 3 == kHeaderLengthOffset);
// Version 1, channel states 16, editing state 9, speed 1, pans 16, pattern state 4.
static_assert(kHeaderLengthOffset + 2 + 1 + 16 + 9 + 1 + 16 + 4 == kMessageLengthOffset);
static_assert(kMessageLengthOffset + 2 == kFixedHeaderSize);
static_assert(256 + 3 == kPatternSizesInOrderHeader &&
              kPatternSizesInOrderHeader + 2 * kFarPatternSlots == kOrderHeaderSize);
// Record: name 32, length 4, finetune, volume, loop start 4, loop end 4, type, loop mode.
static_assert(kLengthInRecord + 4 + 1 + 1 + 4 + 4 + 1 + 1 == kSampleRecordSize);
static_assert(kFarMaxBytesRead ==
              3 + 2 + 2 + 2 * kFarPatternSlots + kSampleMapSize + 4 * kFarSampleSlots + 40);

constexpr Cp866Text kHeader{"Найден FAR"};

}  // namespace

Verdict recognizeFar(FieldReader& reader) {
    const std::int64_t start = reader.find();
    std::array<std::uint8_t, 3> marks;
    if (!reader.read(start + kEofMarksOffset, marks)) return missingField(reader, kAdvance);
    if (marks != kEofMarks) return Verdict::rejected(kAdvance);
    const auto headerLength = reader.le16(start + kHeaderLengthOffset);
    const auto messageLength = reader.le16(start + kMessageLengthOffset);
    if (!headerLength || !messageLength) return missingField(reader, kAdvance);
    const std::int64_t orderHeader = kFixedHeaderSize + *messageLength;
    if (orderHeader + kOrderHeaderSize > *headerLength) return Verdict::rejected(kAdvance);

    std::array<std::uint8_t, 2 * kFarPatternSlots> patternSizes;
    if (!reader.read(start + orderHeader + kPatternSizesInOrderHeader, patternSizes))
        return missingField(reader, kAdvance);
    std::int64_t end = *headerLength;
    for (std::size_t i = 0; i < kFarPatternSlots; ++i) end += le16(&patternSizes[2 * i]);

    std::array<std::uint8_t, kSampleMapSize> map;
    if (!reader.read(start + end, map)) return missingField(reader, kAdvance);
    end += kSampleMapSize;
    for (int slot = 0; slot < kFarSampleSlots; ++slot) {
        if ((map[static_cast<std::size_t>(slot / 8)] >> (slot % 8) & 1) == 0) continue;
        const auto length = reader.le32(start + end + kLengthInRecord);
        if (!length) return missingField(reader, kAdvance);
        end += kSampleRecordSize + *length;
    }

    const std::int64_t size = end;
    if (!rangeFits(start, size, reader.fileSize())) return Verdict::rejected(kAdvance);
    std::array<std::uint8_t, kTitleLength> title;
    if (!reader.read(start + kTitleOffset, title)) return missingField(reader, kAdvance);
    return foundBehindItsEnd(reader.find(), kHeader, "far", ".far", start, size, Title(title, false));
}

// The format as the signature table lists it.
namespace {

using namespace std::string_view_literals;

constexpr FormatRow kFormatRows[] = {{"FAR\xFE"sv, judgedBy<recognizeFar>}};
constexpr FormatSwitch kFormatSwitches[] = {{"/FAR", "/far"}};

}  // namespace

constinit const FormatDescriptor kFarFormat = describeFormat("far", kFormatRows, kFormatSwitches);

}  // namespace tunedrg
