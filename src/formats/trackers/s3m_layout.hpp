// The S3M module layout: the one home of the offsets that the recognizer and its
// record walks read.
//
// Module, from its first byte (start = find - 44); words little-endian:
//      0  28  title                            written on the label's line
//     32   2  order count
//     34   2  instrument count                 as a signed number: how many records
//     36   2  pattern count
//     44   4  "SCRM"                           the pattern
//     96      order list, then the instrument and pattern position tables (2 bytes
//             per entry, paragraphs from start), then the instrument records
// Instrument record, 80 bytes:
//     13   3  paragraph of the sample data     byte 13 on top of the word at 14
//     16   4  sample length                    in samples
//     30   1  pack                             4: 4-bit ADPCM, a 16-byte table first
//     31   1  flags                            bit 1: stereo, both channels stored;
//                                              bit 2: 16-bit samples, two bytes each
//     76   4  "SCRS"                           a record without it has no sample
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tunedrg::s3m {

inline constexpr std::int64_t kParagraph = 16;

inline constexpr std::int64_t kPatternOffset = 44;
inline constexpr std::size_t kTitleLength = 28;
inline constexpr std::int64_t kCountsOffset = 32;
inline constexpr std::int64_t kOrderListOffset = 96;

// Every tracker writes at most 99 instruments; the second look, through the
// instrument position table, is made only for headers that list at most this many.
inline constexpr int kMostListedInstruments = 255;

inline constexpr std::size_t kRecordSize = 80;
inline constexpr std::size_t kParagraphTopInRecord = 13;
inline constexpr std::size_t kParagraphInRecord = 14;
inline constexpr std::size_t kLengthInRecord = 16;
inline constexpr std::size_t kPackInRecord = 30;
inline constexpr std::uint8_t kAdpcmPack = 4;
inline constexpr std::int64_t kAdpcmTableSize = 16;
inline constexpr std::size_t kFlagsInRecord = 31;
inline constexpr std::uint8_t kStereoFlag = 0x02;
inline constexpr std::uint8_t kSixteenBitFlag = 0x04;
inline constexpr std::size_t kMarkerInRecord = 76;
inline constexpr std::string_view kRecordMarker = "SCRS";

static_assert(kMarkerInRecord + kRecordMarker.size() == kRecordSize);
static_assert(kTitleLength <= kCountsOffset && kCountsOffset + 6 <= kPatternOffset);
static_assert(kParagraphTopInRecord + 1 == kParagraphInRecord && kParagraphInRecord + 2 == kLengthInRecord);

}  // namespace tunedrg::s3m
