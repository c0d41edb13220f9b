// MultiTracker modules (MTM), which start with their pattern.
//
// Module, from its first byte (the find); words little-endian, all unsigned:
//      0   3  "MTM"                            the pattern
//      3   1  version                          not read
//      4  20  title                            written on the label's line
//     24   2  track count                      192 bytes per track
//     26   1  last pattern number              64 bytes per pattern 0 to it
//     27   1  last order number                read, takes no part
//     28   2  comment length in bytes
//     30   1  sample count                     37-byte records behind the header
//     31  35  rest of the header               not read
//     66      sample records, 37 bytes each:
//  +22    4  length of the sample in bytes    the only field read
//             then the 128-byte order table, the tracks, the pattern table, the comment
//             and the sample data, in that order
#include "formats/mtm.hpp"

#include "extract/extraction.hpp"
#include "extract/report.hpp"
#include "formats/byte_order.hpp"
#include "run/run_state.hpp"
#include "run/texts.hpp"

namespace tunedrg {

namespace {

constexpr std::int64_t kTitleOffset = 4;
constexpr std::size_t kTitleLength = 20;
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
static_assert(kTitleOffset + static_cast<std::int64_t>(kTitleLength) == 24);

constexpr Cp866Text kMtmHeader{"Найден MTM"};

}  // namespace

std::int64_t mtmSizeBeforeSamples(const MtmHeaderCounts& counts) {
    return kHeaderSize + kSampleRecordSize * counts.samples + kOrderTableSize + kTrackSize * counts.tracks +
           kPatternEntrySize * (counts.lastPattern + 1) + counts.commentLength;
}

void recognizeMtm(RunState& run) {
    ScanContext& scan = run.scan;
    const std::int64_t start = scan.position;
    std::uint8_t title[kTitleLength];
    std::uint8_t word[2];
    std::uint8_t lastOrder = 0;
    MtmHeaderCounts counts;
    scan.seekSource(start + kTitleOffset);
    if (scan.readQuiet(title, sizeof title)) return;
    if (scan.readQuiet(word, sizeof word)) return;
    counts.tracks = le16(word);
    if (scan.readQuiet(&counts.lastPattern, 1)) return;
    if (scan.readQuiet(&lastOrder, 1)) return;
    if (scan.readQuiet(word, sizeof word)) return;
    counts.commentLength = le16(word);
    if (scan.readQuiet(&counts.samples, 1)) return;

    // Each length may be FFFFFFFFh; the 64-bit sum of at most 255 of them cannot wrap.
    std::int64_t size = mtmSizeBeforeSamples(counts);
    for (std::int64_t i = 0; i < counts.samples; ++i) {
        std::uint8_t length[4];
        scan.seekSource(start + kHeaderSize + kSampleRecordSize * i + kLengthInRecord);
        if (scan.readQuiet(length, sizeof length)) return;
        size += le32(length);
    }
    if (rangeFits(start, size, scan.fileSize)) {
        beginFindingReport(run.console, kMtmHeader);
        writeTitleLine(run.console, title, false);
        writeSizeAndOffset(run.console, size, start);
        offerExtraction(run, start, size, ".mtm");
    }
    scan.position += kMtmAdvance;
}

}  // namespace tunedrg
