// MadTracker 2 modules (MT2): a header, then structures one behind the other, each
// with its length or count stored, and no total length: the module ends where a walk
// through all of them ends, behind the last sample's data.
//
// Module, from its first byte (the find); words little-endian:
//      0    4  "MT20"                          the pattern
//      4    4  user id                         not read
//      8    2  version                         0200h to 02FFh
//     10   32  tracker name                    not read
//     42   64  title                           shown in the report
//    106    2  orders                          at most 256
//    108    2  restart                         not read
//    110    2  patterns P
//    112    2  channels C                      1 to 64, drum channels aside
//    114    4  samples per tick, ticks per line, lines per beat   not read
//    118    4  flags                           02h automation, 08h drum automation,
//                                              10h master automation
//    122    2  instruments                     at most 255
//    124    2  samples                         at most 256
//    126  256  order list
//    382    2  drums size                      not 0: 274 bytes of drum data follow,
//                                              whatever it says (MadTracker 2.0 files
//                                              store 8 too little), the first word of
//                                              them the drum pattern count D
//              extra data: a double word, its length, and that many bytes of
//              sub-chunks (an id, a length double word, the data); the first
//              double word of a VST2 sub-chunk is the count of VST slots V
//              P patterns: rows (2), data size (4), the data padded to even length
//              with drums, D drum patterns: rows (2), 32 bytes a row
//              with automation, for every pattern E envelopes, E = C (+ 8 with drum
//              automation and drums) (+ V from version 2.50 on) (+ 1 with master
//              automation): flags and effect id, double words each from version
//              2.03 on, words before, then 260 bytes for every bit set in the flags
//              255 instrument slots: name (32), length L (4), then L bytes, but 428
//              when L is 32 (the size older versions stored for a longer record),
//              and 4 more from version 2.02 on when L is not 0; the first word of
//              the bytes of an instrument is its sample count
//              256 sample slots: name (32), length (4), the bytes: a 26-byte header
//              +0    4  data length in bytes
//             +10    1  flags                 01h or 04h: the data is a file's name
//              the sample groups: 8 bytes for every sample of every instrument below
//              the instrument count whose slot is not empty
//              the sample data, for every sample below the sample count with a
//              header: its data length in bytes, or for a sample in a file of its
//              own a double word (the name's length), 12 reserved bytes and the name
#include "formats/trackers/mt2.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <optional>
#include <string_view>

#include "formats/core/byte_order.hpp"
#include "formats/core/held_stretch.hpp"
#include "platform/cp866.hpp"

namespace tunedrg {

namespace {

constexpr std::int64_t kAdvance = 1;

constexpr std::int64_t kVersionOffset = 8;
constexpr std::int64_t kTitleOffset = 42;
constexpr std::size_t kTitleLength = 64;
constexpr std::int64_t kOrdersOffset = 106;
constexpr std::int64_t kPatternsOffset = 110;
constexpr std::int64_t kChannelsOffset = 112;
constexpr std::int64_t kFlagsOffset = 118;
constexpr std::int64_t kInstrumentsOffset = 122;
constexpr std::int64_t kSamplesOffset = 124;
constexpr std::int64_t kHeaderSize = 126;
constexpr std::int64_t kOrderListSize = 256;
constexpr std::int64_t kDrumsSizeOffset = kHeaderSize + kOrderListSize;
constexpr std::int64_t kDrumDataSize = 274;  // pattern count 2, 8 drum samples 2 each, drum orders 256

constexpr std::uint16_t kFirstVersion = 0x0200;
constexpr std::uint16_t kLastVersion = 0x02FF;
constexpr std::uint16_t kLongEnvelopeHeads = 0x0203;  // flags and effect id as double words
constexpr std::uint16_t kInstrumentTail = 0x0202;     // 4 more bytes in every instrument
constexpr std::uint16_t kVstEnvelopes = 0x0250;       // an envelope for every VST slot
constexpr std::uint16_t kMostOrders = 256;
constexpr std::uint16_t kMostChannels = 64;
constexpr std::uint16_t kMostInstruments = 255;
constexpr std::uint16_t kMostSamples = 256;

constexpr std::uint32_t kAutomation = 0x02;
constexpr std::uint32_t kDrumAutomation = 0x08;
constexpr std::uint32_t kMasterAutomation = 0x10;
constexpr std::int64_t kDrumChannels = 8;

constexpr std::int64_t kSubChunkHeadSize = 8;
constexpr std::array<std::uint8_t, 4> kVstChunk = {'V', 'S', 'T', '2'};
constexpr std::int64_t kPatternHeadSize = 6;  // rows 2, data size 4
constexpr std::int64_t kDrumRowSize = 32;
constexpr std::int64_t kEnvelopeBodySize = 4 + 64 * 4;  // per flag bit: 64 points of 4 bytes and 4 more

constexpr int kInstrumentSlots = 255;
constexpr int kSampleSlots = 256;
constexpr std::int64_t kSlotNameSize = 32;
constexpr std::int64_t kSlotHeadSize = kSlotNameSize + 4;
constexpr std::uint32_t kShortInstrumentLength = 32;
constexpr std::int64_t kLongInstrumentLength = 32 + 108 + 4 * 72;  // with four 72-byte envelopes
constexpr std::int64_t kGroupSize = 8;
constexpr std::int64_t kSampleHeaderSize = 26;
constexpr std::int64_t kSampleFlagsInHeader = 10;
constexpr std::uint8_t kExternalSample = 0x05;
// The stretch of slots held for one find: the slots take at least 18,396 bytes, and
// a slot beyond it is read field by field.
constexpr std::int64_t kSlotStretch = 64 * 1024;
constexpr std::int64_t kExternalHeadSize = 4 + 12;  // name length, reserved

// Sample header: data length 4, rate 4, depth, channels, flags, loop type, loop start
// 4, loop end 4, volume 2, pan, note, samples per beat 2.
static_assert(4 + 4 + 1 + 1 == kSampleFlagsInHeader &&
              kSampleFlagsInHeader + 1 + 1 + 4 + 4 + 2 + 1 + 1 + 2 == kSampleHeaderSize);
static_assert(kDrumDataSize == 2 + 8 * 2 + 256);

// The kinds of runs in the memory.
constexpr int kPatternRun = 0;
constexpr int kDrumPatternRun = 1;
constexpr int kLongEnvelopeRun = 2;
constexpr int kShortEnvelopeRun = 3;

constexpr Cp866Text kHeader{"Найден MT2"};

struct Header {
    std::uint16_t version = 0;
    std::uint16_t patterns = 0;
    std::uint16_t channels = 0;
    std::uint32_t flags = 0;
    std::uint16_t instruments = 0;
    std::uint16_t samples = 0;
};

enum class Step { Done, Rejected, Missing };

Verdict verdictOf(Step step, const FieldReader& reader) {
    return step == Step::Missing ? missingField(reader, kAdvance) : Verdict::rejected(kAdvance);
}

// A broken step rejects the find (a field beyond the end of the file as a record that
// is none); an input error ends the scan.
Verdict verdictOf(const CountedStep& walk) {
    return walk.kind == CountedStep::Kind::InputError ? Verdict::endsScan() : Verdict::rejected(kAdvance);
}

// The first VST2 sub-chunk at or behind link on the chain of sub-chunks (each one
// 8 bytes and its length behind the one before), looked for while a sub-chunk header
// starts at least 8 bytes before end: its offset, or nothing when there is none there
// (or a field is missing: then the reader is spent).
//
// What a walk learns holds for every later walk, whatever its end: the links it passed
// are no VST2 sub-chunks, up to where it stopped. So the memory remembers, for the
// links passed, the link the walk stopped at (the VST2 sub-chunk, or the first it did
// not look at), and a later walk goes on from there: headers nested in the sub-chunks
// of one long extra data walk its chain about once.
std::optional<std::int64_t> nextVstChunk(FieldReader& reader, ChainMemory& memory, std::int64_t link,
                                         std::int64_t end) {
    memory.beginWalk(reader.generation(), reader.find());
    while (end - link >= kSubChunkHeadSize) {
        if (const auto known = memory.knownEnd(link); known && *known != link) {
            if (*known == ChainMemory::kMissing) break;  // not learnt here: no field lies beyond end
            link = *known;
            continue;
        }
        std::array<std::uint8_t, kSubChunkHeadSize> head;
        if (!reader.read(link, head)) return memory.missing(reader);
        if (std::equal(kVstChunk.begin(), kVstChunk.end(), head.begin())) {
            memory.finish(link);
            return link;
        }
        memory.pass(link);
        link += kSubChunkHeadSize + std::int64_t{le32(head.data() + 4)};
    }
    memory.finish(link);
    return std::nullopt;
}

// The count of VST slots from the sub-chunks of the extra data [from, end): the players
// read sub-chunks while 8 bytes remain, a sub-chunk's data cut at the extra data's end.
// Two VST2 sub-chunks give two counts: rejected.
Step vstSlots(FieldReader& reader, ChainMemory& memory, std::int64_t from, std::int64_t end,
              std::int64_t& slots) {
    slots = 0;
    const std::optional<std::int64_t> first = nextVstChunk(reader, memory, from, end);
    if (reader.spent()) return Step::Missing;
    if (!first) return Step::Done;
    const auto length = reader.le32(*first + 4);
    if (!length) return Step::Missing;
    const std::int64_t data = *first + kSubChunkHeadSize;
    const std::int64_t held = std::min<std::int64_t>(*length, end - data);
    if (held >= 4) {
        const auto count = reader.le32(data);
        if (!count) return Step::Missing;
        slots = *count;
    }
    const std::optional<std::int64_t> second = nextVstChunk(reader, memory, data + held, end);
    if (reader.spent()) return Step::Missing;
    return second ? Step::Rejected : Step::Done;
}

// The envelopes of one kind of head from offset: count of them.
CountedStep walkEnvelopes(FieldReader& reader, Mt2Memory& memory, bool longHeads, std::int64_t offset,
                          std::int64_t count) {
    return memory.runs.walk(
        longHeads ? kLongEnvelopeRun : kShortEnvelopeRun, offset, count, [&](std::int64_t link) {
            std::optional<std::uint32_t> flags;
            if (longHeads) {
                flags = reader.le32(link);
            } else if (const auto shortFlags = reader.le16(link)) {
                flags = *shortFlags;
            }
            if (!flags) return countedStepOf(reader, std::nullopt);
            return countedStepOf(reader,
                                 link + (longHeads ? 8 : 4) + kEnvelopeBodySize * std::popcount(*flags));
        });
}

// The 255 instrument slots from offset: where they end, and the bytes of the sample
// groups behind the sample slots.
Step instrumentSlots(FieldReader& reader, HeldStretch& bytes, const Header& header, std::int64_t& offset,
                     std::int64_t& groupBytes) {
    groupBytes = 0;
    for (int slot = 0; slot < kInstrumentSlots; ++slot) {
        const auto length = bytes.le32(offset + kSlotNameSize);
        if (!length) return Step::Missing;
        std::int64_t stored =
            *length == kShortInstrumentLength ? kLongInstrumentLength : std::int64_t{*length};
        if (header.version >= kInstrumentTail && *length != 0) stored += 4;
        const std::int64_t data = offset + kSlotHeadSize;
        if (slot < header.instruments && *length != 0) {
            if (stored < 2) return Step::Rejected;  // no sample count
            const auto samples = bytes.le16(data);
            if (!samples) return Step::Missing;
            groupBytes += kGroupSize * *samples;
        }
        offset = data + stored;
        if (offset > reader.fileSize()) return Step::Missing;
    }
    return Step::Done;
}

// The 256 sample slots from offset: where they end, and the bytes of the sample data
// of the samples below the sample count.
Step sampleSlots(FieldReader& reader, HeldStretch& bytes, const Header& header, std::int64_t& offset,
                 std::array<std::int64_t, kSampleSlots>& headers) {
    for (int slot = 0; slot < kSampleSlots; ++slot) {
        const auto length = bytes.le32(offset + kSlotNameSize);
        if (!length) return Step::Missing;
        const std::int64_t data = offset + kSlotHeadSize;
        headers[static_cast<std::size_t>(slot)] = -1;
        if (slot < header.samples && *length != 0) {
            if (*length < kSampleHeaderSize) return Step::Rejected;
            headers[static_cast<std::size_t>(slot)] = data;
        }
        offset = data + *length;
        if (offset > reader.fileSize()) return Step::Missing;
    }
    return Step::Done;
}

Step sampleData(FieldReader& reader, HeldStretch& bytes, const Header& header,
                const std::array<std::int64_t, kSampleSlots>& headers, std::int64_t& offset) {
    for (int slot = 0; slot < header.samples; ++slot) {
        const std::int64_t at = headers[static_cast<std::size_t>(slot)];
        if (at < 0) continue;
        const auto length = bytes.le32(at);
        const auto flags = bytes.u8(at + kSampleFlagsInHeader);
        if (!length || !flags) return Step::Missing;
        if (*flags & kExternalSample) {
            const auto nameLength = bytes.le32(offset);
            if (!nameLength) return Step::Missing;
            offset += kExternalHeadSize + *nameLength;
        } else {
            offset += *length;
        }
        if (offset > reader.fileSize()) return Step::Missing;
    }
    return Step::Done;
}

}  // namespace

Verdict recognizeMt2(FieldReader& reader, Mt2Memory& memory) {
    const std::int64_t start = reader.find();
    memory.runs.beginFind(reader.generation(), start);
    const auto version = reader.le16(start + kVersionOffset);
    if (!version) return missingField(reader, kAdvance);
    if (*version < kFirstVersion || *version > kLastVersion) return Verdict::rejected(kAdvance);
    const auto orders = reader.le16(start + kOrdersOffset);
    const auto patterns = reader.le16(start + kPatternsOffset);
    const auto channels = reader.le16(start + kChannelsOffset);
    const auto flags = reader.le32(start + kFlagsOffset);
    const auto instruments = reader.le16(start + kInstrumentsOffset);
    const auto samples = reader.le16(start + kSamplesOffset);
    if (!orders || !patterns || !channels || !flags || !instruments || !samples)
        return missingField(reader, kAdvance);
    if (*orders > kMostOrders || *channels == 0 || *channels > kMostChannels ||
        *instruments > kMostInstruments || *samples > kMostSamples)
        return Verdict::rejected(kAdvance);
    const Header header{*version, *patterns, *channels, *flags, *instruments, *samples};

    const auto drumsSize = reader.le16(start + kDrumsSizeOffset);
    if (!drumsSize) return missingField(reader, kAdvance);
    const bool drums = *drumsSize != 0;
    std::uint16_t drumPatterns = 0;
    std::int64_t at = start + kDrumsSizeOffset + 2;
    if (drums) {
        const auto count = reader.le16(at);
        if (!count) return missingField(reader, kAdvance);
        drumPatterns = *count;
        at += kDrumDataSize;
    }
    const auto extraLength = reader.le32(at);
    if (!extraLength) return missingField(reader, kAdvance);
    const std::int64_t extra = at + 4;
    at = extra + *extraLength;
    if (at > reader.fileSize()) return Verdict::rejected(kAdvance);

    const CountedStep stored = memory.runs.walk(kPatternRun, at, header.patterns, [&](std::int64_t link) {
        const auto dataSize = reader.le32(link + 2);
        if (!dataSize) return countedStepOf(reader, std::nullopt);
        return countedStepOf(reader,
                             link + kPatternHeadSize + ((std::int64_t{*dataSize} + 1) & ~std::int64_t{1}));
    });
    if (!stored.reached()) return verdictOf(stored);
    at = stored.next;
    if (drums) {
        const CountedStep drummed =
            memory.runs.walk(kDrumPatternRun, at, drumPatterns, [&](std::int64_t link) {
                const auto rows = reader.le16(link);
                if (!rows) return countedStepOf(reader, std::nullopt);
                return countedStepOf(reader, link + 2 + kDrumRowSize * *rows);
            });
        if (!drummed.reached()) return verdictOf(drummed);
        at = drummed.next;
    }
    if (header.flags & kAutomation) {
        std::int64_t vstSlotCount = 0;
        if (header.version >= kVstEnvelopes) {
            if (const Step step =
                    vstSlots(reader, memory.subChunks, extra, extra + *extraLength, vstSlotCount);
                step != Step::Done)
                return verdictOf(step, reader);
        }
        const std::int64_t envelopes =
            ((header.flags & kDrumAutomation) && drums ? header.channels + kDrumChannels : header.channels) +
            vstSlotCount + ((header.flags & kMasterAutomation) ? 1 : 0);
        // The players count envelopes in 32 bits.
        if (envelopes > 0xFFFFFFFF) return Verdict::rejected(kAdvance);
        const CountedStep automated = walkEnvelopes(reader, memory, header.version >= kLongEnvelopeHeads, at,
                                                    envelopes * header.patterns);
        if (!automated.reached()) return verdictOf(automated);
        at = automated.next;
    }

    // The slots take 511 fields at least, read where the source holds them.
    HeldStretch slots(reader, at, kSlotStretch);
    std::int64_t groupBytes = 0;
    if (const Step step = instrumentSlots(reader, slots, header, at, groupBytes); step != Step::Done)
        return verdictOf(step, reader);
    std::array<std::int64_t, kSampleSlots> sampleHeaders;
    if (const Step step = sampleSlots(reader, slots, header, at, sampleHeaders); step != Step::Done)
        return verdictOf(step, reader);
    at += groupBytes;
    if (at > reader.fileSize()) return Verdict::rejected(kAdvance);
    if (const Step step = sampleData(reader, slots, header, sampleHeaders, at); step != Step::Done)
        return verdictOf(step, reader);

    const std::int64_t size = at - start;
    if (!rangeFits(start, size, reader.fileSize())) return Verdict::rejected(kAdvance);
    std::array<std::uint8_t, kTitleLength> title;
    if (!reader.read(start + kTitleOffset, title)) return missingField(reader, kAdvance);
    return foundBehindItsEnd(reader.find(), kHeader, "mt2", ".mt2", start, size, Title(title, false));
}

// The format as the signature table lists it.
namespace {

using namespace std::string_view_literals;

constexpr FormatRow kFormatRows[] = {{"MT20"sv, judgedBy<recognizeMt2>}};
constexpr FormatSwitch kFormatSwitches[] = {{"/MT2", "/mt2"}};

}  // namespace

constinit const FormatDescriptor kMt2Format = describeFormat<Mt2Memory>("mt2", kFormatRows, kFormatSwitches);

}  // namespace tunedrg
