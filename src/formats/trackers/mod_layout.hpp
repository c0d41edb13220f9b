// The 31-instrument MOD layout: the one home of the offsets that the table's MOD
// recognizers and those of the further tags read.
//
// Module, from its first byte (start):
//      0   20  title                           written raw in the report
//     20  930  31 sample records of 30 bytes   only the length word of each is read:
//  42+30i   2  BE  length of sample i          in 2-byte units
//    950    1  song length                     read, takes no part in the size
//    951    1  restart position                not read
//    952  128  order table                     pattern numbers; all 128 entries count
//   1080    4  tag                             "M.K.", d"CHN", "1"d"CH", d"TZ " (d a digit), ...
//   1084       pattern data                    patterns × channels × 256 bytes
//              sample data                     2 × the sum of the length words
#pragma once

#include <cstddef>
#include <cstdint>

namespace tunedrg::mod {

inline constexpr std::size_t kOrderCount = 128;
inline constexpr std::size_t kSampleCount = 31;

inline constexpr std::int64_t kTitleOffset = 0;
inline constexpr std::size_t kTitleLength = 20;
inline constexpr std::int64_t kSampleRecordsOffset = 20;
inline constexpr std::int64_t kSampleRecordSize = 30;
inline constexpr std::int64_t kLengthWordInRecord = 22;
inline constexpr std::int64_t kSongLengthOffset = 950;
inline constexpr std::int64_t kOrderTableOffset = 952;
inline constexpr std::int64_t kTagOffset = 1080;
inline constexpr std::int64_t kTagLength = 4;
inline constexpr std::int64_t kHeaderSize = 1084;
inline constexpr std::int64_t kBytesPerChannelPattern = 64 * 4;  // 64 rows of 4-byte notes

static_assert(kTitleOffset + static_cast<std::int64_t>(kTitleLength) == kSampleRecordsOffset);
static_assert(kSampleRecordsOffset + static_cast<std::int64_t>(kSampleCount) * kSampleRecordSize ==
              kSongLengthOffset);
static_assert(kSongLengthOffset + 2 == kOrderTableOffset);
static_assert(kOrderTableOffset + static_cast<std::int64_t>(kOrderCount) == kTagOffset);
static_assert(kTagOffset + kTagLength == kHeaderSize && kHeaderSize == 1084);

}  // namespace tunedrg::mod
