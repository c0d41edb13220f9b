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
// S3M, from its first byte (start = find - 44); words little-endian:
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
//     31   1  flags                            bit 2: 16-bit samples, two bytes each
//     76   4  "SCRS"                           a record without it has no sample
#include "formats/scream_tracker.hpp"

#include <algorithm>

#include "extract/extraction.hpp"
#include "extract/report.hpp"
#include "formats/byte_order.hpp"
#include "formats/s3m_record_walk.hpp"
#include "run/run_state.hpp"
#include "run/texts.hpp"

namespace tunedrg {

namespace {

constexpr std::int64_t kParagraph = 16;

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

constexpr std::int64_t kS3mPatternOffset = 44;
constexpr std::size_t kS3mTitleLength = 28;
constexpr std::int64_t kS3mCountsOffset = 32;
constexpr std::int64_t kS3mOrderListOffset = 96;
constexpr std::size_t kS3mParagraphTopInRecord = 13;
constexpr std::size_t kS3mParagraphInRecord = 14;
constexpr std::size_t kS3mLengthInRecord = 16;
constexpr std::size_t kS3mFlagsInRecord = 31;
constexpr std::uint8_t kS3mSixteenBitFlag = 0x04;
constexpr std::size_t kS3mMarkerInRecord = 76;
constexpr std::string_view kS3mRecordMarker = "SCRS";
constexpr std::int64_t kS3mAdvance = 4;

static_assert(kS3mMarkerInRecord + kS3mRecordMarker.size() == kS3mRecordSize);
static_assert(kS3mTitleLength <= kS3mCountsOffset && kS3mCountsOffset + 6 <= kS3mPatternOffset);

constexpr Cp866Text kStmHeader{"Найден STM"};
constexpr Cp866Text kS3mHeader{"Найден S3M"};

void reportAndOffer(RunState& run, std::string_view header, std::span<const std::uint8_t> title,
                    bool titleOnOwnLine, std::int64_t start, std::int64_t size, std::string_view extension) {
    beginFindingReport(run.console, header);
    writeTitleLine(run.console, title, titleOnOwnLine);
    writeSizeAndOffset(run.console, size, start);
    offerExtraction(run, start, size, extension);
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

std::int64_t s3mSampleEnd(std::span<const std::uint8_t, kS3mRecordSize> record) {
    if (!std::equal(kS3mRecordMarker.begin(), kS3mRecordMarker.end(), record.begin() + kS3mMarkerInRecord)) {
        return 0;
    }
    // The length counts samples, and a 16-bit sample takes two bytes: counted as one
    // byte each, a module whose last sample is 16-bit would be copied without the
    // second half of that sample.
    // The paragraph has a third byte and the length a second word: without them, a
    // module whose sample data lies beyond its first MiB, or whose last sample is
    // longer than 65,535, would be copied short. In a module below both limits they
    // are 0.
    const std::int64_t bytesPerSample = (record[kS3mFlagsInRecord] & kS3mSixteenBitFlag) != 0 ? 2 : 1;
    const std::int64_t paragraph =
        std::int64_t{record[kS3mParagraphTopInRecord]} << 16 | le16(&record[kS3mParagraphInRecord]);
    return kParagraph * paragraph + bytesPerSample * std::int64_t{le32(&record[kS3mLengthInRecord])};
}

void recognizeStm(RunState& run) {
    ScanContext& scan = run.scan;
    const std::int64_t found = scan.position;
    std::uint8_t marker = 0;
    if (scan.readQuietAt(found + kStmMarkerAfterPattern, &marker, 1)) return;
    if (marker != kStmMarker) {
        scan.position += kStmNoMarkerAdvance;
        return;
    }
    if (found < kStmPatternOffset) {
        scan.position += kStmAdvance;
        return;
    }
    const std::int64_t start = found - kStmPatternOffset;
    std::uint8_t title[kStmTitleLength];
    if (scan.readQuietAt(start, title, sizeof title)) return;
    std::array<StmSample, kStmSampleCount> samples;
    for (std::size_t i = 0; i < kStmSampleCount; ++i) {
        const std::int64_t record =
            start + kStmSampleRecordsOffset + kStmSampleRecordSize * static_cast<std::int64_t>(i);
        std::uint8_t word[2];
        if (scan.readQuietAt(record + kStmLengthInRecord, word, sizeof word)) return;
        samples[i].length = le16(word);
        if (samples[i].length == 0) continue;
        if (scan.readQuietAt(record + kStmParagraphInRecord, word, sizeof word)) return;
        samples[i].paragraph = le16(word);
    }
    const std::int64_t size = stmSize(samples);
    if (rangeFits(start, size, scan.fileSize))
        reportAndOffer(run, kStmHeader, title, true, start, size, ".stm");
    scan.position += kStmAdvance;
}

void recognizeS3m(RunState& run) {
    ScanContext& scan = run.scan;
    const std::int64_t found = scan.position;
    if (found < kS3mPatternOffset) {
        scan.position += kS3mAdvance;
        return;
    }
    const std::int64_t start = found - kS3mPatternOffset;
    std::uint8_t title[kS3mTitleLength];
    if (scan.readQuietAt(start, title, sizeof title)) return;
    std::uint8_t orders[2];
    std::uint8_t instruments[2];
    std::uint8_t patterns[2];
    if (scan.readQuietAt(start + kS3mCountsOffset, orders, 2)) return;
    if (scan.readQuiet(instruments, 2)) return;
    if (scan.readQuiet(patterns, 2)) return;
    const auto recordCount = static_cast<std::int16_t>(le16(instruments));

    // The records follow one another; there is no seek between them.
    const auto runEnd = s3mLargestEndOfRecordRun(
        scan, start + kS3mOrderListOffset + s3mRecordsOffset(le16(orders), le16(instruments), le16(patterns)),
        recordCount);
    if (!runEnd) return;
    std::int64_t largestEnd = *runEnd;
    // The second look, through the instrument position table: modules saved with
    // default channel panning carry a 32-byte pan table behind the position tables, so
    // their records do not stand where the header's counts put them. An entry or a
    // record outside the file only means the find is no module: it rejects the find
    // instead of ending the scan.
    if (largestEnd == 0 && recordCount >= 1) {
        const auto listedEnd = s3mLargestEndByPositionTable(scan, start, le16(orders), recordCount);
        if (!listedEnd) {
            scan.position += kS3mAdvance;
            return;
        }
        largestEnd = *listedEnd;
    }
    if (rangeFits(start, largestEnd, scan.fileSize)) {
        reportAndOffer(run, kS3mHeader, title, false, start, largestEnd, ".s3m");
    }
    scan.position += kS3mAdvance;
}

}  // namespace tunedrg
