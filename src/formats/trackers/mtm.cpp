// MultiTracker modules (MTM), which start with their pattern.
//
// Module, from its first byte (the find); words little-endian, all unsigned:
//      0   3  "MTM"                            the pattern
//      3   1  version                          below 20h (/STRICT)
//      4  20  title                            written on the label's line
//     24   2  track count                      192 bytes per track
//     26   1  last pattern number              64 bytes per pattern 0 to it
//     27   1  last order number                read, takes no part; at most 127 (/STRICT)
//     28   2  comment length in bytes
//     30   1  sample count                     37-byte records behind the header
//     31   1  attributes                       not read
//     32   1  beats per track                  at most 64 (/STRICT)
//     33   1  channels played                  1 to 32 (/STRICT)
//     34  32  pan positions                    not read
//     66      sample records, 37 bytes each:
//  +22    4  length of the sample in bytes    the only field read
//             then the 128-byte order table, the tracks, the pattern table, the comment
//             and the sample data, in that order
#include "formats/trackers/mtm.hpp"

#include <array>

#include "formats/core/byte_order.hpp"
#include "platform/cp866.hpp"

namespace tunedrg {

namespace {

constexpr std::size_t kVersionOffset = 3;
constexpr std::int64_t kTitleOffset = 4;
constexpr std::size_t kTitleLength = 20;
constexpr std::int64_t kTracksOffset = 24;
constexpr std::int64_t kLastPatternOffset = 26;
constexpr std::int64_t kLastOrderOffset = 27;
constexpr std::int64_t kCommentLengthOffset = 28;
constexpr std::int64_t kSampleCountOffset = 30;
constexpr std::size_t kBeatsPerTrackOffset = 32;
constexpr std::size_t kChannelsOffset = 33;
constexpr std::int64_t kHeaderSize = 66;
constexpr std::int64_t kSampleRecordSize = 37;
constexpr std::int64_t kLengthInRecord = 22;
constexpr std::int64_t kOrderTableSize = 128;
constexpr std::int64_t kTrackSize = 192;        // 64 rows of 3 bytes
constexpr std::int64_t kPatternEntrySize = 64;  // 32 track numbers of 2 bytes
constexpr std::int64_t kMtmAdvance = 3;

// Sample record: name 22, length 4, loop start 4, loop end 4, finetune, volume, attributes.
static_assert(22 + 4 + 4 + 4 + 1 + 1 + 1 == kSampleRecordSize);
// Header: "MTM", version, title, tracks, last pattern, last order, comment length,
// sample count, attributes, beats per track, tracks played, 32 pan positions.
static_assert(3 + 1 + 20 + 2 + 1 + 1 + 2 + 1 + 1 + 1 + 1 + 32 == kHeaderSize);
static_assert(kTitleOffset + static_cast<std::int64_t>(kTitleLength) == kTracksOffset);
static_assert(kTracksOffset + 2 == kLastPatternOffset && kLastOrderOffset + 1 == kCommentLengthOffset &&
              kCommentLengthOffset + 2 == kSampleCountOffset);

constexpr Cp866Text kMtmHeader{"Найден MTM"};

}  // namespace

std::int64_t mtmSizeBeforeSamples(const MtmHeaderCounts& counts) {
    return kHeaderSize + kSampleRecordSize * counts.samples + kOrderTableSize + kTrackSize * counts.tracks +
           kPatternEntrySize * (counts.lastPattern + 1) + counts.commentLength;
}

bool mtmHeaderPlausible(std::span<const std::uint8_t, 66> header) {
    constexpr std::uint8_t kFirstUnknownVersion = 0x20;
    constexpr std::uint8_t kMostOrders = 127;
    constexpr std::uint8_t kMostBeats = 64;
    constexpr std::uint8_t kMostChannels = 32;
    const std::uint8_t channels = header[kChannelsOffset];
    return header[kVersionOffset] < kFirstUnknownVersion &&
           header[static_cast<std::size_t>(kLastOrderOffset)] <= kMostOrders &&
           header[kBeatsPerTrackOffset] <= kMostBeats && channels >= 1 && channels <= kMostChannels;
}

Verdict recognizeMtm(FieldReader& reader, const FormatChoice& choice) {
    const std::int64_t start = reader.find();
    std::array<std::uint8_t, kTitleLength> title;
    if (!reader.read(start + kTitleOffset, title)) return missingField(reader, kMtmAdvance);
    const auto tracks = reader.le16(start + kTracksOffset);
    const auto lastPattern = reader.u8(start + kLastPatternOffset);
    const auto lastOrder = reader.u8(start + kLastOrderOffset);  // read, takes no part
    const auto commentLength = reader.le16(start + kCommentLengthOffset);
    const auto samples = reader.u8(start + kSampleCountOffset);
    if (!tracks || !lastPattern || !lastOrder || !commentLength || !samples)
        return missingField(reader, kMtmAdvance);
    const MtmHeaderCounts counts{
        .tracks = *tracks, .lastPattern = *lastPattern, .commentLength = *commentLength, .samples = *samples};

    // Each length may be FFFFFFFFh; the 64-bit sum of at most 255 of them cannot wrap.
    std::int64_t size = mtmSizeBeforeSamples(counts);
    for (std::int64_t i = 0; i < counts.samples; ++i) {
        const auto length = reader.le32(start + kHeaderSize + kSampleRecordSize * i + kLengthInRecord);
        if (!length) return missingField(reader, kMtmAdvance);
        size += *length;
    }
    if (!rangeFits(start, size, reader.fileSize())) return Verdict::rejected(kMtmAdvance);
    if (choice.strict) {
        std::array<std::uint8_t, static_cast<std::size_t>(kHeaderSize)> header;
        if (!reader.read(start, header)) return missingField(reader, kMtmAdvance);
        if (!mtmHeaderPlausible(header)) return Verdict::rejected(kStrictRejectAdvance);
    }
    return Verdict::found(Find{.header = kMtmHeader,
                               .title = Title(title, false),
                               .shortName = "mtm",
                               .start = start,
                               .size = size,
                               .extension = ".mtm"},
                          kMtmAdvance);
}

// The format as the signature table lists it.
namespace {

using namespace std::string_view_literals;

constexpr FormatRow kFormatRows[] = {{"MTM"sv, judgedBy<recognizeMtm>}};
constexpr FormatSwitch kFormatSwitches[] = {{"/MTM", "/mtm"}};

}  // namespace

constinit const FormatDescriptor kMtmFormat = describeFormat("mtm", kFormatRows, kFormatSwitches);

}  // namespace tunedrg
