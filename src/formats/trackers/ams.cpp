// AMS modules (Extreme's Tracker 1.x, Velvet Studio 2.x): no pointers and no total
// length, only counts and length prefixes, so the module ends where a walk through
// every structure, in order, ends: behind the last sample's data.
//
// Extreme's Tracker, from its first byte (the find); words little-endian:
//      0    7  "Extreme"                       the pattern
//      7    1  version minor
//      8    1  version major                   1
//      9    1  bits 0-4: channels - 1
//     10    1  samples S
//     11    2  patterns P
//     13    2  orders O
//     15    1  MIDI channels                   not read
//     16    2  extra data length X
//     18    X  extra data
//       17·S   sample headers:
//    +0    4  length                          in samples
//   +16    1  flags                           03h packed, 80h 16-bit
//              then names, each a length byte and its bytes: the title, S sample
//              names, a name per channel, P pattern names; the message (a length
//              word and its bytes); the orders (O words); P patterns (a length
//              double word and its bytes); the sample data, sample by sample
//
// Velvet Studio:
//      0    7  "AMShdr" 1Ah                    the pattern
//      7    1  title length N
//      8    N  title                           shown in the report
//    8+N    1  version minor                   0 to 2
//    9+N    1  version major                   2
//   10+N    1  instruments I
//   11+N    2  patterns P
//   13+N    2  orders O
//   15+N 8, 3  tempo, speed, flags (8 bytes from 2.02 on, 3 before)
//              then I instruments, each: a name (length byte and bytes), its sample
//              count n, and when n is not 0: the note map (120 bytes, 96 in 2.00),
//              three envelopes (5 bytes, the last of them the point count k, then
//              3·k bytes), 5 bytes (the first: the shadow instrument) and n samples,
//              each a name and a 20-byte header:
//    +0    4  length                          in samples
//   +19    1  flags                           03h packed, 04h 16-bit
//              the composer (a name), 32 channel names, the description (an 11-byte
//              head, the packed length, unpacked length and method, whose packed
//              length counts the head and the packed text behind it), the orders (O words), P patterns (a
//              length double word and its bytes), and the sample data of every sample whose instrument
//              shadows none
//
// The sample data of a sample: nothing when its length is 0; when packed, a double
// word (the unpacked size), a double word (the packed size L), the escape byte and L
// bytes; else the length in bytes, twice that for 16-bit samples.
#include "formats/trackers/ams.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <string_view>

#include "formats/core/byte_order.hpp"
#include "formats/core/held_stretch.hpp"
#include "platform/cp866.hpp"

namespace tunedrg {

namespace {

constexpr std::int64_t kAdvance = 1;

// The kinds of runs in the memory.
constexpr int kNameRun = 0;           // names behind a length byte
constexpr int kPatternRun = 1;        // patterns behind a length double word
constexpr int kInstrumentRun96 = 2;   // Velvet Studio 2.00 instruments
constexpr int kInstrumentRun120 = 3;  // Velvet Studio 2.01 and 2.02 instruments
// An instrument takes up to 260 reads: every one of them is sampled, so that a walk
// that enters a known run jumps at once.
constexpr std::int64_t kEveryInstrument = 1;

constexpr Cp866Text kHeader{"Найден AMS"};
constexpr std::string_view kShortName = "ams";
constexpr std::string_view kExtension = ".ams";

// ---- Extreme's Tracker -------------------------------------------------------------
constexpr std::int64_t kExtremeMajorOffset = 8;
constexpr std::int64_t kExtremeChannelsOffset = 9;
constexpr std::int64_t kExtremeSamplesOffset = 10;
constexpr std::int64_t kExtremePatternsOffset = 11;
constexpr std::int64_t kExtremeOrdersOffset = 13;
constexpr std::int64_t kExtremeExtraLengthOffset = 16;
constexpr std::int64_t kExtremeHeaderSize = 18;
constexpr std::uint8_t kExtremeMajor = 1;
constexpr std::uint8_t kChannelBits = 0x1F;
constexpr std::int64_t kExtremeSampleHeaderSize = 17;
constexpr std::int64_t kExtremeFlagsInSampleHeader = 16;
constexpr std::uint8_t kExtremeSixteenBit = 0x80;

static_assert(kExtremeExtraLengthOffset + 2 == kExtremeHeaderSize);
// Sample header: length 4, loop start 4, loop end 4, pan and finetune, rate 2,
// volume, flags.
static_assert(4 + 4 + 4 + 1 + 2 + 1 == kExtremeFlagsInSampleHeader &&
              kExtremeFlagsInSampleHeader + 1 == kExtremeSampleHeaderSize);

// ---- Velvet Studio -----------------------------------------------------------------
constexpr std::int64_t kVelvetTitleLengthOffset = 7;
constexpr std::int64_t kVelvetTitleOffset = 8;
constexpr std::uint8_t kVelvetMajor = 2;
constexpr std::uint8_t kVelvetLastMinor = 2;
// Behind the title: minor, major, instruments, patterns (2), orders (2).
constexpr std::int64_t kVelvetCountsSize = 7;
constexpr std::int64_t kVelvetTempoBlock202 = 8;  // tempo 2, speed, 3 editor defaults, flags 2
constexpr std::int64_t kVelvetTempoBlockOld = 3;  // tempo, speed, flags
constexpr std::int64_t kNoteMap201 = 120;
constexpr std::int64_t kNoteMap200 = 96;
constexpr int kEnvelopes = 3;
constexpr std::int64_t kEnvelopeHeadSize = 5;
constexpr std::int64_t kPointCountInEnvelope = 4;
constexpr std::int64_t kEnvelopePointSize = 3;
constexpr std::uint8_t kMostEnvelopePoints = 64;  // the room both players have
constexpr std::int64_t kInstrumentTailSize = 5;   // shadow, fadeout 2, flags 2
constexpr std::int64_t kVelvetSampleHeaderSize = 20;
constexpr std::int64_t kVelvetFlagsInSampleHeader = 19;
constexpr std::uint8_t kVelvetSixteenBit = 0x04;
constexpr int kVelvetChannelNames = 32;
constexpr std::int64_t kDescriptionHeadSize = 11;  // packed length 4, unpacked length 4, method 3

static_assert(kEnvelopeHeadSize == kPointCountInEnvelope + 1);
// Sample header: length 4, loop start 4, loop end 4, rate 2, pan and finetune, C4
// rate 2, relative tone, volume, flags.
static_assert(4 + 4 + 4 + 2 + 1 + 2 + 1 + 1 == kVelvetFlagsInSampleHeader &&
              kVelvetFlagsInSampleHeader + 1 == kVelvetSampleHeaderSize);

// ---- both --------------------------------------------------------------------------
constexpr std::uint8_t kPackedFlags = 0x03;
constexpr std::int64_t kPackedHeadSize = 9;  // unpacked size 4, packed size 4, escape byte
constexpr std::int64_t kPackedSizeInHead = 4;

enum class Step { Done, Rejected, Missing };

Step stepOf(const FieldReader& reader) { return reader.spent() ? Step::Missing : Step::Rejected; }

Verdict verdictOf(Step step, const FieldReader& reader) {
    return step == Step::Missing ? missingField(reader, kAdvance) : Verdict::rejected(kAdvance);
}

// The verdict on a walk that did not reach its count: a broken step rejects the find
// (a field beyond the end of the file as a record that is none); an input error ends
// the scan.
Verdict verdictOf(const CountedStep& walk) {
    return walk.kind == CountedStep::Kind::InputError ? Verdict::endsScan() : Verdict::rejected(kAdvance);
}

// count names, each a length byte and its bytes, from offset.
CountedStep walkNames(FieldReader& reader, AmsMemory& memory, std::int64_t offset, std::int64_t count) {
    return memory.runs.walk(kNameRun, offset, count, [&](std::int64_t link) {
        const auto length = reader.u8(link);
        return countedStepOf(reader, length ? std::optional(link + 1 + *length) : std::nullopt);
    });
}

// count patterns, each a length double word and its bytes, from offset.
CountedStep walkPatterns(FieldReader& reader, AmsMemory& memory, std::int64_t offset, std::int64_t count) {
    return memory.runs.walk(kPatternRun, offset, count, [&](std::int64_t link) {
        const auto length = reader.le32(link);
        return countedStepOf(reader, length ? std::optional(link + 4 + std::int64_t{*length}) : std::nullopt);
    });
}

// The bytes a sample's data takes at offset, or nothing (a missing field).
std::optional<std::int64_t> sampleDataSize(FieldReader& reader, std::int64_t offset, std::uint32_t length,
                                           bool packed, bool sixteenBit) {
    if (length == 0) return 0;
    if (packed) {
        const auto packedSize = reader.le32(offset + kPackedSizeInHead);
        if (!packedSize) return std::nullopt;
        return kPackedHeadSize + std::int64_t{*packedSize};
    }
    return std::int64_t{length} * (sixteenBit ? 2 : 1);
}

// The title: a length byte and its bytes, as many of them as a title holds.
std::optional<Title> titleAt(FieldReader& reader, std::int64_t offset, std::uint8_t length) {
    std::array<std::uint8_t, Title::kCapacity> bytes{};
    const std::size_t shown = std::min<std::size_t>(length, bytes.size());
    if (!reader.read(offset, std::span(bytes.data(), shown))) return std::nullopt;
    return Title(std::span(bytes.data(), shown), false);
}

// ---- Extreme's Tracker -------------------------------------------------------------

// The end of the sample data from offset, for the S sample headers at headers.
Step extremeSampleData(FieldReader& reader, std::int64_t headers, int samples, std::int64_t& offset) {
    for (int i = 0; i < samples; ++i) {
        const std::int64_t header = headers + kExtremeSampleHeaderSize * i;
        const auto length = reader.le32(header);
        const auto flags = reader.u8(header + kExtremeFlagsInSampleHeader);
        if (!length || !flags) return Step::Missing;
        // One player reads 03h as the packed bits, the other only 01h: a sample with
        // 02h alone has two lengths.
        const std::uint8_t packedBits = *flags & kPackedFlags;
        if (*length != 0 && packedBits == 0x02) return Step::Rejected;
        const auto size =
            sampleDataSize(reader, offset, *length, packedBits != 0, *flags & kExtremeSixteenBit);
        if (!size) return Step::Missing;
        offset += *size;
        if (offset > reader.fileSize()) return Step::Missing;
    }
    return Step::Done;
}

}  // namespace

Verdict recognizeAmsExtreme(FieldReader& reader, AmsMemory& memory) {
    const std::int64_t start = reader.find();
    memory.runs.beginFind(reader.generation(), start);
    const auto major = reader.u8(start + kExtremeMajorOffset);
    const auto channelByte = reader.u8(start + kExtremeChannelsOffset);
    const auto samples = reader.u8(start + kExtremeSamplesOffset);
    const auto patterns = reader.le16(start + kExtremePatternsOffset);
    const auto orders = reader.le16(start + kExtremeOrdersOffset);
    const auto extraLength = reader.le16(start + kExtremeExtraLengthOffset);
    if (!major || !channelByte || !samples || !patterns || !orders || !extraLength)
        return missingField(reader, kAdvance);
    if (*major != kExtremeMajor) return Verdict::rejected(kAdvance);
    const int channels = (*channelByte & kChannelBits) + 1;

    const std::int64_t sampleHeaders = start + kExtremeHeaderSize + *extraLength;
    const std::int64_t titleOffset = sampleHeaders + kExtremeSampleHeaderSize * *samples;
    // The title, the sample, channel and pattern names.
    const CountedStep names = walkNames(reader, memory, titleOffset, 1 + *samples + channels + *patterns);
    if (!names.reached()) return verdictOf(names);
    const auto messageLength = reader.le16(names.next);
    if (!messageLength) return missingField(reader, kAdvance);
    const std::int64_t patternsAt = names.next + 2 + *messageLength + 2 * std::int64_t{*orders};
    if (patternsAt > reader.fileSize()) return Verdict::rejected(kAdvance);
    const CountedStep stored = walkPatterns(reader, memory, patternsAt, *patterns);
    if (!stored.reached()) return verdictOf(stored);

    std::int64_t end = stored.next;
    if (const Step step = extremeSampleData(reader, sampleHeaders, *samples, end); step != Step::Done)
        return verdictOf(step, reader);
    const std::int64_t size = end - start;
    if (!rangeFits(start, size, reader.fileSize())) return Verdict::rejected(kAdvance);
    const auto titleLength = reader.u8(titleOffset);
    if (!titleLength) return missingField(reader, kAdvance);
    const std::optional<Title> title = titleAt(reader, titleOffset + 1, *titleLength);
    if (!title) return missingField(reader, kAdvance);
    return foundBehindItsEnd(reader.find(), kHeader, kShortName, kExtension, start, size, title);
}

// ---- Velvet Studio -------------------------------------------------------------------

namespace {

// The most bytes an instrument takes: name, count, note map, three envelopes of 64
// points, the tail, and 255 samples with names of 255 bytes.
constexpr std::int64_t kLongestInstrument =
    1 + 255 + 1 + kNoteMap201 + kEnvelopes * (kEnvelopeHeadSize + kEnvelopePointSize * kMostEnvelopePoints) +
    kInstrumentTailSize + 255 * (1 + 255 + kVelvetSampleHeaderSize);
static_assert(kLongestInstrument <= static_cast<std::int64_t>(ByteSource::kMostHeld));

// One instrument at offset: where it ends, and through onSample(bytes, header,
// shadows) each of its samples' headers with whether its instrument shadows another
// (its data then lies elsewhere). Nothing when a field is missing, onSample says no,
// or the instrument is none that players read one way.
template <typename OnSample>
std::optional<std::int64_t> velvetInstrument(FieldReader& reader, std::int64_t offset, std::int64_t noteMap,
                                             OnSample onSample) {
    HeldStretch bytes(reader, offset, kLongestInstrument);
    const auto nameLength = bytes.u8(offset);
    if (!nameLength) return std::nullopt;
    std::int64_t at = offset + 1 + *nameLength;
    const auto samples = bytes.u8(at);
    if (!samples) return std::nullopt;
    at += 1;
    if (*samples == 0) return at;
    at += noteMap;
    for (int envelope = 0; envelope < kEnvelopes; ++envelope) {
        const auto points = bytes.u8(at + kPointCountInEnvelope);
        if (!points) return std::nullopt;
        if (*points > kMostEnvelopePoints) return std::nullopt;
        at += kEnvelopeHeadSize + kEnvelopePointSize * *points;
    }
    const auto shadow = bytes.u8(at);
    if (!shadow) return std::nullopt;
    at += kInstrumentTailSize;
    for (int i = 0; i < *samples; ++i) {
        const auto sampleNameLength = bytes.u8(at);
        if (!sampleNameLength) return std::nullopt;
        at += 1 + *sampleNameLength;
        if (!onSample(bytes, at, *shadow != 0)) return std::nullopt;
        at += kVelvetSampleHeaderSize;
    }
    return at;
}

// The end of the sample data from offset, for the instruments from instruments on.
Step velvetSampleData(FieldReader& reader, std::int64_t instruments, int count, std::int64_t noteMap,
                      std::int64_t& offset) {
    std::int64_t instrument = instruments;
    bool rejected = false;
    for (int i = 0; i < count; ++i) {
        const auto next = velvetInstrument(
            reader, instrument, noteMap, [&](HeldStretch& bytes, std::int64_t header, bool shadows) {
                if (shadows) return true;
                const auto length = bytes.le32(header);
                const auto flags = bytes.u8(header + kVelvetFlagsInSampleHeader);
                if (!length || !flags) return false;
                const auto size = sampleDataSize(reader, offset, *length, (*flags & kPackedFlags) != 0,
                                                 (*flags & kVelvetSixteenBit) != 0);
                if (!size) return false;
                offset += *size;
                if (offset > reader.fileSize()) {
                    rejected = true;
                    return false;
                }
                return true;
            });
        if (rejected) return Step::Rejected;
        if (!next) return stepOf(reader);
        instrument = *next;
    }
    return Step::Done;
}

}  // namespace

Verdict recognizeAmsVelvet(FieldReader& reader, AmsMemory& memory) {
    const std::int64_t start = reader.find();
    memory.runs.beginFind(reader.generation(), start);
    const auto titleLength = reader.u8(start + kVelvetTitleLengthOffset);
    if (!titleLength) return missingField(reader, kAdvance);
    const std::int64_t counts = start + kVelvetTitleOffset + *titleLength;
    const auto minor = reader.u8(counts);
    const auto major = reader.u8(counts + 1);
    const auto instruments = reader.u8(counts + 2);
    const auto patterns = reader.le16(counts + 3);
    const auto orders = reader.le16(counts + 5);
    if (!minor || !major || !instruments || !patterns || !orders) return missingField(reader, kAdvance);
    if (*major != kVelvetMajor || *minor > kVelvetLastMinor) return Verdict::rejected(kAdvance);
    const std::int64_t noteMap = *minor == 0 ? kNoteMap200 : kNoteMap201;
    const int instrumentRun = *minor == 0 ? kInstrumentRun96 : kInstrumentRun120;

    const std::int64_t instrumentsAt =
        counts + kVelvetCountsSize + (*minor >= 2 ? kVelvetTempoBlock202 : kVelvetTempoBlockOld);
    const CountedStep walked = memory.runs.walk(
        instrumentRun, instrumentsAt, *instruments,
        [&](std::int64_t link) {
            return countedStepOf(reader,
                                 velvetInstrument(reader, link, noteMap,
                                                  [](HeldStretch&, std::int64_t, bool) { return true; }));
        },
        kEveryInstrument);
    if (!walked.reached()) return verdictOf(walked);
    // The composer and the channel names.
    const CountedStep names = walkNames(reader, memory, walked.next, 1 + kVelvetChannelNames);
    if (!names.reached()) return verdictOf(names);
    const auto descriptionLength = reader.le32(names.next);
    if (!descriptionLength) return missingField(reader, kAdvance);
    // A length below its own head: one player skips the head, the other nothing.
    if (*descriptionLength < kDescriptionHeadSize) return Verdict::rejected(kAdvance);
    const std::int64_t patternsAt = names.next + *descriptionLength + 2 * std::int64_t{*orders};
    if (patternsAt > reader.fileSize()) return Verdict::rejected(kAdvance);
    const CountedStep stored = walkPatterns(reader, memory, patternsAt, *patterns);
    if (!stored.reached()) return verdictOf(stored);

    std::int64_t end = stored.next;
    if (const Step step = velvetSampleData(reader, instrumentsAt, *instruments, noteMap, end);
        step != Step::Done)
        return verdictOf(step, reader);
    const std::int64_t size = end - start;
    if (!rangeFits(start, size, reader.fileSize())) return Verdict::rejected(kAdvance);
    const std::optional<Title> title = titleAt(reader, start + kVelvetTitleOffset, *titleLength);
    if (!title) return missingField(reader, kAdvance);
    return foundBehindItsEnd(reader.find(), kHeader, kShortName, kExtension, start, size, title);
}

// The format as the signature table lists it.
namespace {

using namespace std::string_view_literals;

constexpr FormatRow kFormatRows[] = {{"Extreme"sv, judgedBy<recognizeAmsExtreme>},
                                     {"AMShdr\x1A"sv, judgedBy<recognizeAmsVelvet>}};
constexpr FormatSwitch kFormatSwitches[] = {{"/AMS", "/ams"}};

}  // namespace

constinit const FormatDescriptor kAmsFormat = describeFormat<AmsMemory>("ams", kFormatRows, kFormatSwitches);

}  // namespace tunedrg
