// Composer 669 and UNIS 669 modules: the same layout under two markers.
//
// Module, from its first byte (the find); words little-endian:
//      0    2  "if" (Composer 669) or "JN" (UNIS 669)   the pattern
//      2  108  song message, three lines of 36 bytes    the first line is the title
//    110    1  sample count                             0 to 64
//    111    1  pattern count                            0 to 128
//    112    1  restart order                            0 to 127
//    113  128  order list                               a pattern number, or FEh/FFh
//    241  128  tempo list                               0 to 15; 1 to 15 where the
//                                                       order plays a pattern
//    369  128  break list                               the last row: 0 to 63
//    497       sample records, 25 bytes each:
//    +0   13  file name                                not read
//   +13    4  length in bytes                          8-bit samples
//   +17    8  loop start, loop end                     not read
//              then the patterns, 64 rows × 8 channels × 3 bytes each, and the sample
//              data, in record order
//
// A two-byte marker occurs everywhere in data, so the lists are held to their
// documented ranges: 128 break rows below 64 alone leave random bytes a chance of 4^-128,
// and a marker before zeros fails the order list (pattern 0 of no patterns).
#include "formats/trackers/composer669.hpp"

#include <algorithm>

#include "formats/core/byte_order.hpp"
#include "platform/cp866.hpp"

namespace tunedrg {

namespace {

constexpr std::int64_t kMessageOffset = 2;
constexpr std::size_t kTitleLength = 36;
constexpr std::int64_t kSampleCountOffset = 110;
constexpr std::int64_t kListLength = 128;
constexpr std::int64_t kOrderListOffset = 113;
constexpr std::int64_t kTempoListOffset = 241;
constexpr std::int64_t kBreakListOffset = 369;
constexpr std::int64_t kHeaderSize = 497;
constexpr std::int64_t kSampleRecordSize = 25;
constexpr std::int64_t kLengthInRecord = 13;
constexpr std::int64_t kPatternSize = 64 * 8 * 3;
constexpr std::uint8_t kLastRow = 63;
constexpr std::uint8_t kMaxTempo = 15;
constexpr std::uint8_t kFirstOrderMarker = 0xFE;  // FEh and FFh: no pattern
constexpr std::int64_t kAdvance = 1;

static_assert(kMessageOffset + 108 == kSampleCountOffset);
static_assert(kSampleCountOffset + 3 == kOrderListOffset);
static_assert(kOrderListOffset + kListLength == kTempoListOffset);
static_assert(kTempoListOffset + kListLength == kBreakListOffset);
static_assert(kBreakListOffset + kListLength == kHeaderSize);
static_assert(13 + 4 + 4 + 4 == kSampleRecordSize);
static_assert(k669MaxBytesRead ==
              static_cast<std::int64_t>(kTitleLength) + 3 + 3 * kListLength + 4 * k669MaxSamples);

constexpr Cp866Text kHeader{"Найден 669"};

struct Counts {
    std::uint8_t samples;
    std::uint8_t patterns;
    std::uint8_t restart;
};

bool countsInRange(const Counts& counts) {
    return counts.samples <= k669MaxSamples && counts.patterns <= k669MaxPatterns &&
           counts.restart < kListLength;
}

bool listsInRange(const std::array<std::uint8_t, kListLength>& orders,
                  const std::array<std::uint8_t, kListLength>& tempos,
                  const std::array<std::uint8_t, kListLength>& breaks, std::uint8_t patterns) {
    for (std::size_t i = 0; i < kListLength; ++i) {
        const bool playsPattern = orders[i] < kFirstOrderMarker;
        if (playsPattern && (orders[i] >= patterns || tempos[i] == 0)) return false;
        if (tempos[i] > kMaxTempo || breaks[i] > kLastRow) return false;
    }
    return true;
}

}  // namespace

bool composer669HeaderMayHold(const std::uint8_t* bytes, std::size_t held) {
    if (held < static_cast<std::size_t>(kHeaderSize)) return true;
    const Counts counts{bytes[kSampleCountOffset], bytes[kSampleCountOffset + 1],
                        bytes[kSampleCountOffset + 2]};
    if (!countsInRange(counts)) return false;
    std::array<std::uint8_t, kListLength> orders, tempos, breaks;
    std::copy_n(bytes + kOrderListOffset, kListLength, orders.begin());
    std::copy_n(bytes + kTempoListOffset, kListLength, tempos.begin());
    std::copy_n(bytes + kBreakListOffset, kListLength, breaks.begin());
    return listsInRange(orders, tempos, breaks, counts.patterns);
}

std::int64_t composer669Size(int samples, int patterns, std::int64_t sampleBytes) {
    return kHeaderSize + kSampleRecordSize * samples + kPatternSize * patterns + sampleBytes;
}

Verdict recognize669(FieldReader& reader) {
    const std::int64_t start = reader.find();
    std::array<std::uint8_t, 3> countBytes;
    if (!reader.read(start + kSampleCountOffset, countBytes)) return missingField(reader, kAdvance);
    const Counts counts{countBytes[0], countBytes[1], countBytes[2]};
    if (!countsInRange(counts)) return Verdict::rejected(kAdvance);

    std::array<std::uint8_t, kListLength> orders, tempos, breaks;
    if (!reader.read(start + kOrderListOffset, orders) || !reader.read(start + kTempoListOffset, tempos) ||
        !reader.read(start + kBreakListOffset, breaks))
        return missingField(reader, kAdvance);
    if (!listsInRange(orders, tempos, breaks, counts.patterns)) return Verdict::rejected(kAdvance);

    // At most 64 lengths of 2^32 - 1: the 64-bit sum cannot wrap.
    std::int64_t sampleBytes = 0;
    for (int i = 0; i < counts.samples; ++i) {
        const auto length = reader.le32(start + kHeaderSize + kSampleRecordSize * i + kLengthInRecord);
        if (!length) return missingField(reader, kAdvance);
        sampleBytes += *length;
    }
    const std::int64_t size = composer669Size(counts.samples, counts.patterns, sampleBytes);
    if (!rangeFits(start, size, reader.fileSize())) return Verdict::rejected(kAdvance);

    std::array<std::uint8_t, kTitleLength> title;
    if (!reader.read(start + kMessageOffset, title)) return missingField(reader, kAdvance);
    return foundBehindItsEnd(reader.find(), kHeader, "669", ".669", start, size, Title(title, false));
}

// The format as the signature table lists it.
namespace {

using namespace std::string_view_literals;

// Composer 669's "if" and UNIS 669's "JN", each confirmed by the header bytes held.
constexpr FormatRow kFormatRows[] = {
    {SearchPattern("if"sv).confirmedBy(composer669HeaderMayHold), judgedBy<recognize669>},
    {SearchPattern("JN"sv).confirmedBy(composer669HeaderMayHold), judgedBy<recognize669>},
};
constexpr FormatSwitch kFormatSwitches[] = {{"/669", "/669"}};

}  // namespace

constinit const FormatDescriptor kComposer669Format = describeFormat("669", kFormatRows, kFormatSwitches);

}  // namespace tunedrg
