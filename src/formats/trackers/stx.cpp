// Scream Tracker Music Interface Kit modules (STX): laid out like an S3M, with
// paragraph pointers (× 16 bytes, from start) to everything behind the header; the
// size is the largest end of what they point to.
//
// Module, from its first byte; words little-endian:
//      0   20  song name                       shown in the report
//     20    8  "!Scream!" or "BMOD2STM"        the patterns ("Scream!" from 21)
//     28    2  size of the first pattern       64 to 2112, or 1Ah
//     30    2  0
//     32    2  paragraph of the pattern pointer table   a word for each pattern
//     34    2  paragraph of the sample pointer table    a word for each sample
//     36    2  paragraph of the channel table  32 bytes, then the orders, 5 bytes each
//     38    4  0
//     42    1  global volume                   0 to 64, or 58h
//     43    1  tempo                           not read
//     44    4  1
//     48    2  pattern count                   at most 64
//     50    2  sample count                    at most 96
//     52    2  order count                     at most 81h, or 101h
//     54    6  unknown                         not read
//     60    4  "SCRM"
// Sample header, 80 bytes (as an S3M's, without its "SCRS"):
//    +13    1  paragraph of the data, top byte
//    +14    2  paragraph of the data, low word
//    +16    4  length of the data in bytes     8-bit samples only
// Pattern (a pointer of 0: not stored): 64 packed rows, each ended by a zero byte; an
// entry is a channel byte (bit 5: note and sample follow, bit 6: volume, bit 7:
// effect and parameter). The converter's first version writes a length word in front
// of each pattern: then the word in front of the first pattern is the size at 28 (a
// size of 1Ah never marks it). A row of more than 32 entries is no row a tracker
// writes, which also bounds each walk.
#include "formats/trackers/stx.hpp"

#include <algorithm>
#include <optional>
#include <string_view>

#include "formats/core/byte_order.hpp"
#include "platform/cp866.hpp"

namespace tunedrg {

namespace {

constexpr std::int64_t kScreamTagFind = 21;
constexpr std::int64_t kBmodTagFind = 20;
constexpr std::size_t kTitleLength = 20;
constexpr std::size_t kTrackerNameOffset = 20;
constexpr std::string_view kScreamName = "!Scream!";
constexpr std::string_view kBmodName = "BMOD2STM";
constexpr std::size_t kPatternSizeOffset = 28;
constexpr std::size_t kZeroWordOffset = 30;
constexpr std::size_t kPatternTableOffset = 32;
constexpr std::size_t kSampleTableOffset = 34;
constexpr std::size_t kChannelTableOffset = 36;
constexpr std::size_t kZeroDoubleWordOffset = 38;
constexpr std::size_t kGlobalVolumeOffset = 42;
constexpr std::size_t kOneOffset = 44;
constexpr std::size_t kPatternCountOffset = 48;
constexpr std::size_t kSampleCountOffset = 50;
constexpr std::size_t kOrderCountOffset = 52;
constexpr std::size_t kMagicOffset = 60;
constexpr std::string_view kMagic = "SCRM";
constexpr std::int64_t kHeaderSize = 64;
constexpr std::uint16_t kLeastPatternSize = 64;
constexpr std::uint16_t kMostPatternSize = 0x840;
constexpr std::uint16_t kOddPatternSize = 0x1A;
constexpr std::uint8_t kMostGlobalVolume = 64;
constexpr std::uint8_t kOddGlobalVolume = 0x58;
constexpr std::uint16_t kMostOrders = 0x81;
constexpr std::uint16_t kOddOrders = 0x101;
constexpr std::int64_t kParagraph = 16;
constexpr std::int64_t kChannelTableSize = 32;
constexpr std::int64_t kOrderSize = 5;
constexpr std::int64_t kSampleHeaderSize = 80;
constexpr std::int64_t kDataFieldsInSampleHeader = 13;
constexpr std::int64_t kPatternLengthWord = 2;
constexpr int kRows = 64;
constexpr int kMostEntriesPerRow = 32;
constexpr int kRowChain = 0;  // the one kind of chain in the memory
// A walk is 64 rows, which headers enter at offsets of their own: a sample every 4th
// row keeps the steps of a walk that joins known rows to a few on either side of one
// (every 16th: about twice the steps, and the rows are cheap to sample).
constexpr std::int64_t kRowSampleEvery = 4;
constexpr std::int64_t kAdvance = 1;

static_assert(kTitleLength == kTrackerNameOffset &&
              kTrackerNameOffset + kScreamName.size() == kPatternSizeOffset);
static_assert(kScreamTagFind == kBmodTagFind + 1);
static_assert(kMagicOffset + kMagic.size() == static_cast<std::size_t>(kHeaderSize));
static_assert(kStxMostRowBytes == kMostEntriesPerRow * 6 + 1);

constexpr Cp866Text kHeader{"Найден STX"};

using Header = std::array<std::uint8_t, kHeaderSize>;

std::string_view textAt(const Header& header, std::size_t offset, std::size_t length) {
    return {reinterpret_cast<const char*>(header.data() + offset), length};
}

bool headerInRange(const Header& h) {
    const std::string_view tracker = textAt(h, kTrackerNameOffset, kScreamName.size());
    if ((tracker != kScreamName && tracker != kBmodName) || textAt(h, kMagicOffset, kMagic.size()) != kMagic)
        return false;
    const std::uint16_t patternSize = le16(&h[kPatternSizeOffset]);
    if ((patternSize < kLeastPatternSize && patternSize != kOddPatternSize) || patternSize > kMostPatternSize)
        return false;
    if (le16(&h[kZeroWordOffset]) != 0 || le32(&h[kZeroDoubleWordOffset]) != 0 || le32(&h[kOneOffset]) != 1)
        return false;
    if (h[kGlobalVolumeOffset] > kMostGlobalVolume && h[kGlobalVolumeOffset] != kOddGlobalVolume)
        return false;
    const std::uint16_t orders = le16(&h[kOrderCountOffset]);
    return le16(&h[kPatternCountOffset]) <= kStxMostPatterns &&
           le16(&h[kSampleCountOffset]) <= kStxMostSamples && (orders <= kMostOrders || orders == kOddOrders);
}

std::int64_t entryPayload(std::uint8_t what) {
    return (what & 0x20 ? 2 : 0) + (what & 0x40 ? 1 : 0) + (what & 0x80 ? 2 : 0);
}

// Reads the row at offset to its end (nothing after an input error).
std::optional<StxMemory::Row> readRow(FieldReader& reader, std::int64_t offset) {
    using Row = StxMemory::Row;
    const std::int64_t count = std::min(kStxMostRowBytes, reader.fileSize() - offset);
    if (count <= 0) return Row{Row::Kind::RunsPastEnd, 0};
    std::array<std::uint8_t, kStxMostRowBytes> buffer;
    const auto wanted = static_cast<std::size_t>(count);
    const std::uint8_t* bytes = reader.resident(offset, wanted);
    if (bytes == nullptr) {
        if (reader.peek(offset, buffer.data(), wanted) != wanted) return std::nullopt;
        bytes = buffer.data();
    }
    std::size_t at = 0;
    for (int entries = 0;; ++entries) {
        if (at >= wanted) return Row{Row::Kind::RunsPastEnd, 0};
        const std::uint8_t what = bytes[at++];
        if (what == 0) return Row{Row::Kind::Ended, offset + static_cast<std::int64_t>(at)};
        if (entries == kMostEntriesPerRow) return Row{Row::Kind::TooLong, 0};
        at += static_cast<std::size_t>(entryPayload(what));
    }
}

// Where the pattern whose rows start at offset ends, 0 where its rows are no pattern
// or run past the end of the file; nothing after an input error. The rows are a
// chain (each starts where the one before ends), walked 64 steps through the memory.
std::optional<std::int64_t> patternEnd(FieldReader& reader, StxMemory& memory, std::int64_t offset) {
    using Step = CountedStep;
    const std::uint64_t generation = reader.generation();
    const Step walked = memory.rowChain.walk(
        kRowChain, offset, kRows,
        [&](std::int64_t at) -> Step {
            const StxMemory::Row* known = memory.knownRow(generation, at);
            std::optional<StxMemory::Row> read;
            if (known == nullptr) {
                ++memory.rowsRead;
                read = readRow(reader, at);
                if (!read) return {Step::Kind::InputError, 0};
                memory.rememberRow(generation, at, *read);
                known = &*read;
            }
            if (known->kind != StxMemory::Row::Kind::Ended) return {Step::Kind::Broken, 0};
            return {Step::Kind::Next, known->end};
        },
        kRowSampleEvery);
    if (walked.kind == Step::Kind::InputError) return std::nullopt;
    return walked.kind == Step::Kind::Next ? walked.next : 0;
}

Verdict recognizeStx(FieldReader& reader, StxMemory& memory, std::int64_t start) {
    if (start < 0) return Verdict::rejected(kAdvance);
    Header header;
    if (!reader.read(start, header)) return missingField(reader, kAdvance);
    if (!headerInRange(header)) return Verdict::rejected(kAdvance);
    const int patterns = le16(&header[kPatternCountOffset]);
    const int samples = le16(&header[kSampleCountOffset]);
    const std::int64_t patternTable = kParagraph * le16(&header[kPatternTableOffset]);
    const std::int64_t sampleTable = kParagraph * le16(&header[kSampleTableOffset]);
    const std::int64_t channelTable = kParagraph * le16(&header[kChannelTableOffset]);
    std::int64_t end =
        std::max({kHeaderSize, patternTable + 2 * patterns, sampleTable + 2 * samples,
                  channelTable + kChannelTableSize + kOrderSize * le16(&header[kOrderCountOffset])});

    std::array<std::uint8_t, 2 * kStxMostSamples> samplePointers;
    if (!reader.read(start + sampleTable,
                     std::span(samplePointers).first(2 * static_cast<std::size_t>(samples))))
        return missingField(reader, kAdvance);
    for (int i = 0; i < samples; ++i) {
        const std::int64_t sampleHeader = kParagraph * le16(&samplePointers[2 * static_cast<std::size_t>(i)]);
        end = std::max(end, sampleHeader + kSampleHeaderSize);
        std::array<std::uint8_t, 7> data;
        if (!reader.read(start + sampleHeader + kDataFieldsInSampleHeader, data))
            return missingField(reader, kAdvance);
        const std::int64_t dataAt = kParagraph * (std::int64_t{data[0]} << 16 | le16(&data[1]));
        const std::uint32_t length = le32(&data[3]);
        if (length > 0) end = std::max(end, dataAt + length);
    }

    // Behind the tables and samples the patterns can only make the module longer: a
    // find whose module would already run past the end of the file walks none.
    if (!rangeFits(start, end, reader.fileSize())) return Verdict::rejected(kAdvance);

    // Every walk of this find and of the later ones starts behind this start.
    memory.rowChain.beginFind(reader.generation(), start);
    std::array<std::uint8_t, 2 * kStxMostPatterns> patternPointers;
    if (!reader.read(start + patternTable,
                     std::span(patternPointers).first(2 * static_cast<std::size_t>(patterns))))
        return missingField(reader, kAdvance);
    std::int64_t lengthWords = -1;  // 0 or 2 bytes in front of each pattern's rows, once known
    for (int i = 0; i < patterns; ++i) {
        const std::int64_t pattern = kParagraph * le16(&patternPointers[2 * static_cast<std::size_t>(i)]);
        if (pattern == 0) continue;
        if (lengthWords < 0) {
            const auto firstWord = reader.le16(start + pattern);
            if (!firstWord) return missingField(reader, kAdvance);
            const std::uint16_t firstSize = le16(&header[kPatternSizeOffset]);
            lengthWords = *firstWord == firstSize && firstSize != kOddPatternSize ? kPatternLengthWord : 0;
        }
        const auto patternEnds = patternEnd(reader, memory, start + pattern + lengthWords);
        if (!patternEnds) return Verdict::endsScan();
        if (*patternEnds == 0) return Verdict::rejected(kAdvance);
        end = std::max(end, *patternEnds - start);
    }

    const std::int64_t size = end;
    if (!rangeFits(start, size, reader.fileSize())) return Verdict::rejected(kAdvance);
    return foundBehindItsEnd(reader.find(), kHeader, "stx", ".stx", start, size,
                             Title(std::span(header).first(kTitleLength), false));
}

}  // namespace

std::int64_t stxPatternLength(std::span<const std::uint8_t> bytes) {
    std::size_t at = 0;
    for (int row = 0; row < kRows; ++row) {
        for (int entries = 0;; ++entries) {
            if (at >= bytes.size()) return kStxBytesEnd;
            const std::uint8_t what = bytes[at++];
            if (what == 0) break;
            if (entries == kMostEntriesPerRow) return kStxRowTooLong;
            at += static_cast<std::size_t>(entryPayload(what));
        }
    }
    return static_cast<std::int64_t>(at);
}

const StxMemory::Row* StxMemory::knownRow(std::uint64_t generation, std::int64_t offset) const {
    const Entry& entry = rows_[static_cast<std::size_t>(offset) % kRowEntries];
    return entry.generation == generation && entry.offset == offset ? &entry.row : nullptr;
}

void StxMemory::rememberRow(std::uint64_t generation, std::int64_t offset, Row row) {
    rows_[static_cast<std::size_t>(offset) % kRowEntries] = {generation, offset, row};
}

Verdict recognizeStxByScreamTag(FieldReader& reader, StxMemory& memory) {
    return recognizeStx(reader, memory, reader.find() - kScreamTagFind);
}

Verdict recognizeStxByBmodTag(FieldReader& reader, StxMemory& memory) {
    return recognizeStx(reader, memory, reader.find() - kBmodTagFind);
}

// The format as the signature table lists it. The table's STM slot holds "!Scream!"
// at 20: the STX's own pattern starts a byte behind it, where that slot's advance over
// a header without the STM marker leads.
namespace {

using namespace std::string_view_literals;

constexpr FormatRow kFormatRows[] = {{"Scream!"sv, judgedBy<recognizeStxByScreamTag>},
                                     {"BMOD2STM"sv, judgedBy<recognizeStxByBmodTag>}};
constexpr FormatSwitch kFormatSwitches[] = {{"/STX", "/stx"}};

}  // namespace

constinit const FormatDescriptor kStxFormat = describeFormat<StxMemory>("stx", kFormatRows, kFormatSwitches);

}  // namespace tunedrg
