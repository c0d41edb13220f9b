// Creative Music Files and Reality AdLib Tracker tunes.
//
// CMF, from its first byte (the find); words little-endian, unsigned:
//    0   4  "CTMF"                  the pattern
//    4   2  version                 0100h or 0101h
//    6   2  instrument block        offset from the find; 16 bytes per instrument
//    8   2  music block             offset from the find
//   10   4  ticks per quarter note and per second: not read
//   14   2  title                   offset of a zero-ended text, 0 for none
//   16   4  composer and remarks    offsets: not read
//   20  16  channels in use         not read
//   36   1  instrument count        version 0100h (a 37-byte header)
//   36   2  instrument count        version 0101h, then the tempo (a 40-byte header)
// The music block is one track of timed MIDI events as in a standard MIDI file: a
// variable-length delta time, then a channel message (running status allowed), a
// system exclusive message (F0h or F7h, a variable-length count, the bytes) or a meta
// event (FFh, its type, a variable-length count, the bytes). The music ends behind the
// end-of-track meta event FFh 2Fh 00h. The file ends at the music's end, or at the
// instrument block's end where that lies behind it.
//
// RAD (version 1.0), from the find:
//    0  16  "RAD by REALiTY!!"      the pattern
//   16   1  version                 10h
//   17   1  flags                   bit 7: a description follows; bit 5 unused
//   18      the description, up to and with its zero byte, when flagged
//           instruments: a number byte (rising, 1 to 127; 0 ends the list), 11 bytes
//           the order list: a length byte (at most 128), the entries (a pattern below
//           32, or 80h + an entry number below the length: a jump)
//           32 pattern offsets, 2 bytes each, from the find; 0: no pattern
// A pattern: lines, each a line byte (bit 7: the last line; bits 0-6: the line, below
// 64), then notes, each a channel byte (bit 7: the line's last note; bits 0-3: the
// channel, below 9), a note byte, an instrument/effect byte and, when its low four bits
// (the effect) are not 0, a parameter byte. The tune ends at the end of its pattern
// table or of its last pattern, whichever lies behind.
// A pattern's last note may lack its parameter byte where the file ends there (written
// so by early versions of the tracker): the tune then ends with the file.
// Version 2.1 tunes (version byte 21h) are not recognized.
#include "formats/sequenced/cmf_rad.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>

#include "formats/core/event_walk.hpp"
#include "platform/cp866.hpp"

namespace tunedrg {

namespace {

constexpr std::int64_t kRejectAdvance = 1;
constexpr std::int64_t kBroken = kBrokenWalk;

Find findOf(std::string_view header, std::string_view shortName, std::int64_t start, std::int64_t size,
            std::string_view extension) {
    Find find;
    find.header = header;
    find.shortName = shortName;
    find.start = start;
    find.size = size;
    find.extension = extension;
    return find;
}

// ---- CMF ----

constexpr std::int64_t kCmfVersionField = 4;
constexpr std::int64_t kCmfInstrumentField = 6;
constexpr std::int64_t kCmfMusicField = 8;
constexpr std::int64_t kCmfTitleField = 14;
constexpr std::int64_t kCmfCountField = 36;
constexpr std::int64_t kCmfHeaderSize10 = 37;
constexpr std::int64_t kCmfHeaderSize11 = 40;
constexpr std::int64_t kCmfInstrumentSize = 16;
constexpr std::uint16_t kCmfVersion10 = 0x0100;
constexpr std::uint16_t kCmfVersion11 = 0x0101;
constexpr std::uint8_t kMetaEvent = 0xFF;
constexpr std::uint8_t kEndOfTrack = 0x2F;

static_assert(kCmfCountField + 1 == kCmfHeaderSize10 && kCmfCountField + 2 + 2 == kCmfHeaderSize11);

constexpr Cp866Text kCmfHeader{"Найден CMF"};

// The offset behind the end-of-track event of the events from music, or kBroken.
// Nothing after an input error.
std::optional<std::int64_t> cmfMusicEnd(FieldReader& reader, ChainMemory& walks, std::int64_t music) {
    WalkBytes bytes(reader);
    walks.beginWalk(reader.generation(), eventLink(reader.find(), 0));
    std::int64_t at = music;
    std::uint8_t running = 0;
    const auto broken = [&] { return brokenWalk(bytes, walks); };
    for (;;) {
        const EventStep step = stepToEvent(bytes, walks, at, running);
        if (step.known) return walks.finish(*step.known);
        if (!step.first) return broken();
        at = step.at;
        const std::uint8_t first = *step.first;
        const std::uint8_t status = eventStatus(first, running, at);
        if (status == 0) return broken();  // a data byte with no status in force
        if (status < 0xF0) {
            running = status;
            at += channelDataBytes(status);
            if (!reader.contains(at - 1, 1)) return broken();
            continue;
        }
        // System exclusive and meta events end any running status.
        running = 0;
        std::optional<std::uint8_t> type;
        if (status == kMetaEvent) {
            type = bytes.at(at++);
            if (!type) return broken();
        } else if (status != 0xF0 && status != 0xF7) {
            return broken();  // no other system message is stored in a track
        }
        const auto count = readQuantity(bytes, at);
        if (!count) return broken();
        at = count->end + count->value;
        if (count->value != 0 && !reader.contains(at - 1, 1)) return broken();
        if (type == kEndOfTrack) return walks.finish(at);
    }
}

// The title the header points to: its bytes up to the zero byte, at most a title's
// capacity, when they lie inside the file.
std::optional<Title> cmfTitle(FieldReader& reader, std::int64_t title) {
    std::array<std::uint8_t, Title::kCapacity> text{};
    std::size_t length = 0;
    WalkBytes bytes(reader);
    while (length < text.size()) {
        const auto byte = bytes.at(title + static_cast<std::int64_t>(length));
        if (!byte || *byte == 0) break;
        text[length++] = *byte;
    }
    if (length == 0) return std::nullopt;
    return Title(std::span<const std::uint8_t>(text.data(), length), false);
}

// ---- RAD ----

constexpr std::int64_t kRadVersionField = 16;
constexpr std::int64_t kRadFlagsField = 17;
constexpr std::int64_t kRadDescription = 18;
constexpr std::uint8_t kRadVersion10 = 0x10;
constexpr std::uint8_t kRadDescriptionFlag = 0x80;
constexpr std::uint8_t kRadUnusedFlag = 0x20;
constexpr std::uint8_t kRadMaxInstrument = 127;
constexpr std::int64_t kRadInstrumentSize = 11;
constexpr std::uint8_t kRadMaxOrders = 128;
constexpr std::uint8_t kRadJump = 0x80;
constexpr int kRadPatterns = 32;
constexpr std::int64_t kRadPatternOffsetSize = 2;
constexpr std::uint8_t kRadLast = 0x80;
constexpr std::uint8_t kRadLines = 64;
constexpr std::uint8_t kRadChannels = 9;

static_assert(kRadFlagsField + 1 == kRadDescription);

constexpr Cp866Text kRadHeader{"Найден RAD"};

// What the pattern walk expects at a link: a line byte, or a note of a line that more
// lines follow, or a note of the last line. The description walk shares the memory.
enum class RadState : std::int64_t { Line = 0, Note = 1, LastLineNote = 2, Description = 3 };
std::int64_t radLink(std::int64_t offset, RadState state) {
    return offset * 4 + static_cast<std::int64_t>(state);
}

// The offset behind the pattern at pattern, or kBroken. Nothing after an input error.
std::optional<std::int64_t> radPatternEnd(FieldReader& reader, ChainMemory& walks, std::int64_t pattern) {
    WalkBytes bytes(reader);
    walks.beginWalk(reader.generation(), radLink(reader.find(), RadState::Line));
    std::int64_t at = pattern;
    RadState state = RadState::Line;
    for (;;) {
        const std::int64_t link = radLink(at, state);
        if (const auto known = walks.knownEnd(link)) return walks.finish(*known);
        walks.pass(link);
        const auto lead = bytes.at(at++);
        if (!lead) break;
        if (state == RadState::Line) {
            if ((*lead & 0x7F) >= kRadLines) break;
            state = (*lead & kRadLast) != 0 ? RadState::LastLineNote : RadState::Note;
            continue;
        }
        if ((*lead & 0x0F) >= kRadChannels) break;
        bytes.at(at++);  // note byte: any value
        const auto instrument = bytes.at(at++);
        if (!instrument) break;
        const bool endsPattern = (*lead & kRadLast) != 0 && state == RadState::LastLineNote;
        if ((*instrument & 0x0F) != 0) {
            // Tunes of early versions of the tracker lack the parameter of the
            // pattern's last note; such a tune is whole where the file ends there.
            if (endsPattern && at == reader.fileSize()) return walks.finish(at);
            if (!bytes.at(at++)) break;
        }
        if (endsPattern) return walks.finish(at);
        if ((*lead & kRadLast) != 0) state = RadState::Line;
    }
    if (bytes.failed()) {
        walks.abandon();
        return std::nullopt;
    }
    return walks.finish(kBroken);
}

// The offset behind the description's zero byte, or kBroken. Nothing after an input
// error.
std::optional<std::int64_t> radDescriptionEnd(FieldReader& reader, ChainMemory& walks, std::int64_t text) {
    WalkBytes bytes(reader);
    walks.beginWalk(reader.generation(), radLink(reader.find(), RadState::Line));
    for (std::int64_t at = text;; ++at) {
        const std::int64_t link = radLink(at, RadState::Description);
        if (const auto known = walks.knownEnd(link)) return walks.finish(*known);
        walks.pass(link);
        const auto byte = bytes.at(at);
        if (!byte) break;
        if (*byte == 0) return walks.finish(at + 1);
    }
    if (bytes.failed()) {
        walks.abandon();
        return std::nullopt;
    }
    return walks.finish(kBroken);
}

}  // namespace

Verdict recognizeCmf(FieldReader& reader, ChainMemory& eventWalks) {
    const std::int64_t start = reader.find();
    const auto version = reader.le16(start + kCmfVersionField);
    const auto instruments = reader.le16(start + kCmfInstrumentField);
    const auto music = reader.le16(start + kCmfMusicField);
    const auto title = reader.le16(start + kCmfTitleField);
    if (!version || !instruments || !music || !title) return missingField(reader, kRejectAdvance);
    if (*version != kCmfVersion10 && *version != kCmfVersion11) return Verdict::rejected(kRejectAdvance);
    const bool old = *version == kCmfVersion10;
    const std::int64_t headerSize = old ? kCmfHeaderSize10 : kCmfHeaderSize11;
    std::optional<std::uint16_t> count;
    if (old) {
        if (const auto byte = reader.u8(start + kCmfCountField)) count = *byte;
    } else {
        count = reader.le16(start + kCmfCountField);
    }
    if (!count) return missingField(reader, kRejectAdvance);
    if (*instruments < headerSize || *music < headerSize) return Verdict::rejected(kRejectAdvance);

    const auto musicEnd = cmfMusicEnd(reader, eventWalks, start + *music);
    if (!musicEnd) return missingField(reader, kRejectAdvance);
    if (*musicEnd == kBroken) return Verdict::rejected(kRejectAdvance);
    const std::int64_t instrumentEnd = start + *instruments + kCmfInstrumentSize * *count;
    const std::int64_t size = std::max(*musicEnd, instrumentEnd) - start;
    if (!rangeFits(start, size, reader.fileSize())) return Verdict::rejected(kRejectAdvance);
    Find find = findOf(kCmfHeader, "cmf", start, size, ".cmf");
    if (*title >= headerSize) find.title = cmfTitle(reader, start + *title);
    if (reader.spent()) return missingField(reader, kRejectAdvance);
    return Verdict::found(find, size);
}

Verdict recognizeRad(FieldReader& reader, ChainMemory& walks) {
    const std::int64_t start = reader.find();
    const auto version = reader.u8(start + kRadVersionField);
    const auto flags = reader.u8(start + kRadFlagsField);
    if (!version || !flags) return missingField(reader, kRejectAdvance);
    if (*version != kRadVersion10 || (*flags & kRadUnusedFlag) != 0) return Verdict::rejected(kRejectAdvance);

    std::int64_t at = start + kRadDescription;
    if ((*flags & kRadDescriptionFlag) != 0) {
        const auto end = radDescriptionEnd(reader, walks, at);
        if (!end) return missingField(reader, kRejectAdvance);
        if (*end == kBroken) return Verdict::rejected(kRejectAdvance);
        at = *end;
    }
    for (std::uint8_t last = 0;;) {
        const auto number = reader.u8(at++);
        if (!number) return missingField(reader, kRejectAdvance);
        if (*number == 0) break;
        if (*number <= last || *number > kRadMaxInstrument) return Verdict::rejected(kRejectAdvance);
        last = *number;
        at += kRadInstrumentSize;
    }
    const auto orders = reader.u8(at++);
    if (!orders) return missingField(reader, kRejectAdvance);
    if (*orders > kRadMaxOrders) return Verdict::rejected(kRejectAdvance);
    std::array<std::uint8_t, kRadMaxOrders> orderList{};
    if (!reader.read(at, std::span<std::uint8_t>(orderList.data(), *orders)))
        return missingField(reader, kRejectAdvance);
    for (std::uint8_t i = 0; i < *orders; ++i) {
        const std::uint8_t entry = orderList[i];
        const bool valid = (entry & kRadJump) != 0 ? (entry & 0x7F) < *orders : entry < kRadPatterns;
        if (!valid) return Verdict::rejected(kRejectAdvance);
    }
    at += *orders;

    std::array<std::uint8_t, kRadPatterns * kRadPatternOffsetSize> table;
    if (!reader.read(at, table)) return missingField(reader, kRejectAdvance);
    std::int64_t end = at + static_cast<std::int64_t>(table.size());
    for (int i = 0; i < kRadPatterns; ++i) {
        const std::uint16_t offset = le16(table.data() + kRadPatternOffsetSize * i);
        if (offset == 0) continue;
        const auto patternEnd = radPatternEnd(reader, walks, start + offset);
        if (!patternEnd) return missingField(reader, kRejectAdvance);
        if (*patternEnd == kBroken) return Verdict::rejected(kRejectAdvance);
        end = std::max(end, *patternEnd);
    }
    const std::int64_t size = end - start;
    if (!rangeFits(start, size, reader.fileSize())) return Verdict::rejected(kRejectAdvance);
    return Verdict::found(findOf(kRadHeader, "rad", start, size, ".rad"), size);
}

// The format as the signature table lists it.
namespace {

using namespace std::string_view_literals;

constexpr FormatRow kCmfRows[] = {{"CTMF"sv, judgedBy<recognizeCmf>}};
constexpr FormatSwitch kCmfSwitches[] = {{"/CMF", "/cmf"}};
constexpr FormatRow kRadRows[] = {{"RAD by REALiTY!!"sv, judgedBy<recognizeRad>}};
constexpr FormatSwitch kRadSwitches[] = {{"/RAD", "/rad"}};

}  // namespace

constinit const FormatDescriptor kCmfFormat = describeFormat<ChainMemory>("cmf", kCmfRows, kCmfSwitches);
constinit const FormatDescriptor kRadFormat = describeFormat<ChainMemory>("rad", kRadRows, kRadSwitches);

}  // namespace tunedrg
