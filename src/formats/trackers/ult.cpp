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
#include "formats/trackers/ult.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <optional>

#include "formats/core/byte_order.hpp"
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

// The sample data's length, from every record. A header lists up to 255 records, and
// headers that stand close together list the same ones: where the window holds them
// all they are judged in place, not field by field, which would cost hundreds of
// reads a find.
Step readSampleBytes(FieldReader& reader, std::int64_t records, int samples, std::int64_t recordSize,
                     std::int64_t& sampleBytes) {
    const auto add = [&](std::uint32_t sizeStart, std::uint32_t sizeEnd, std::uint8_t flags) {
        if (sizeEnd < sizeStart) return false;
        const std::int64_t bytesPerSample = (flags & kSixteenBitFlag) ? 2 : 1;
        sampleBytes += bytesPerSample * (std::int64_t{sizeEnd} - sizeStart);
        return true;
    };
    if (samples == 0) return Step::Done;
    const std::int64_t fieldsEnd = recordSize * (samples - 1) + kFlagsInRecord + 1;
    if (const std::uint8_t* held = reader.inPlace(records, fieldsEnd)) {
        for (int i = 0; i < samples; ++i) {
            const std::uint8_t* record = held + recordSize * i;
            if (!add(le32(record + kSizeStartInRecord), le32(record + kSizeEndInRecord),
                     record[kFlagsInRecord]))
                return Step::Rejected;
        }
        return Step::Done;
    }
    for (int i = 0; i < samples; ++i) {
        const std::int64_t record = records + recordSize * i;
        const auto sizeStart = reader.le32(record + kSizeStartInRecord);
        const auto sizeEnd = reader.le32(record + kSizeEndInRecord);
        const auto flags = reader.u8(record + kFlagsInRecord);
        if (!sizeStart || !sizeEnd || !flags) return Step::Missing;
        if (!add(*sizeStart, *sizeEnd, *flags)) return Step::Rejected;
    }
    return Step::Done;
}

using Summary = UltTrackIndex::Summary;
constexpr std::int64_t kStretchBytes = UltTrackIndex::kStretchBytes;
static_assert(UltTrackIndex::kTrackRows == kRows);
static_assert(UltTrackIndex::kStartOffsets == static_cast<int>(kRepeatEventSize));
static_assert(UltTrackIndex::kLongestWalkBytes == kUltMaxTracks * kUltMaxTrackBytes);

// The rows at which a walk that enters a stretch is rejected by an event of count rows
// that lies `before` rows into it: a repeat must end in its own track (so one of more
// than 64 rows rejects every walk), and a count of 0 has no one reading; a plain event
// (one row) rejects none.
std::uint64_t rowsRejectedByEvent(int count, std::uint32_t before) {
    std::uint64_t rows = 0;  // at the repeat itself: rows 65 - count to 63
    if (count == 0 || count > kRows) {
        rows = ~std::uint64_t{0};
    } else if (count > 1) {
        rows = ~std::uint64_t{0} << (kRows + 1 - count);
    }
    return std::rotr(rows, static_cast<int>(before % kRows));
}

// One walk through the tracks: where its next event lies and how many rows it still
// needs to the end of its last track.
struct TrackWalk {
    std::int64_t at;
    std::int64_t rowsLeft;
    int row() const { return static_cast<int>((kRows - rowsLeft % kRows) % kRows); }
};

// How many plain events (5 bytes, not led by the repeat marker) follow each other
// from bytes[at], an event boundary, each starting before stop and lying whole in
// bytes: found by looking for the marker, not at every event.
std::size_t plainEventsAhead(std::span<const std::uint8_t> bytes, std::size_t at, std::size_t stop) {
    if (bytes.size() < kEventSize) return 0;
    const std::size_t startsBefore = std::min(stop, bytes.size() - kEventSize + 1);
    std::size_t events = 0;
    while (at < startsBefore) {
        const void* marker = std::memchr(bytes.data() + at, kRepeatMarker, startsBefore - at);
        if (marker == nullptr) return events + (startsBefore - at + kEventSize - 1) / kEventSize;
        const auto markerAt =
            static_cast<std::size_t>(static_cast<const std::uint8_t*>(marker) - bytes.data());
        const std::size_t before = (markerAt - at) / kEventSize;  // the events that start before it
        events += before;
        at += before * kEventSize;
        if (at == markerAt) return events;  // a repeat starts at the marker
        ++events;                           // the marker is a byte inside a plain event
        at += kEventSize;
    }
    return events;
}

// One event: its length and the rows it fills.
struct Event {
    std::size_t size;
    int rows;
};

// The event at bytes[at], or nothing when the bytes end inside it.
std::optional<Event> eventAt(std::span<const std::uint8_t> bytes, std::size_t at) {
    if (at >= bytes.size()) return std::nullopt;
    const bool repeat = bytes[at] == kRepeatMarker;
    const std::size_t size = repeat ? kRepeatEventSize : kEventSize;
    if (at + size > bytes.size()) return std::nullopt;
    return Event{size, repeat ? bytes[at + 1] : 1};
}

enum class Walked { Reached, Ended, Rejected, Cut };

// Walks events from walk.at over bytes (the file from walk.at on) until the walk
// stands at a boundary at or past until (Reached), ends its last track, meets a repeat
// that rejects it, or the bytes end inside an event (Cut).
Walked walkEvents(std::span<const std::uint8_t> bytes, std::int64_t until, TrackWalk& walk) {
    const std::int64_t from = walk.at;
    std::size_t at = 0;
    const auto stop =
        static_cast<std::size_t>(std::min(until - from, static_cast<std::int64_t>(bytes.size())));
    Walked outcome = Walked::Reached;
    while (from + static_cast<std::int64_t>(at) < until) {
        if (const std::size_t plain = plainEventsAhead(bytes, at, stop); plain > 0) {
            const auto passed = static_cast<std::size_t>(std::min<std::int64_t>(plain, walk.rowsLeft));
            at += passed * kEventSize;
            walk.rowsLeft -= static_cast<std::int64_t>(passed);
            if (walk.rowsLeft == 0) {
                outcome = Walked::Ended;
                break;
            }
            continue;
        }
        const std::optional<Event> event = eventAt(bytes, at);
        if (!event) {
            outcome = Walked::Cut;
            break;
        }
        if (event->rows == 0 || walk.row() + event->rows > kRows) {
            outcome = Walked::Rejected;
            break;
        }
        at += event->size;
        walk.rowsLeft -= event->rows;
        if (walk.rowsLeft == 0) {
            outcome = Walked::Ended;
            break;
        }
    }
    walk.at = from + static_cast<std::int64_t>(at);
    return outcome;
}

// The summary of the events from bytes[0] (the file at from) to the first boundary at
// or past until; false when the bytes end first.
bool summarizeEvents(std::span<const std::uint8_t> bytes, std::int64_t from, std::int64_t until,
                     Summary& summary) {
    summary = {};
    const auto stop =
        static_cast<std::size_t>(std::min(until - from, static_cast<std::int64_t>(bytes.size())));
    std::size_t at = 0;
    while (from + static_cast<std::int64_t>(at) < until) {
        if (const std::size_t plain = plainEventsAhead(bytes, at, stop); plain > 0) {
            summary.rows += static_cast<std::uint32_t>(plain);
            at += plain * kEventSize;
            continue;
        }
        const std::optional<Event> event = eventAt(bytes, at);
        if (!event) return false;
        summary.rejectedRows |= rowsRejectedByEvent(event->rows, summary.rows);
        summary.rows += static_cast<std::uint32_t>(event->rows);
        at += event->size;
    }
    summary.endOffset = static_cast<std::uint8_t>(from + static_cast<std::int64_t>(at) - until);
    return true;
}

// The sums of the stretches a walk passes, for the levels above the one it steps at:
// each becomes a summary of its level once the walk reaches that level's next start.
class PendingSums {
public:
    void start(int level, std::int64_t first, int startOffset) {
        pending_[level] = {true, first, startOffset, {}};
    }
    void add(int fromLevel, const Summary& summary) {
        for (int level = fromLevel; level < UltTrackIndex::kLevels; ++level)
            if (pending_[level].active) appendSummary(pending_[level].sum, summary);
    }
    // The walk stands at the start of a stretch of every level up to top: the sums that
    // began one span of their level before are summaries now.
    void closeUpTo(int top, UltTrackIndex& index) {
        for (int level = 1; level <= top; ++level) {
            Pending& p = pending_[level];
            if (p.active) index.remember(level, p.first, p.startOffset, p.sum);
            p.active = false;
        }
    }

private:
    struct Pending {
        bool active = false;
        std::int64_t first = 0;
        int startOffset = 0;
        Summary sum;
    };
    std::array<Pending, UltTrackIndex::kLevels> pending_{};
};

// The bytes of one walk, read a piece at a time, never beyond its end: the events
// from a boundary to the first boundary at or past a stretch's start end within 6
// bytes behind it (an event is at most 7 bytes). What a piece read behind the walk's
// next boundary serves the next piece, so that no byte is read twice.
class EventPieces {
public:
    EventPieces(FieldReader& reader, UltTrackIndex& index, std::int64_t end)
        : reader_(reader), index_(index), end_(end) {}

    // The bytes from `from` to the events' end behind until, or to the walk's end;
    // nothing after an input error.
    std::optional<std::span<const std::uint8_t>> upTo(std::int64_t from, std::int64_t until) {
        const std::int64_t to =
            std::max(from, std::min(end_, until + static_cast<std::int64_t>(kRepeatEventSize) - 1));
        std::int64_t kept = 0;
        if (from >= heldFrom_ && from < heldTo_) {
            kept = std::min(heldTo_, to) - from;
            std::memmove(buffer_.data(), buffer_.data() + (from - heldFrom_), static_cast<std::size_t>(kept));
        }
        const auto bytes = std::span(buffer_).first(static_cast<std::size_t>(to - from));
        if (from + kept < to && !reader_.read(from + kept, bytes.subspan(static_cast<std::size_t>(kept))))
            return std::nullopt;
        index_.eventBytesRead += static_cast<std::uint64_t>(to - from - kept);
        heldFrom_ = from;
        heldTo_ = to;
        return bytes;
    }

private:
    FieldReader& reader_;
    UltTrackIndex& index_;
    std::int64_t end_;
    std::array<std::uint8_t, kStretchBytes + kRepeatEventSize - 1> buffer_;
    std::int64_t heldFrom_ = 0;
    std::int64_t heldTo_ = 0;  // the file's bytes [heldFrom_, heldTo_) are in buffer_
};

// The highest level whose stretches start at stretch first.
int topLevelAt(std::int64_t first) {
    int top = 0;
    while (top + 1 < UltTrackIndex::kLevels && first % UltTrackIndex::stretchesOf(top + 1) == 0) ++top;
    return top;
}

}  // namespace

// The stretches the index knows pass in one step each, the others event by event (and
// into the index), and the piece in which the walk ends event by event.
std::optional<std::int64_t> ultTracksEnd(FieldReader& reader, UltTrackIndex& index, std::int64_t offset,
                                         int tracks, std::int64_t limit) {
    const std::int64_t available = std::min(std::int64_t{tracks} * kUltMaxTrackBytes, limit - offset);
    // A track takes at least one repeat event of 7 bytes: tracks that cannot fit are not walked.
    if (std::int64_t{tracks} * static_cast<std::int64_t>(kRepeatEventSize) > available) return kUltNotATrack;
    const std::int64_t walkEnd = offset + available;
    index.follow(reader.generation());

    TrackWalk walk{offset, std::int64_t{tracks} * kRows};
    EventPieces pieces(reader, index, walkEnd);
    auto finish = [&](Walked walked) { return walked == Walked::Ended ? walk.at : kUltNotATrack; };

    // The stretch of the walk's next boundary; a walk that begins further into a
    // stretch walks its first events to the start of the next.
    std::int64_t first = walk.at / kStretchBytes;
    if (walk.at - first * kStretchBytes >= UltTrackIndex::kStartOffsets) {
        ++first;
        const auto piece = pieces.upTo(walk.at, first * kStretchBytes);
        if (!piece) return std::nullopt;
        const Walked walked = walkEvents(*piece, first * kStretchBytes, walk);
        if (walked != Walked::Reached) return finish(walked);
    }

    PendingSums pending;
    while (true) {
        const int startOffset = static_cast<int>(walk.at - first * kStretchBytes);
        const int top = topLevelAt(first);
        pending.closeUpTo(top, index);

        // The widest stretch known from here that the walk passes whole.
        std::optional<Summary> step;
        int stepLevel = top;
        for (; stepLevel >= 0; --stepLevel) {
            const std::optional<Summary> known = index.known(stepLevel, first, startOffset);
            if (!known) {
                if (stepLevel > 0) pending.start(stepLevel, first, startOffset);
                continue;
            }
            if (known->rows < walk.rowsLeft) {
                step = known;
                break;
            }
        }
        if (!step) {
            Summary stretch;
            // None: the stretch of level 0 event by event.
            const std::int64_t until = (first + 1) * kStretchBytes;
            const auto piece = pieces.upTo(walk.at, until);
            if (!piece) return std::nullopt;
            const bool reachesUntil = walk.at + static_cast<std::int64_t>(piece->size()) >= until;
            if (reachesUntil && summarizeEvents(*piece, walk.at, until, stretch)) {
                index.remember(0, first, startOffset, stretch);
                if (stretch.rows < walk.rowsLeft) {
                    step = stretch;
                    stepLevel = 0;
                }
            }
            // The walk ends in this stretch, or its bytes end first.
            if (!step) return finish(walkEvents(*piece, until, walk));
        }

        if (step->rejectedRows >> walk.row() & 1) return kUltNotATrack;
        const std::int64_t next = first + UltTrackIndex::stretchesOf(stepLevel);
        const std::int64_t to = next * kStretchBytes + step->endOffset;
        if (to > walkEnd) return kUltNotATrack;  // it needs bytes beyond its end: no need to go on
        pending.add(stepLevel + 1, *step);
        walk.at = to;
        walk.rowsLeft -= step->rows;
        first = next;
    }
}

// Event by event, without the look for markers or the index: the plain walk the
// others are held to.
std::int64_t ultTracksLength(std::span<const std::uint8_t> bytes, int tracks) {
    std::size_t at = 0;
    for (int track = 0; track < tracks; ++track) {
        for (int row = 0; row < kRows;) {
            if (at >= bytes.size()) return kUltTracksCut;
            int rows = 1;
            std::size_t eventSize = kEventSize;
            if (bytes[at] == kRepeatMarker) {
                if (at + 1 >= bytes.size()) return kUltTracksCut;
                rows = bytes[at + 1];
                eventSize = kRepeatEventSize;
                if (rows == 0 || row + rows > kRows) return kUltNotATrack;
            }
            if (at + eventSize > bytes.size()) return kUltTracksCut;
            at += eventSize;
            row += rows;
        }
    }
    return static_cast<std::int64_t>(at);
}

Verdict recognizeUlt(FieldReader& reader, UltTrackIndex& trackIndex) {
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

    const auto tracksEnd =
        ultTracksEnd(reader, trackIndex, tracksAt, tracks, reader.fileSize() - sampleBytes);
    if (!tracksEnd) return missingField(reader, kAdvance);
    if (*tracksEnd == kUltNotATrack) return Verdict::rejected(kAdvance);
    const std::int64_t size = *tracksEnd + sampleBytes - start;
    if (!rangeFits(start, size, reader.fileSize())) return Verdict::rejected(kAdvance);

    std::array<std::uint8_t, kTitleLength> title;
    if (!reader.read(start + kTitleOffset, title)) return missingField(reader, kAdvance);
    return foundBehindItsEnd(reader.find(), kHeader, "ult", ".ult", start, size, Title(title, false));
}

// The format as the signature table lists it.
namespace {

using namespace std::string_view_literals;

constexpr FormatRow kFormatRows[] = {{"MAS_UTrack_V00"sv, judgedBy<recognizeUlt>}};
constexpr FormatSwitch kFormatSwitches[] = {{"/ULT", "/ult"}};

}  // namespace

constinit const FormatDescriptor kUltFormat =
    describeFormat<UltTrackIndex>("ult", kFormatRows, kFormatSwitches);

}  // namespace tunedrg
