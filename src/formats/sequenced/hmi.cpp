// The songs of the HMI Sound Operating System: HMP and HMI.
//
// HMP songs, which start with their pattern. Words little-endian, unsigned:
//      0   8  "HMIMIDIP"              the pattern
//      8  24  zeros; or "013195" and 18 zeros in the later variant, whose header
//             tables are larger
//     32   4  file length             the size of the song
//     36  12  not read
//     48   4  track count             1 to 32: the header's tables have 32 rows
//     52  12  not read (tempo, song time)
//     64      channel and track tables, up to the first track chunk at 0308h
//             (0388h in the later variant)
// Track chunks, back to back:
//     +0   4  chunk number
//     +4   4  chunk length            of the whole chunk, its 12 header bytes included
//     +8   4  track id
//    +12      events
// The size is the file length; the track chunks must lie inside it.
//
// HMI songs, which start with their pattern. Words little-endian, unsigned:
//      0  18  "HMI-MIDISONG061595"    the pattern
//     18 194  not read
//    212   1  beats per minute        not read
//    213  15  not read
//    228   1  track count             1 to 32, like the 32 rows of HMP's tables; a
//                                     byte (229 is no part of it)
//    229 141  not read
//    370      track offsets           4 bytes a track, each from the song's start
// A track, at its offset:
//     +0  13  "HMI-MIDITRACK"
//    +13  74  not read
//    +87   4  header length           the events begin at the track + this
// Events: a delta time (a variable-length quantity: 7 bits a byte, high bits first, the
// top bit set on all but the last byte; at most 4 bytes), then
//   FEh, a driver event: FEh 10h xx xx n and n + 4 more bytes (n + 9 in all);
//        FEh 15h and 6 bytes; FEh and any other byte and 2 bytes. Running status stays.
//   F0h or F7h, system exclusive: a variable-length count, the bytes. Ends any running
//        status.
//   FFh, a meta event: its type, a variable-length count, the bytes. Running status
//        stays. FFh 2Fh 00h ends the track.
//   80h to EFh, a channel message: one data byte (Cn, Dn) or two; a data byte where a
//        status is expected repeats the running status.
// While the running status is a note-on (9n, its status written or not, any velocity),
// a variable-length note length follows each channel and meta event, except the end of
// the track. Other status bytes (F1h to FDh) break the track.
// Tracks may stand in any order in the table, but behind the table and apart: no two
// share a byte. The size runs to the end of the track that ends last.
#include "formats/sequenced/hmi.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <span>

#include "formats/core/event_walk.hpp"
#include "platform/cp866.hpp"

namespace tunedrg {

namespace {

constexpr std::int64_t kVariantOffset = 8;
constexpr std::int64_t kFileLengthField = 32;
constexpr std::int64_t kTrackCountField = 48;
constexpr std::int64_t kFirstTrack = 0x308;
constexpr std::int64_t kFirstTrackOfVariant = 0x388;
constexpr std::int64_t kChunkLengthInChunk = 4;
constexpr std::int64_t kChunkHeaderSize = 12;
constexpr std::uint32_t kMaxTracks = 32;
constexpr std::int64_t kRejectAdvance = 1;
constexpr char kVariantMark[6] = {'0', '1', '3', '1', '9', '5'};

static_assert(kVariantOffset + 24 == kFileLengthField);
static_assert(kFileLengthField + 4 + 12 == kTrackCountField);

constexpr Cp866Text kHmpHeader{"Найден HMP"};

}  // namespace

Verdict recognizeHmp(FieldReader& reader) {
    const std::int64_t start = reader.find();
    std::array<std::uint8_t, sizeof kVariantMark> variant;
    if (!reader.read(start + kVariantOffset, variant)) return missingField(reader, kRejectAdvance);
    const auto fileLength = reader.le32(start + kFileLengthField);
    const auto tracks = reader.le32(start + kTrackCountField);
    if (!fileLength || !tracks) return missingField(reader, kRejectAdvance);
    if (*tracks == 0 || *tracks > kMaxTracks) return Verdict::rejected(kRejectAdvance);
    const bool later = std::memcmp(variant.data(), kVariantMark, variant.size()) == 0;
    const std::int64_t end = start + static_cast<std::int64_t>(*fileLength);
    std::int64_t chunk = start + (later ? kFirstTrackOfVariant : kFirstTrack);
    for (std::uint32_t track = 0; track < *tracks; ++track) {
        if (chunk + kChunkHeaderSize > end) return Verdict::rejected(kRejectAdvance);
        const auto length = reader.le32(chunk + kChunkLengthInChunk);
        if (!length) return missingField(reader, kRejectAdvance);
        if (*length < kChunkHeaderSize) return Verdict::rejected(kRejectAdvance);
        chunk += *length;
    }
    const std::int64_t size = *fileLength;
    if (chunk > end || !rangeFits(start, size, reader.fileSize())) return Verdict::rejected(kRejectAdvance);
    return foundBehindItsEnd(reader.find(), kHmpHeader, "hmp", ".hmp", start, size);
}

namespace {

constexpr std::int64_t kHmiTrackCountField = 228;
constexpr std::int64_t kTrackTable = 370;
constexpr std::int64_t kTrackOffsetSize = 4;
constexpr std::int64_t kHeaderLengthInTrack = 0x57;
constexpr std::int64_t kTrackMarkSize = 13;
constexpr char kTrackMark[kTrackMarkSize] = {'H', 'M', 'I', '-', 'M', 'I', 'D', 'I', 'T', 'R', 'A', 'C', 'K'};
// The events begin behind the header length field at the earliest, and the shortest
// track is that header and an end of track with its delta time.
constexpr std::int64_t kShortestTrackHeader = kHeaderLengthInTrack + 4;
constexpr std::int64_t kEndOfTrackSize = 4;
constexpr std::int64_t kShortestTrack = kShortestTrackHeader + kEndOfTrackSize;
// The driver plays at most 32 tracks (HMP's tables have 32 rows); a song that lists
// more is not reported. Without a bound, a file of songs that each list 255 tracks of
// one shared pool would cost some 30 µs a find.
constexpr std::size_t kHmiMaxTracks = 32;

static_assert(kHmiTrackCountField + 1 + 141 == kTrackTable);
static_assert(kTrackMarkSize + 74 == kHeaderLengthInTrack);
// The songs' player wants 17 bytes a track behind the table's start and 5Ah + 4 bytes
// of every track: tracks apart and behind the table always hold that much.
static_assert(kTrackOffsetSize + kShortestTrack >= 17 && kShortestTrack >= 0x5A + 4);

constexpr std::uint8_t kDriverEvent = 0xFE;
constexpr std::uint8_t kDriverBlock = 0x10;  // FEh 10h: a length byte at 4, then as many and 4 more
constexpr std::uint8_t kDriverEvent15 = 0x15;
constexpr std::int64_t kDriverBlockLengthField = 4;
constexpr std::int64_t kDriverBlockFixedBytes = 9;
constexpr std::int64_t kDriverEvent15Size = 8;
constexpr std::int64_t kDriverEventSize = 4;
constexpr std::uint8_t kMetaEvent = 0xFF;
constexpr std::uint8_t kEndOfTrack = 0x2F;
constexpr std::uint8_t kNoteOn = 0x90;

constexpr Cp866Text kHmiHeader{"Найден HMI"};

constexpr std::int64_t kBroken = kBrokenWalk;

// The size of the driver event at offset (FEh, its kind, ...), or nothing where its
// length byte is not in the file.
std::optional<std::int64_t> driverEventSize(WalkBytes& bytes, std::int64_t offset) {
    const auto kind = bytes.at(offset + 1);
    if (!kind) return std::nullopt;
    if (*kind == kDriverEvent15) return kDriverEvent15Size;
    if (*kind != kDriverBlock) return kDriverEventSize;
    const auto length = bytes.at(offset + kDriverBlockLengthField);
    if (!length) return std::nullopt;
    return *length + kDriverBlockFixedBytes;
}

// The offset behind the end-of-track event of the track whose events begin at events,
// or kBroken. Nothing after an input error.
std::optional<std::int64_t> hmiTrackEnd(FieldReader& reader, ChainMemory& walks, std::int64_t events) {
    WalkBytes bytes(reader);
    walks.beginWalk(reader.generation(), eventLink(reader.find(), 0));
    const auto broken = [&] { return brokenWalk(bytes, walks); };
    std::int64_t at = events;
    std::uint8_t running = 0;
    for (;;) {
        const EventStep step = stepToEvent(bytes, walks, at, running);
        if (step.known) return walks.finish(*step.known);
        if (!step.first) return broken();
        at = step.at;
        const std::uint8_t first = *step.first;
        if (first == kDriverEvent) {
            const auto size = driverEventSize(bytes, at);
            if (!size) return broken();
            at += *size;
            if (!reader.contains(at - 1, 1)) return broken();
            continue;
        }
        const std::uint8_t status = eventStatus(first, running, at);
        if (status == 0) return broken();  // a data byte with no status in force
        if (status < 0xF0) {
            running = status;
            at += channelDataBytes(status);
            if (!reader.contains(at - 1, 1)) return broken();
        } else if (status == kMetaEvent) {
            const auto type = bytes.at(at++);
            if (!type) return broken();
            const auto count = readQuantity(bytes, at);
            if (!count) return broken();
            // Only the three bytes FFh 2Fh 00h end the track.
            if (*type == kEndOfTrack && count->value == 0 && count->end == at + 1)
                return walks.finish(count->end);
            at = count->end + count->value;
            if (count->value != 0 && !reader.contains(at - 1, 1)) return broken();
        } else if (status == 0xF0 || status == 0xF7) {
            running = 0;
            const auto count = readQuantity(bytes, at);
            if (!count) return broken();
            at = count->end + count->value;
            if (count->value != 0 && !reader.contains(at - 1, 1)) return broken();
        } else {
            return broken();  // no other system message is stored in a track
        }
        if ((running & 0xF0) == kNoteOn) {
            const auto noteLength = readQuantity(bytes, at);
            if (!noteLength) return broken();
            at = noteLength->end;
        }
    }
}

// The track at offset begins with its mark; where its events begin, or kBroken.
// Nothing when a field is missing.
std::optional<std::int64_t> hmiEvents(FieldReader& reader, std::int64_t track) {
    std::array<std::uint8_t, kTrackMarkSize> mark;
    if (!reader.read(track, mark)) return std::nullopt;
    if (std::memcmp(mark.data(), kTrackMark, mark.size()) != 0) return kBroken;
    const auto headerLength = reader.le32(track + kHeaderLengthInTrack);
    if (!headerLength) return std::nullopt;
    if (*headerLength < kShortestTrackHeader) return kBroken;
    return track + *headerLength;
}

// The end of the track at offset (kBroken when it breaks), or nothing after a field
// that could not be read.
std::optional<std::int64_t> hmiTrackEndFrom(FieldReader& reader, ChainMemory& walks, std::int64_t track) {
    const auto events = hmiEvents(reader, track);
    if (!events || *events == kBroken) return events;
    return hmiTrackEnd(reader, walks, *events);
}

}  // namespace

void HmiTrackEnds::follow(std::uint64_t generation) {
    if (generation == generation_) return;
    generation_ = generation;
    slots_.fill({});
}

std::optional<std::int64_t> HmiTrackEnds::endOf(std::int64_t track) const {
    const Slot& slot = slots_[slotOf(track)];
    if (slot.track != track) return std::nullopt;
    return slot.end;
}

void HmiTrackEnds::remember(std::int64_t track, std::int64_t end) { slots_[slotOf(track)] = {track, end}; }

std::size_t HmiTrackEnds::slotOf(std::int64_t track) {
    return static_cast<std::size_t>((static_cast<std::uint64_t>(track) * 0x9E3779B97F4A7C15u) >> 54) % kSlots;
}

Verdict recognizeHmi(FieldReader& reader, HmiMemory& memory) {
    const std::int64_t start = reader.find();
    const auto count = reader.u8(start + kHmiTrackCountField);
    if (!count) return missingField(reader, kRejectAdvance);
    if (*count == 0 || *count > kHmiMaxTracks) return Verdict::rejected(kRejectAdvance);
    const std::size_t tracks = *count;
    std::array<std::uint8_t, kHmiMaxTracks * kTrackOffsetSize> table;
    if (!reader.read(start + kTrackTable, std::span<std::uint8_t>(table.data(), tracks * kTrackOffsetSize)))
        return missingField(reader, kRejectAdvance);

    // The tracks in the order they stand in the file, each behind the table and far
    // enough from the next for the shortest track: checked before any walk.
    std::array<std::int64_t, kHmiMaxTracks> offsets;
    for (std::size_t i = 0; i < tracks; ++i) offsets[i] = le32(table.data() + kTrackOffsetSize * i);
    std::sort(offsets.begin(), offsets.begin() + static_cast<std::ptrdiff_t>(tracks));
    std::int64_t earliest = kTrackTable + kTrackOffsetSize * static_cast<std::int64_t>(tracks);
    for (std::size_t i = 0; i < tracks; ++i) {
        if (offsets[i] < earliest) return Verdict::rejected(kRejectAdvance);
        earliest = offsets[i] + kShortestTrack;
    }
    if (!reader.contains(start, earliest)) return Verdict::rejected(kRejectAdvance);

    // Each track walked to its end, which must lie before the next track.
    std::int64_t end = start;
    HmiTrackEnds& known = memory.trackEnds;
    known.follow(reader.generation());
    for (std::size_t i = 0; i < tracks; ++i) {
        const std::int64_t track = start + offsets[i];
        if (track < end) return Verdict::rejected(kRejectAdvance);
        std::optional<std::int64_t> trackEnd = known.endOf(track);
        if (!trackEnd) {
            trackEnd = hmiTrackEndFrom(reader, memory.eventWalks, track);
            if (!trackEnd) return missingField(reader, kRejectAdvance);
            known.remember(track, *trackEnd);
        }
        if (*trackEnd == kBroken) return Verdict::rejected(kRejectAdvance);
        end = *trackEnd;
    }
    const std::int64_t size = end - start;
    if (!rangeFits(start, size, reader.fileSize())) return Verdict::rejected(kRejectAdvance);
    return foundBehindItsEnd(reader.find(), kHmiHeader, "hmi", ".hmi", start, size);
}

// The format as the signature table lists it.
namespace {

using namespace std::string_view_literals;

constexpr FormatRow kFormatRows[] = {
    {"HMIMIDIP"sv, judgedBy<recognizeHmp>},
    {"HMI-MIDISONG061595"sv, judgedBy<recognizeHmi>},
};
constexpr FormatSwitch kFormatSwitches[] = {{"/HMP", "/hmp"}};

}  // namespace

constinit const FormatDescriptor kHmpFormat = describeFormat<HmiMemory>("hmp", kFormatRows, kFormatSwitches);

}  // namespace tunedrg
