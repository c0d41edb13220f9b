// MOD modules with the tags of other trackers.
//
// Module, from its first byte (start = find - 1080); words big-endian:
//      0   20  title                           shown in the report
//  42+30i   2  BE  length of sample i          in 2-byte units, i = 0 to 30
//  44+30i   1  finetune of sample i            0 to 15    (mod_plausibility.hpp)
//  45+30i   1  volume of sample i              0 to 64
//  46+30i   2  BE  repeat start of sample i    inside the sample
//    950    1  song length                     1 to 128
//    952  128  order table                     pattern numbers 0 to 127; all 128 entries
//                                              count
//   1080    4  tag                             the pattern: one of the tags below
//   1084    4  FA04, FA06, FA08 only: four more header bytes (00 40 00 00), not read
//   1084       pattern data (1088 behind an FAxx tag)
//              sample data                     2 × the sum of the length words
//
// Tags and their channels:
//   M!K! M&K! N.T. FEST               4      FLT4  4      FLT8  8 (pairs, see below)
//   CD61  6    CD81 OKTA OCTA  8      TDZ1 to TDZ3  1 to 3
//   17CH to 32CH  17 to 32            10CN to 32CN  10 to 32
//   FA04 FA06 FA08  4, 6, 8 (the header is four bytes longer)
// A chance tag in other data rarely has a header behind it that a tracker writes:
// the players' checks of the sample records, the song length and the order table
// must hold.
// FLT8 stores each 8-channel pattern as two 4-channel patterns of 1024 bytes, the
// first half under the even number the order table names and the second under the
// odd number behind it; players pair them, so the patterns stored are the pairs up to
// the one holding the largest entry.
#include "formats/trackers/mod_extended.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include "formats/core/byte_order.hpp"
#include "formats/trackers/mod_plausibility.hpp"
#include "platform/cp866.hpp"

namespace tunedrg {

namespace {

using mod::kLengthWordInRecord;
using mod::kOrderTableOffset;
using mod::kSampleRecordSize;
using mod::kSampleRecordsOffset;
using mod::kTagLength;
using mod::kTagOffset;
using mod::kTitleLength;
using mod::kTitleOffset;

constexpr std::int64_t kDigitalTrackerExtraHeader = 4;
constexpr std::int64_t kRejectAdvance = 1;

// The sample records, the song length, the restart byte and the order table: one read.
constexpr std::size_t kRecordsAndSong = mod::kTagOffset - mod::kSampleRecordsOffset;
static_assert(kRecordsAndSong == 930 + 130);
static_assert(kExtendedModMaxBytesRead ==
              kTagLength + static_cast<std::int64_t>(kTitleLength + kRecordsAndSong));

constexpr Cp866Text kHeader{"Найден MOD"};
constexpr Cp866Text kOneDigitLead{"Число каналов: "};
constexpr Cp866Text kTensOneLead{"Число каналов: 1"};
constexpr Cp866Text kTensTwoLead{"Число каналов: 2"};
constexpr Cp866Text kTensThreeLead{"Число каналов: 3"};

using enum ModPatternLayout;

// The search table lists these tags in this order; no two can match at one position.
constexpr std::array<ExtendedModTag, 55> kTags = {{
    {"M!K!", 4},
    {"M&K!", 4},
    {"N.T.", 4},
    {"FEST", 4},
    {"FLT4", 4},
    {"FLT8", 8, FourChannelPairs},
    {"CD61", 6},
    {"CD81", 8},
    {"OKTA", 8},
    {"OCTA", 8},
    {"TDZ1", 1},
    {"TDZ2", 2},
    {"TDZ3", 3},
    {"17CH", 17},
    {"18CH", 18},
    {"19CH", 19},
    {"20CH", 20},
    {"21CH", 21},
    {"22CH", 22},
    {"23CH", 23},
    {"24CH", 24},
    {"25CH", 25},
    {"26CH", 26},
    {"27CH", 27},
    {"28CH", 28},
    {"29CH", 29},
    {"30CH", 30},
    {"31CH", 31},
    {"32CH", 32},
    {"10CN", 10},
    {"11CN", 11},
    {"12CN", 12},
    {"13CN", 13},
    {"14CN", 14},
    {"15CN", 15},
    {"16CN", 16},
    {"17CN", 17},
    {"18CN", 18},
    {"19CN", 19},
    {"20CN", 20},
    {"21CN", 21},
    {"22CN", 22},
    {"23CN", 23},
    {"24CN", 24},
    {"25CN", 25},
    {"26CN", 26},
    {"27CN", 27},
    {"28CN", 28},
    {"29CN", 29},
    {"30CN", 30},
    {"31CN", 31},
    {"32CN", 32},
    {"FA04", 4, FourBytesLater},
    {"FA06", 6, FourBytesLater},
    {"FA08", 8, FourBytesLater},
}};

// The count as the report shows it: a one-digit count as its digit behind the lead,
// a two-digit count with its tens in the lead and its ones as the character. For
// every tag that holds digits these are the tag's own digits.
ChannelLine channelLineOf(int channels) {
    const auto ones = static_cast<std::uint8_t>('0' + channels % 10);
    switch (channels / 10) {
    case 0:
        return {kOneDigitLead, ones, channels};
    case 1:
        return {kTensOneLead, ones, channels};
    case 2:
        return {kTensTwoLead, ones, channels};
    default:
        return {kTensThreeLead, ones, channels};
    }
}

// The fields of the size, from the bytes of the sample records and the song: the 128
// order entries and the 31 length words.
ModSizeFields sizeFieldsOf(std::span<const std::uint8_t, kRecordsAndSong> header) {
    ModSizeFields fields;
    const auto orders = header.begin() + (kOrderTableOffset - kSampleRecordsOffset);
    std::copy(orders, orders + kModOrderCount, fields.orders.begin());
    for (std::size_t i = 0; i < kModSampleCount; ++i) {
        const std::size_t record = static_cast<std::size_t>(kSampleRecordSize) * i;
        fields.sampleLengthWords[i] =
            be16(header.data() + record + static_cast<std::size_t>(kLengthWordInRecord));
    }
    return fields;
}

}  // namespace

std::span<const ExtendedModTag> extendedModTags() { return kTags; }

std::optional<ExtendedModTag> extendedModTag(std::string_view tag) {
    const auto known =
        std::find_if(kTags.begin(), kTags.end(), [&](const ExtendedModTag& t) { return t.tag == tag; });
    if (known == kTags.end()) return std::nullopt;
    return *known;
}

std::int64_t extendedModSize(const ModSizeFields& fields, const ExtendedModTag& tag) {
    switch (tag.layout) {
    case Plain:
        return modSize(fields, tag.channels);
    case FourChannelPairs: {
        // Entry n names pair n / 2: the stored pairs are those of the halved table.
        ModSizeFields pairs = fields;
        for (std::uint8_t& order : pairs.orders) order = static_cast<std::uint8_t>(order / 2);
        return modSize(pairs, tag.channels);
    }
    case FourBytesLater:
        return modSize(fields, tag.channels) + kDigitalTrackerExtraHeader;
    }
    return 0;
}

Verdict recognizeExtendedMod(FieldReader& reader) {
    const std::int64_t find = reader.find();
    if (find < kTagOffset) return Verdict::rejected(kRejectAdvance);
    const std::int64_t start = find - kTagOffset;

    std::array<std::uint8_t, kTagLength> tagBytes;
    if (!reader.read(find, tagBytes)) return missingField(reader, kRejectAdvance);
    const auto tag = extendedModTag({reinterpret_cast<const char*>(tagBytes.data()), tagBytes.size()});
    if (!tag) return Verdict::rejected(kRejectAdvance);

    std::array<std::uint8_t, kTitleLength> title;
    if (!reader.read(start + kTitleOffset, title)) return missingField(reader, kRejectAdvance);
    // Judged where the window holds them (a file of tags asks for them every 4 bytes).
    std::array<std::uint8_t, kRecordsAndSong> copy;
    const std::uint8_t* held = reader.inPlace(start + kSampleRecordsOffset, kRecordsAndSong);
    if (held == nullptr) {
        if (!reader.read(start + kSampleRecordsOffset, copy)) return missingField(reader, kRejectAdvance);
        held = copy.data();
    }
    const std::span<const std::uint8_t, kRecordsAndSong> header(held, kRecordsAndSong);
    if (!modHeaderPlausible(header)) return Verdict::rejected(kRejectAdvance);

    const std::int64_t size = extendedModSize(sizeFieldsOf(header), *tag);
    if (!rangeFits(start, size, reader.fileSize())) return Verdict::rejected(kRejectAdvance);
    const Find found{.header = kHeader,
                     .channelLine = channelLineOf(tag->channels),
                     .title = Title(title, false),
                     .shortName = "mod",
                     .start = start,
                     .size = size,
                     .extension = ".mod",
                     .patch = std::nullopt};
    return Verdict::found(found, start + size - find);
}

// The format as the signature table lists it.
namespace {

using namespace std::string_view_literals;

// One row per tag, in the order of kTags.
template <std::size_t... k>
constexpr std::array<FormatRow, sizeof...(k)> rowsOfTags(std::index_sequence<k...>) {
    return {FormatRow(SearchPattern(kTags[k].tag), judgedBy<recognizeExtendedMod>)...};
}
constexpr auto kFormatRows = rowsOfTags(std::make_index_sequence<kTags.size()>());
constexpr FormatSwitch kFormatSwitches[] = {{"/MODX", "/modx"}};

}  // namespace

constinit const FormatDescriptor kExtendedModFormat = describeFormat("modx", kFormatRows, kFormatSwitches);

}  // namespace tunedrg
