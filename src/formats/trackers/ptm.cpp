// PolyTracker modules (PTM): the size is the largest end of what the header points to.
//
// Module, from its first byte (start = find - 44); words little-endian:
//      0   28  title                           shown in the report
//     28    1  1Ah
//     29    3  version, reserved               not read
//     32    2  order count                     1 to 256
//     34    2  sample count                    1 to 255
//     36    2  pattern count                   1 to 128
//     38    2  channel count                   1 to 32
//     40    4  flags, reserved                 not read
//     44    4  "PTMF"                          the pattern
//     48   48  reserved, channel pans          not read
//     96  256  order list                      not read
//    352  256  pattern offsets, 128 words      in 16-byte paragraphs from start; 0: none
//    608       sample records, 80 bytes each:
//    +0    1  type                            low two bits 1: PCM data in the file
//    +1   17  file name, volume, C4 speed, segment   not read
//   +18    4  offset of the data              from start
//   +22    4  length of the data in bytes     also for 16-bit samples
//   +26   54  loop, GUS data, name, "PTMS"    not read
//
// A pattern is 64 packed rows: entries of a channel byte (bit 5: note and sample
// follow, bit 6: effect and parameter, bit 7: volume), each row ended by a zero byte.
// Its length is known only by walking it; a row with more than 32 entries is no row
// any tracker writes, which also bounds each walk.
#include "formats/trackers/ptm.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <span>

#include "formats/core/byte_order.hpp"
#include "platform/cp866.hpp"

namespace tunedrg {

namespace {

constexpr std::int64_t kPatternOffset = 44;
constexpr std::size_t kTitleLength = 28;
constexpr std::int64_t kEofMarkerOffset = 28;
constexpr std::uint8_t kEofMarker = 0x1A;
constexpr std::int64_t kCountsOffset = 32;
constexpr std::int64_t kPatternOffsetsOffset = 352;
constexpr std::int64_t kHeaderSize = 608;
constexpr std::int64_t kSampleRecordSize = 80;
constexpr std::int64_t kTypeInRecord = 0;
constexpr std::int64_t kDataOffsetInRecord = 18;
constexpr std::int64_t kLengthInRecord = 22;
constexpr std::uint8_t kTypeMask = 0x03;
constexpr std::uint8_t kTypePcm = 0x01;
constexpr std::int64_t kParagraph = 16;
constexpr int kRows = 64;
constexpr int kMaxEntriesPerRow = 32;
constexpr int kMaxChannels = 32;
constexpr int kMaxOrders = 256;
constexpr std::int64_t kAdvance = 1;

static_assert(kPatternOffsetsOffset + 2 * kPtmMaxPatterns == kHeaderSize);
static_assert(1 + 12 + 1 + 2 + 2 + 4 + 4 + 4 + 4 + 14 + 28 + 4 == kSampleRecordSize);
static_assert(kPtmMaxBytesRead == kHeaderSize + 9 * kPtmMaxSamples + kPtmMaxPatterns * kPtmMaxPatternBytes);

constexpr Cp866Text kHeader{"Найден PTM"};

struct Counts {
    int orders, samples, patterns, channels;
};

bool countsInRange(const Counts& c) {
    return c.orders >= 1 && c.orders <= kMaxOrders && c.samples >= 1 && c.samples <= kPtmMaxSamples &&
           c.patterns >= 1 && c.patterns <= kPtmMaxPatterns && c.channels >= 1 && c.channels <= kMaxChannels;
}

}  // namespace

std::int64_t ptmPatternLength(std::span<const std::uint8_t> bytes) {
    std::size_t at = 0;
    for (int row = 0; row < kRows; ++row) {
        for (int entries = 0;; ++entries) {
            if (at >= bytes.size()) return kPtmBytesEnd;
            const std::uint8_t what = bytes[at++];
            if (what == 0) break;
            if (entries == kMaxEntriesPerRow) return kPtmRowTooLong;
            at += (what & 0x20 ? 2 : 0) + (what & 0x40 ? 2 : 0) + (what & 0x80 ? 1 : 0);
        }
    }
    return at <= bytes.size() ? static_cast<std::int64_t>(at) : kPtmBytesEnd;
}

const PtmPatternMemory::Row* PtmPatternMemory::knownRow(std::uint64_t generation, std::int64_t offset) const {
    const RowEntry& entry = rows_[static_cast<std::size_t>(offset) % kRowEntries];
    if (entry.generation != generation || entry.offset != offset) return nullptr;
    return &entry.row;
}

void PtmPatternMemory::rememberRow(std::uint64_t generation, std::int64_t offset, Row row) {
    rows_[static_cast<std::size_t>(offset) % kRowEntries] =
        RowEntry{.generation = generation, .offset = offset, .row = row};
}

namespace {

// The longest row: 32 entries of 6 bytes, then the byte that ends it or the 33rd
// entry's channel byte.
constexpr std::int64_t kMaxRowBytes = kMaxEntriesPerRow * 6 + 1;

// Reads the row at offset to its end (nothing after an input error).
std::optional<PtmPatternMemory::Row> readRow(FieldReader& reader, std::int64_t offset) {
    using Row = PtmPatternMemory::Row;
    const std::int64_t count = std::min(kMaxRowBytes, reader.fileSize() - offset);
    if (count <= 0) return Row{Row::Kind::RunsPastEnd, reader.fileSize()};
    std::array<std::uint8_t, kMaxRowBytes> buffer;
    const auto wanted = static_cast<std::size_t>(count);
    const std::uint8_t* bytes = reader.resident(offset, wanted);
    if (bytes == nullptr) {
        if (reader.peek(offset, buffer.data(), wanted) != wanted) return std::nullopt;
        bytes = buffer.data();
    }
    std::size_t at = 0;
    for (int entries = 0;; ++entries) {
        if (at >= wanted) return Row{Row::Kind::RunsPastEnd, reader.fileSize()};
        const std::uint8_t what = bytes[at++];
        if (what == 0) return Row{Row::Kind::Ended, offset + static_cast<std::int64_t>(at)};
        if (entries == kMaxEntriesPerRow)
            return Row{Row::Kind::TooLong, offset + static_cast<std::int64_t>(at) - 1};
        at += (what & 0x20 ? 2 : 0) + (what & 0x40 ? 2 : 0) + (what & 0x80 ? 1 : 0);
    }
}

}  // namespace

std::optional<PtmPatternMemory::Known> ptmWalkPattern(FieldReader& reader, PtmPatternMemory& memory,
                                                      std::int64_t offset) {
    using Known = PtmPatternMemory::Known;
    using Outcome = PtmPatternMemory::Outcome;
    using Row = PtmPatternMemory::Row;
    ++memory.walks;
    // The plain walk reads at most this many bytes: a row that needs more is cut.
    const std::int64_t available = std::min(kPtmMaxPatternBytes, reader.fileSize() - offset);
    const std::int64_t limit = offset + available;
    const Known cut{available == kPtmMaxPatternBytes ? Outcome::NotAPattern : Outcome::BeyondEnd, 0};
    if (available <= 0) return cut;
    std::int64_t at = offset;
    for (int row = 0; row < kRows; ++row) {
        const Row* known = memory.knownRow(reader.generation(), at);
        std::optional<Row> read;
        if (known == nullptr) {
            ++memory.rowsRead;
            read = readRow(reader, at);
            if (!read) return std::nullopt;
            memory.rememberRow(reader.generation(), at, *read);
            known = &*read;
        }
        switch (known->kind) {
        case Row::Kind::Ended:
            if (known->at > limit) return cut;
            at = known->at;
            break;
        case Row::Kind::TooLong:
            if (known->at >= limit) return cut;
            return Known{Outcome::NotAPattern, 0};
        case Row::Kind::RunsPastEnd:
            return cut;
        }
    }
    return Known{Outcome::Ended, at};
}

const PtmPatternMemory::Known* PtmPatternMemory::known(std::uint64_t generation, std::int64_t offset) const {
    const Entry& entry = entries_[static_cast<std::size_t>(offset / 16) % kEntries];
    if (entry.generation != generation || entry.offset != offset) return nullptr;
    return &entry.known;
}

void PtmPatternMemory::remember(std::uint64_t generation, std::int64_t offset, Known known) {
    entries_[static_cast<std::size_t>(offset / 16) % kEntries] =
        Entry{.generation = generation, .offset = offset, .known = known};
}

Verdict recognizePtm(FieldReader& reader, PtmPatternMemory& patterns) {
    const std::int64_t find = reader.find();
    if (find < kPatternOffset) return Verdict::rejected(kAdvance);
    const std::int64_t start = find - kPatternOffset;

    const auto eof = reader.u8(start + kEofMarkerOffset);
    if (!eof) return missingField(reader, kAdvance);
    if (*eof != kEofMarker) return Verdict::rejected(kAdvance);
    std::array<std::uint8_t, 8> countBytes;
    if (!reader.read(start + kCountsOffset, countBytes)) return missingField(reader, kAdvance);
    const Counts counts{le16(&countBytes[0]), le16(&countBytes[2]), le16(&countBytes[4]),
                        le16(&countBytes[6])};
    if (!countsInRange(counts)) return Verdict::rejected(kAdvance);

    std::int64_t end = kHeaderSize + kSampleRecordSize * counts.samples;
    const auto addSample = [&](std::uint8_t type, std::uint32_t dataOffset, std::uint32_t length) {
        if ((type & kTypeMask) == kTypePcm && length > 0)
            end = std::max(end, std::int64_t{dataOffset} + std::int64_t{length});
    };
    // Up to 255 records, which headers close together share: judged in place where the
    // window holds them, not with three reads each.
    const std::int64_t records = start + kHeaderSize;
    const std::int64_t fieldsEnd = kSampleRecordSize * (counts.samples - 1) + kLengthInRecord + 4;
    if (const std::uint8_t* held = reader.inPlace(records, fieldsEnd)) {
        for (int i = 0; i < counts.samples; ++i) {
            const std::uint8_t* record = held + kSampleRecordSize * i;
            addSample(record[kTypeInRecord], le32(record + kDataOffsetInRecord),
                      le32(record + kLengthInRecord));
        }
    } else {
        for (int i = 0; i < counts.samples; ++i) {
            const std::int64_t record = records + kSampleRecordSize * i;
            const auto type = reader.u8(record + kTypeInRecord);
            const auto dataOffset = reader.le32(record + kDataOffsetInRecord);
            const auto length = reader.le32(record + kLengthInRecord);
            if (!type || !dataOffset || !length) return missingField(reader, kAdvance);
            addSample(*type, *dataOffset, *length);
        }
    }

    // Patterns that share an offset are walked once.
    std::array<std::uint8_t, 2 * kPtmMaxPatterns> offsetWords;
    if (!reader.read(start + kPatternOffsetsOffset, offsetWords)) return missingField(reader, kAdvance);
    // The distinct offsets in ascending order: a bit for each paragraph, read out word
    // by word between the lowest and the highest (cheaper than sorting them).
    std::array<std::uint64_t, 65536 / 64> listed{};
    std::size_t lowest = listed.size();
    std::size_t highest = 0;
    for (int i = 0; i < counts.patterns; ++i) {
        const std::uint16_t paragraph = le16(&offsetWords[2 * static_cast<std::size_t>(i)]);
        if (paragraph == 0) continue;
        listed[paragraph / 64] |= std::uint64_t{1} << (paragraph % 64);
        lowest = std::min<std::size_t>(lowest, paragraph / 64);
        highest = std::max<std::size_t>(highest, paragraph / 64);
    }
    std::array<std::int64_t, kPtmMaxPatterns> patternOffsets;
    std::size_t distinct = 0;
    for (std::size_t word = lowest; word <= highest && word < listed.size(); ++word) {
        for (std::uint64_t bits = listed[word]; bits != 0; bits &= bits - 1)
            patternOffsets[distinct++] =
                kParagraph * static_cast<std::int64_t>(word * 64 + std::countr_zero(bits));
    }
    const std::uint64_t generation = reader.generation();
    for (const std::int64_t offset : std::span(patternOffsets).first(distinct)) {
        const std::int64_t at = start + offset;
        PtmPatternMemory::Known walked;
        const PtmPatternMemory::Known* known = patterns.known(generation, at);
        if (known == nullptr) {
            // A pattern cut by the end of the file rejects the find as a broken one
            // does; after an input error nothing is learnt.
            const auto outcome = ptmWalkPattern(reader, patterns, at);
            if (!outcome) return Verdict::endsScan();
            walked = *outcome;
            patterns.remember(generation, at, walked);
            known = &walked;
        }
        if (known->outcome != PtmPatternMemory::Outcome::Ended) return Verdict::rejected(kAdvance);
        end = std::max(end, known->end - start);
    }

    const std::int64_t size = end;
    if (!rangeFits(start, size, reader.fileSize())) return Verdict::rejected(kAdvance);
    std::array<std::uint8_t, kTitleLength> title;
    if (!reader.read(start, title)) return missingField(reader, kAdvance);
    return foundBehindItsEnd(reader.find(), kHeader, "ptm", ".ptm", start, size, Title(title, false));
}

// The format as the signature table lists it.
namespace {

using namespace std::string_view_literals;

constexpr FormatRow kFormatRows[] = {{"PTMF"sv, judgedBy<recognizePtm>}};
constexpr FormatSwitch kFormatSwitches[] = {{"/PTM", "/ptm"}};

}  // namespace

constinit const FormatDescriptor kPtmFormat =
    describeFormat<PtmPatternMemory>("ptm", kFormatRows, kFormatSwitches);

}  // namespace tunedrg
