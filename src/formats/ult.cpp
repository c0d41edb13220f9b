// UltraTracker modules (ULT): the header, the tracks walked to their end, the samples.
//
// Module, from its first byte (the find); words little-endian:
//      0   14  "MAS_UTrack_V00"                the pattern
//     14    1  version                         '1' to '4'
//     15   32  title                           shown in the report
//     47    1  message lines                   32 bytes each
//     48       message
//      M    1  sample count                    M = 48 + 32 × lines
//    M+1       sample records, 64 bytes (66 from version '4', which adds a C2 speed
//              word at +62):
//    +0   52  name, file name, loop start, loop end   not read
//   +52    4  size start                      GUS memory addresses: the data holds
//   +56    4  size end                        end - start samples
//   +60    1  volume                          not read
//   +61    1  flags                           bit 2: 16-bit samples (2 bytes each)
//      then the order list (256 bytes), channels - 1 (0 to 31), patterns - 1, from
//      version '3' a pan byte per channel, the tracks, and the sample data in record
//      order
//
// The tracks: for each channel, for each pattern, 64 rows of events, an event 5 bytes
// (note, sample, effects, two parameters) or FCh, a repeat count and the 5 bytes that
// fill that many rows. Players part on a repeat that runs past the end of its track
// (one cuts it at the track's end, another carries it into the next pattern) and on a
// count of 0, so such tracks have no one length: the find is rejected.
#include "formats/ult.hpp"

#include <algorithm>
#include <array>
#include <vector>

#include "formats/byte_order.hpp"
#include "platform/cp866.hpp"

namespace tunedrg {

namespace {

constexpr std::int64_t kVersionOffset = 14;
constexpr std::int64_t kTitleOffset = 15;
constexpr std::size_t kTitleLength = 32;
constexpr std::int64_t kMessageLinesOffset = 47;
constexpr std::int64_t kMessageOffset = 48;
constexpr std::int64_t kMessageLine = 32;
constexpr std::int64_t kShortRecordSize = 64;
constexpr std::int64_t kLongRecordSize = 66;
constexpr std::int64_t kSizeStartInRecord = 52;
constexpr std::int64_t kSizeEndInRecord = 56;
constexpr std::int64_t kFlagsInRecord = 61;
constexpr std::uint8_t kSixteenBitFlag = 0x04;
constexpr std::int64_t kOrderListLength = 256;
constexpr std::uint8_t kMaxChannelsByte = 31;
constexpr int kRows = 64;
constexpr std::uint8_t kRepeatMarker = 0xFC;
constexpr std::size_t kEventSize = 5;
constexpr std::size_t kRepeatEventSize = 7;
constexpr std::int64_t kAdvance = 1;

static_assert(kVersionOffset + 1 == kTitleOffset);
static_assert(kTitleOffset + static_cast<std::int64_t>(kTitleLength) == kMessageLinesOffset);
// Record: name 32, file name 12, loop start 4, loop end 4, size start 4, size end 4,
// volume, flags, (C2 speed 2,) finetune 2.
static_assert(32 + 12 + 4 + 4 == kSizeStartInRecord && kSizeStartInRecord + 4 + 4 + 1 == kFlagsInRecord);
static_assert(kFlagsInRecord + 1 + 2 == kShortRecordSize && kShortRecordSize + 2 == kLongRecordSize);
static_assert(kUltMaxTrackBytes == kRows * static_cast<std::int64_t>(kRepeatEventSize));

constexpr Cp866Text kHeader{"Найден ULT"};

bool isVersion(std::uint8_t byte) { return byte >= '1' && byte <= '4'; }

enum class Step { Done, Rejected, Missing };

// The sample data's length, from every record.
Step readSampleBytes(FieldReader& reader, std::int64_t records, int samples, std::int64_t recordSize,
                     std::int64_t& sampleBytes) {
    for (int i = 0; i < samples; ++i) {
        const std::int64_t record = records + recordSize * i;
        const auto sizeStart = reader.le32(record + kSizeStartInRecord);
        const auto sizeEnd = reader.le32(record + kSizeEndInRecord);
        const auto flags = reader.u8(record + kFlagsInRecord);
        if (!sizeStart || !sizeEnd || !flags) return Step::Missing;
        if (*sizeEnd < *sizeStart) return Step::Rejected;
        const std::int64_t bytesPerSample = (*flags & kSixteenBitFlag) ? 2 : 1;
        sampleBytes += bytesPerSample * (std::int64_t{*sizeEnd} - *sizeStart);
    }
    return Step::Done;
}

// Walks the tracks from offset, reading them a piece at a time as the walk needs them,
// never beyond limit (the sample data must fit behind them).
Step walkTracks(FieldReader& reader, std::int64_t offset, int tracks, std::int64_t limit, std::int64_t& end) {
    constexpr std::int64_t kPiece = 16 * 1024;
    const std::int64_t available = std::min(std::int64_t{tracks} * kUltMaxTrackBytes, limit - offset);
    // A track takes at least one repeat event of 7 bytes: tracks that cannot fit are not walked.
    if (std::int64_t{tracks} * static_cast<std::int64_t>(kRepeatEventSize) > available) return Step::Rejected;
    // Only the bytes from the next event on are kept: a piece at a time, whatever the
    // tracks' length.
    std::vector<std::uint8_t> bytes;
    std::int64_t base = 0;  // bytes[0] lies at offset + base
    UltTrackWalk walk(tracks);
    while (base + static_cast<std::int64_t>(bytes.size()) < available) {
        const std::size_t held = bytes.size();
        bytes.resize(
            static_cast<std::size_t>(std::min(available - base, static_cast<std::int64_t>(held) + kPiece)));
        if (!reader.read(offset + base + static_cast<std::int64_t>(held), std::span(bytes).subspan(held)))
            return Step::Missing;
        const std::int64_t length = walk.resume(bytes);
        if (length >= 0) {
            end = offset + base + length;
            return Step::Done;
        }
        if (length == kUltNotATrack) return Step::Rejected;
        const std::size_t consumed = walk.consumed();
        bytes.erase(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(consumed));
        base += static_cast<std::int64_t>(consumed);
        walk.forgetConsumed();
    }
    return Step::Rejected;  // the tracks leave no room for the samples
}

}  // namespace

std::int64_t UltTrackWalk::resume(std::span<const std::uint8_t> bytes) {
    while (track_ < tracks_) {
        if (at_ >= bytes.size()) return kUltTracksCut;
        int rows = 1;
        std::size_t eventSize = kEventSize;
        if (bytes[at_] == kRepeatMarker) {
            if (at_ + 1 >= bytes.size()) return kUltTracksCut;
            rows = bytes[at_ + 1];
            eventSize = kRepeatEventSize;
            if (rows == 0 || row_ + rows > kRows) return kUltNotATrack;
        }
        if (at_ + eventSize > bytes.size()) return kUltTracksCut;
        at_ += eventSize;
        row_ += rows;
        if (row_ == kRows) {
            row_ = 0;
            ++track_;
        }
    }
    return static_cast<std::int64_t>(at_);
}

std::int64_t ultTracksLength(std::span<const std::uint8_t> bytes, int tracks) {
    UltTrackWalk walk(tracks);
    return walk.resume(bytes);
}

Verdict recognizeUlt(FieldReader& reader, FormatMemory&) {
    const std::int64_t start = reader.find();
    const auto version = reader.u8(start + kVersionOffset);
    if (!version) return missingField(reader, kAdvance);
    if (!isVersion(*version)) return Verdict::rejected(kAdvance);
    const auto lines = reader.u8(start + kMessageLinesOffset);
    if (!lines) return missingField(reader, kAdvance);
    const std::int64_t sampleCountAt = start + kMessageOffset + kMessageLine * *lines;
    const auto samples = reader.u8(sampleCountAt);
    if (!samples) return missingField(reader, kAdvance);

    const std::int64_t recordSize = *version >= '4' ? kLongRecordSize : kShortRecordSize;
    std::int64_t sampleBytes = 0;
    switch (readSampleBytes(reader, sampleCountAt + 1, *samples, recordSize, sampleBytes)) {
    case Step::Missing:
        return missingField(reader, kAdvance);
    case Step::Rejected:
        return Verdict::rejected(kAdvance);
    case Step::Done:
        break;
    }

    const std::int64_t countsAt = sampleCountAt + 1 + recordSize * *samples + kOrderListLength;
    std::array<std::uint8_t, 2> counts;
    if (!reader.read(countsAt, counts)) return missingField(reader, kAdvance);
    if (counts[0] > kMaxChannelsByte) return Verdict::rejected(kAdvance);
    const int channels = counts[0] + 1;
    const int tracks = channels * (counts[1] + 1);
    const std::int64_t tracksAt = countsAt + 2 + (*version >= '3' ? channels : 0);

    std::int64_t tracksEnd = 0;
    switch (walkTracks(reader, tracksAt, tracks, reader.fileSize() - sampleBytes, tracksEnd)) {
    case Step::Missing:
        return missingField(reader, kAdvance);
    case Step::Rejected:
        return Verdict::rejected(kAdvance);
    case Step::Done:
        break;
    }
    const std::int64_t size = tracksEnd + sampleBytes - start;
    if (!rangeFits(start, size, reader.fileSize())) return Verdict::rejected(kAdvance);

    std::array<std::uint8_t, kTitleLength> title;
    if (!reader.read(start + kTitleOffset, title)) return missingField(reader, kAdvance);
    return foundBehindItsEnd(reader.find(), kHeader, "ult", ".ult", start, size, Title(title, false));
}

}  // namespace tunedrg
