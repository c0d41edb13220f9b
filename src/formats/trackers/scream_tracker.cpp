// Scream Tracker modules: STM (version 2) and S3M (version 3). Both are sized by where
// their sample data ends; pattern data and order lists are never examined.
//
// STM, from its first byte (start = find - 20); words little-endian:
//      0  20  title                            written on a line of its own
//     20   8  "!Scream!"                       the pattern
//     28   1  1Ah                              read before anything else
//  48+32i 32  sample record i, i = 0 to 30
//  62+32i  2  paragraph of sample i's data     read only when its length is not 0
//  64+32i  2  length of sample i in bytes
//
// S3M: see formats/trackers/s3m_layout.hpp, which the record walks share. The records are
// taken right behind the order list and position tables (the first look) or, when
// none there holds a sample, where the instrument position table points (the second
// look, for headers that list at most 255 instruments).
#include "formats/trackers/scream_tracker.hpp"

#include <algorithm>
#include <optional>

#include "formats/core/byte_order.hpp"
#include "formats/trackers/s3m_record_walk.hpp"
#include "platform/cp866.hpp"

namespace tunedrg {

namespace {

constexpr std::int64_t kParagraph = s3m::kParagraph;

constexpr std::int64_t kStmPatternOffset = 20;
constexpr std::int64_t kStmMarkerAfterPattern = 8;  // the byte right behind "!Scream!"
constexpr std::uint8_t kStmMarker = 0x1A;
constexpr std::size_t kStmTitleLength = 20;
constexpr std::int64_t kStmSampleRecordsOffset = 48;
constexpr std::int64_t kStmSampleRecordSize = 32;
constexpr std::int64_t kStmParagraphInRecord = 14;
constexpr std::int64_t kStmLengthInRecord = 16;
constexpr std::int64_t kStmNoMarkerAdvance = 1;
constexpr std::int64_t kStmAdvance = 4;

static_assert(kStmPatternOffset + kStmMarkerAfterPattern == 28);
static_assert(kStmSampleRecordsOffset + kStmParagraphInRecord == 62 &&
              kStmSampleRecordsOffset + kStmLengthInRecord == 64);

constexpr std::int64_t kS3mAdvance = 4;

constexpr Cp866Text kStmHeader{"Найден STM"};
constexpr Cp866Text kS3mHeader{"Найден S3M"};

Find moduleFind(std::string_view header, std::span<const std::uint8_t> title, bool titleOnOwnLine,
                std::string_view name, std::int64_t start, std::int64_t size) {
    return Find{.header = header,
                .title = Title(title, titleOnOwnLine),
                .shortName = name,
                .start = start,
                .size = size,
                .extension = name == "stm" ? ".stm" : ".s3m"};
}

}  // namespace

std::int64_t stmSize(std::span<const StmSample, kStmSampleCount> samples) {
    StmSample chosen;
    for (const StmSample& sample : samples) {
        if (sample.length != 0 && sample.paragraph > chosen.paragraph) chosen = sample;
    }
    return kParagraph * chosen.paragraph + chosen.length;
}

std::int64_t s3mRecordsOffset(std::uint16_t orders, std::uint16_t instruments, std::uint16_t patterns) {
    const std::int64_t sum = (orders + 2 * instruments + 2 * patterns) % 65536;
    if (sum == 0) return 65536;
    return (sum + kParagraph - 1) / kParagraph * kParagraph;
}

bool stmHeaderPlausible(std::span<const std::uint8_t, 48> header) {
    constexpr std::uint8_t kModuleType = 2;
    constexpr std::uint8_t kMostPatterns = 64;
    constexpr std::uint8_t kMostVolume = 64;
    constexpr std::uint8_t kConverterVolume = 0x58;
    const std::uint8_t volume = header[34];
    return header[29] == kModuleType && header[30] == 2 && header[33] <= kMostPatterns &&
           (volume <= kMostVolume || volume == kConverterVolume);
}

bool s3mHeaderPlausible(std::span<const std::uint8_t, 48> header) {
    constexpr std::uint8_t kModuleType = 0x10;
    const int tracker = le16(&header[40]) >> 12;
    const std::uint16_t formatVersion = le16(&header[42]);
    return header[29] == kModuleType && tracker >= 1 && tracker <= 7 &&
           (formatVersion == 1 || formatVersion == 2);
}

namespace {

// /STRICT: the 48 header bytes from start, judged; nothing when the read fails.
std::optional<bool> headerPlausible(FieldReader& reader, std::int64_t start,
                                    bool (*plausible)(std::span<const std::uint8_t, 48>)) {
    std::array<std::uint8_t, 48> header;
    if (!reader.read(start, header)) return std::nullopt;
    return plausible(header);
}

}  // namespace

Verdict recognizeStm(FieldReader& reader, const FormatChoice& choice) {
    const std::int64_t found = reader.find();
    const auto marker = reader.u8(found + kStmMarkerAfterPattern);
    if (!marker) return missingField(reader, kStmNoMarkerAdvance);
    if (*marker != kStmMarker) return Verdict::rejected(kStmNoMarkerAdvance);
    // Behind the marker, a find the table's rules reject moves the scan on by their 4
    // bytes; with /STRICT by one, so that an STX's own pattern one byte behind is seen.
    const std::int64_t advance = choice.strict ? kStrictRejectAdvance : kStmAdvance;
    if (found < kStmPatternOffset) return Verdict::rejected(advance);
    const std::int64_t start = found - kStmPatternOffset;
    std::array<std::uint8_t, kStmTitleLength> title;
    if (!reader.read(start, title)) return missingField(reader, advance);
    std::array<StmSample, kStmSampleCount> samples;
    for (std::size_t i = 0; i < kStmSampleCount; ++i) {
        const std::int64_t record =
            start + kStmSampleRecordsOffset + kStmSampleRecordSize * static_cast<std::int64_t>(i);
        const auto length = reader.le16(record + kStmLengthInRecord);
        if (!length) return missingField(reader, advance);
        samples[i].length = *length;
        if (samples[i].length == 0) continue;
        const auto paragraph = reader.le16(record + kStmParagraphInRecord);
        if (!paragraph) return missingField(reader, advance);
        samples[i].paragraph = *paragraph;
    }
    const std::int64_t size = stmSize(samples);
    if (!rangeFits(start, size, reader.fileSize())) return Verdict::rejected(advance);
    if (choice.strict) {
        const std::optional<bool> plausible = headerPlausible(reader, start, stmHeaderPlausible);
        if (!plausible) return missingField(reader, advance);
        if (!*plausible) return Verdict::rejected(kStrictRejectAdvance);
    }
    return Verdict::found(moduleFind(kStmHeader, title, true, "stm", start, size), kStmAdvance);
}

Verdict recognizeS3m(FieldReader& reader, S3mWalkMemory& walks, const FormatChoice& choice) {
    const std::int64_t found = reader.find();
    if (found < s3m::kPatternOffset) return Verdict::rejected(kS3mAdvance);
    const std::int64_t start = found - s3m::kPatternOffset;
    std::array<std::uint8_t, 6> counts;
    if (!reader.read(start + s3m::kCountsOffset, counts)) return missingField(reader, kS3mAdvance);
    const std::uint16_t orders = le16(&counts[0]);
    const std::uint16_t instruments = le16(&counts[2]);
    const std::uint16_t patterns = le16(&counts[4]);
    const auto recordCount = static_cast<std::int16_t>(instruments);

    const auto runEnd = s3mLargestEndOfRecordRun(
        reader, walks, start + s3m::kOrderListOffset + s3mRecordsOffset(orders, instruments, patterns),
        recordCount);
    if (!runEnd) return missingField(reader, kS3mAdvance);
    std::int64_t largestEnd = *runEnd;
    // The second look, through the instrument position table: modules saved with
    // default channel panning carry a 32-byte pan table behind the position tables, so
    // their records do not stand where the header's counts put them. An entry or a
    // record outside the file only means the find is no module: it rejects the find
    // instead of ending the scan. A header that lists more instruments than any
    // tracker writes keeps the first look's result: its table is not walked.
    if (largestEnd == 0 && recordCount >= 1 && recordCount <= s3m::kMostListedInstruments) {
        const auto listedEnd = s3mLargestEndByPositionTable(reader, walks, start, orders, recordCount);
        if (!listedEnd) return Verdict::rejected(kS3mAdvance);
        largestEnd = *listedEnd;
    }
    if (!rangeFits(start, largestEnd, reader.fileSize())) return Verdict::rejected(kS3mAdvance);
    if (choice.strict) {
        const std::optional<bool> plausible = headerPlausible(reader, start, s3mHeaderPlausible);
        if (!plausible) return missingField(reader, kS3mAdvance);
        if (!*plausible) return Verdict::rejected(kStrictRejectAdvance);
    }
    // The title is read last: most finds of a file full of "SCRM" never need it.
    std::array<std::uint8_t, s3m::kTitleLength> title;
    if (!reader.read(start, title)) return missingField(reader, kS3mAdvance);
    return Verdict::found(moduleFind(kS3mHeader, title, false, "s3m", start, largestEnd), kS3mAdvance);
}

// The format as the signature table lists it.
namespace {

using namespace std::string_view_literals;

constexpr FormatRow kStmRows[] = {{"!Scream!"sv, judgedBy<recognizeStm>}};
constexpr FormatSwitch kStmSwitches[] = {{"/STM", "/stm"}};
constexpr FormatRow kS3mRows[] = {{"SCRM"sv, judgedBy<recognizeS3m>}};
constexpr FormatSwitch kS3mSwitches[] = {{"/S3M", "/s3m"}};

}  // namespace

constinit const FormatDescriptor kStmFormat = describeFormat("stm", kStmRows, kStmSwitches);
constinit const FormatDescriptor kS3mFormat = describeFormat<S3mWalkMemory>("s3m", kS3mRows, kS3mSwitches);

}  // namespace tunedrg
