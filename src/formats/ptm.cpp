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
#include "formats/ptm.hpp"

#include <algorithm>
#include <array>
#include <vector>

#include "formats/byte_order.hpp"
#include "formats/format_memory.hpp"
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

enum class Walk { Ended, NotAPattern, Missing };

// Walks the pattern at offset; end is where it ends. The pattern is read a piece at a
// time as the walk needs it, never beyond kPtmMaxPatternBytes.
Walk walkPattern(FieldReader& reader, std::int64_t offset, std::int64_t& end) {
    constexpr std::int64_t kPiece = 1024;
    const std::int64_t available = std::min(kPtmMaxPatternBytes, reader.fileSize() - offset);
    std::vector<std::uint8_t> bytes;
    while (static_cast<std::int64_t>(bytes.size()) < available) {
        const std::size_t held = bytes.size();
        bytes.resize(static_cast<std::size_t>(std::min(available, static_cast<std::int64_t>(held) + kPiece)));
        if (!reader.read(offset + static_cast<std::int64_t>(held), std::span(bytes).subspan(held)))
            return Walk::Missing;
        const std::int64_t length = ptmPatternLength(bytes);
        if (length >= 0) {
            end = offset + length;
            return Walk::Ended;
        }
        if (length == kPtmRowTooLong) return Walk::NotAPattern;
    }
    return available == kPtmMaxPatternBytes ? Walk::NotAPattern : Walk::Missing;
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

const PtmPatternMemory::Known* PtmPatternMemory::known(std::uint64_t generation, std::int64_t offset) const {
    const Entry& entry = entries_[static_cast<std::size_t>(offset / 16) % kEntries];
    if (entry.generation != generation || entry.offset != offset) return nullptr;
    return &entry.known;
}

void PtmPatternMemory::remember(std::uint64_t generation, std::int64_t offset, Known known) {
    entries_[static_cast<std::size_t>(offset / 16) % kEntries] =
        Entry{.generation = generation, .offset = offset, .known = known};
}

Verdict recognizePtm(FieldReader& reader, FormatMemory& memory) {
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
    for (int i = 0; i < counts.samples; ++i) {
        const std::int64_t record = start + kHeaderSize + kSampleRecordSize * i;
        const auto type = reader.u8(record + kTypeInRecord);
        const auto dataOffset = reader.le32(record + kDataOffsetInRecord);
        const auto length = reader.le32(record + kLengthInRecord);
        if (!type || !dataOffset || !length) return missingField(reader, kAdvance);
        if ((*type & kTypeMask) == kTypePcm && *length > 0)
            end = std::max(end, std::int64_t{*dataOffset} + std::int64_t{*length});
    }

    // Patterns that share an offset are walked once.
    std::array<std::uint8_t, 2 * kPtmMaxPatterns> offsetWords;
    if (!reader.read(start + kPatternOffsetsOffset, offsetWords)) return missingField(reader, kAdvance);
    std::vector<std::int64_t> patternOffsets;
    for (int i = 0; i < counts.patterns; ++i) {
        const std::uint16_t paragraph = le16(&offsetWords[2 * static_cast<std::size_t>(i)]);
        if (paragraph != 0) patternOffsets.push_back(kParagraph * paragraph);
    }
    std::sort(patternOffsets.begin(), patternOffsets.end());
    patternOffsets.erase(std::unique(patternOffsets.begin(), patternOffsets.end()), patternOffsets.end());
    PtmPatternMemory& patterns = memory.ptmPatterns;
    for (const std::int64_t offset : patternOffsets) {
        const std::int64_t at = start + offset;
        const PtmPatternMemory::Known* known = patterns.known(reader.generation(), at);
        PtmPatternMemory::Known walked;
        if (known == nullptr) {
            ++patterns.walks;
            switch (walkPattern(reader, at, walked.end)) {
            case Walk::Missing:
                // A pattern cut by the end of the file rejects the find as a broken
                // one does; after an input error nothing is learnt.
                if (reader.shortfall() == Shortfall::InputError) return Verdict::endsScan();
                walked.outcome = PtmPatternMemory::Outcome::BeyondEnd;
                break;
            case Walk::NotAPattern:
                walked.outcome = PtmPatternMemory::Outcome::NotAPattern;
                break;
            case Walk::Ended:
                walked.outcome = PtmPatternMemory::Outcome::Ended;
                break;
            }
            patterns.remember(reader.generation(), at, walked);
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

}  // namespace tunedrg
