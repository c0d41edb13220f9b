// DSMI's Advanced Module Format, its compact form, and the ASYLUM Music Format: three
// layouts saved as .amf.
//
// DSMI AMF, from its first byte (the find); words little-endian. Nothing points: the
// structures follow each other, and the module ends where its sample data ends.
//      0    3  "AMF"                           the pattern ("DMF": the compact form)
//      3    1  version                         1 or 8 to 14 (compact: 10 to 14)
//      4   32  title                           shown in the report; absent in the
//                                              compact form, where every offset below
//                                              is 32 less
//     36    1  sample count S                  at least 1
//     37    1  order count O                   at least 1
//     38    2  track count T                   at least 1
//     40    1  channel count C                 from version 9 (1 to 16; from 12 to 32);
//                                              before, 4 channels and no byte
//              from version 9: channel remaps (9, 10) or pans (11) of 16 bytes, from
//              12 pans of 32 bytes; from 13 tempo and speed (2 bytes)
//              the order table: O × (a row count word from version 14, C track words)
//              S sample records (59, 65 or 20 bytes, see below)
//              the track map: T words, each the number of a stored track
//              the stored tracks, as many as the largest number of the map, each:
//   +0    2  event count E
//   +2    1  not read
//   +3  3E  events                           version 1: a track with events holds
//                                              one more, its end mark
//              the sample data: each record's length, for the records with an index
// The sample records: type (0 or 1), name 32 and file name 13 (not in the compact
// form, which keeps one byte of the name), index (1, 2, 3 ... in record order; 0 for
// an empty slot), length, rate, volume (0 to 64), loop start, loop end. Before
// version 10 the length and loop fields are words (59 bytes); from it they are
// double words (65 bytes), in the compact form too (20 bytes, a 3-byte loop end). One
// converter wrote version 10 files with the new length but a word loop start and no
// loop end (59 bytes): where a record read as 65 bytes shows a field out of range, the
// records are read so, as players do. From version 10 a length is at most 100000h and
// the loops lie inside it.
//
// Three letters and a version byte occur in text and code, so every record is held to
// its ranges, the sample indexes to be distinct, and the module to end inside the
// file. A header leads into tables and a walk of up to 65,535 tracks: what the walks
// of rejected finds may spend is bounded (AmfWalkBudget).
//
// ASYLUM Music Format, from its first byte (the find):
//      0   32  "ASYLUM Music Format V1.0", 8 zero bytes    the pattern and its end
//     32    2  speed, tempo                    not read
//     34    1  sample count S                  at most 64
//     35    1  pattern count P
//     36  258  order count, restart, order list   not read
//    294 2368  64 sample records of 37 bytes:
//   +0   25  name, finetune, volume, transpose   not read
//  +25    4  length in bytes
//  +29    8  loop start, loop length         not read
//   2662       P patterns of 64 rows × 8 channels × 4 bytes, then the data of the
//              first S samples
#include "formats/trackers/amf.hpp"

#include <algorithm>
#include <array>
#include <bitset>
#include <optional>
#include <span>

#include "formats/core/byte_order.hpp"
#include "platform/cp866.hpp"

namespace tunedrg {

// ---- the budget -------------------------------------------------------------------

void AmfWalkBudget::beginWalk(std::uint64_t generation, std::int64_t find) {
    if (generation != generation_) {
        generation_ = generation;
        shared_ = 0;
    }
    find_ = find;
    walk_ = 0;
}

bool AmfWalkBudget::spend(std::int64_t units) {
    const std::int64_t beyondOwnBefore = std::max<std::int64_t>(0, walk_ - kUnitsOfEveryFind);
    const std::int64_t beyondOwnAfter = std::max<std::int64_t>(0, walk_ + units - kUnitsOfEveryFind);
    const std::int64_t fromShared = beyondOwnAfter - beyondOwnBefore;
    const std::int64_t may = kFirstUnits + find_ / 1024 * kUnitsPerKiB;
    if (fromShared > may - shared_) return false;
    shared_ += fromShared;
    walk_ += units;
    return true;
}

void AmfWalkBudget::refund() {
    shared_ -= std::max<std::int64_t>(0, walk_ - kUnitsOfEveryFind);
    walk_ = 0;
}

namespace {

// ---- DSMI AMF ---------------------------------------------------------------------

constexpr std::int64_t kVersionOffset = 3;
constexpr std::int64_t kTitleOffset = 4;
constexpr std::size_t kTitleLength = 32;
constexpr std::int64_t kCountsOffset = 36;  // in the compact form 32 less
constexpr std::int64_t kCompactShift = 32;
constexpr int kFirstCompactVersion = 10;
constexpr int kLastVersion = 14;
constexpr int kFirstChannelByteVersion = 9;
constexpr int kFourChannels = 4;
constexpr int kMaxChannelsBefore12 = 16;
constexpr int kMaxChannels = 32;
constexpr std::int64_t kMaxSamples = 255;
constexpr std::int64_t kLongestRecord = 65;
constexpr std::uint32_t kMaxLength = 0x100000;
constexpr std::uint8_t kMaxVolume = 64;
constexpr std::uint8_t kMaxType = 1;
constexpr std::int64_t kTrackHeaderSize = 3;
constexpr std::int64_t kEventSize = 3;
constexpr std::int64_t kMapChunk = 8192;
constexpr std::int64_t kTrackStretch = 64 * 1024;
constexpr std::int64_t kAdvance = 1;

static_assert(kVersionOffset + 1 == kTitleOffset);
static_assert(kTitleOffset + static_cast<std::int64_t>(kTitleLength) == kCountsOffset);
static_assert(kTrackStretch <= static_cast<std::int64_t>(ByteSource::kMostHeld));
static_assert(kCountsOffset - kCompactShift == kTitleOffset);

constexpr Cp866Text kAmfHeader{"Найден AMF"};

enum class RecordForm {
    Words,           // before version 10: 59 bytes
    DoubleWords,     // from version 10: 65 bytes
    ShortVersion10,  // version 10 of one converter: 59 bytes, no loop end
    Compact,         // 20 bytes
};

constexpr std::int64_t recordSize(RecordForm form) {
    switch (form) {
    case RecordForm::Words:
    case RecordForm::ShortVersion10:
        return 59;
    case RecordForm::DoubleWords:
        return kLongestRecord;
    case RecordForm::Compact:
        return 20;
    }
    return 0;
}
// Type 1, name 32, file name 13, index 4, then length 2, rate 2, volume 1, loops 2 + 2;
// length 4, rate 2, volume 1, loops 4 + 4; length 4, rate 2, volume 1, loop start 2;
// compact: type 1, name 1, index 4, length 4, rate 2, volume 1, loop start 4, end 3.
static_assert(1 + 32 + 13 + 4 + 2 + 2 + 1 + 2 + 2 == recordSize(RecordForm::Words));
static_assert(1 + 32 + 13 + 4 + 4 + 2 + 1 + 4 + 4 == recordSize(RecordForm::DoubleWords));
static_assert(1 + 32 + 13 + 4 + 4 + 2 + 1 + 2 == recordSize(RecordForm::ShortVersion10));
static_assert(1 + 1 + 4 + 4 + 2 + 1 + 4 + 3 == recordSize(RecordForm::Compact));

struct SampleRecord {
    std::uint8_t type = 0;
    std::uint32_t index = 0;
    std::uint32_t length = 0;
    std::uint8_t volume = 0;
    std::uint32_t loopStart = 0;
    std::uint32_t loopEnd = 0;
};

SampleRecord decodeRecord(const std::uint8_t* r, RecordForm form) {
    switch (form) {
    case RecordForm::Words:
        return {r[0], le32(r + 46), le16(r + 50), r[54], le16(r + 55), le16(r + 57)};
    case RecordForm::DoubleWords:
        return {r[0], le32(r + 46), le32(r + 50), r[56], le32(r + 57), le32(r + 61)};
    case RecordForm::ShortVersion10:
        return {r[0], le32(r + 46), le32(r + 50), r[56], le16(r + 57), 0};
    case RecordForm::Compact:
        return {r[0], le32(r + 2), le32(r + 6), r[12], le32(r + 13), le24(r + 17)};
    }
    return {};
}

bool recordInRange(const SampleRecord& record, RecordForm form, int samples) {
    if (record.type > kMaxType || record.index > static_cast<std::uint32_t>(samples) ||
        record.volume > kMaxVolume)
        return false;
    // Before version 10 a loop end of FFFFh stands for no loop.
    if (form == RecordForm::Words) return true;
    return record.length <= kMaxLength && record.loopStart <= record.length &&
           record.loopEnd <= record.length;
}

// The sample data's length when every record is in range and every index other than 0
// is held by one record only; nothing otherwise.
std::optional<std::int64_t> sampleBytes(std::span<const std::uint8_t> records, RecordForm form, int samples) {
    std::bitset<kMaxSamples + 1> indexes;
    std::int64_t total = 0;
    for (int i = 0; i < samples; ++i) {
        const SampleRecord record = decodeRecord(records.data() + recordSize(form) * i, form);
        if (!recordInRange(record, form, samples)) return std::nullopt;
        if (record.index == 0) continue;  // an empty slot: no data of its own
        if (indexes.test(record.index)) return std::nullopt;
        indexes.set(record.index);
        total += record.length;
    }
    return total;
}

struct Header {
    int version = 0;
    int samples = 0;
    int orders = 0;
    int tracks = 0;
    int channels = 0;
    std::int64_t recordsAt = 0;  // from the module's start
};

constexpr bool versionKnown(int version, bool compact) {
    if (compact) return version >= kFirstCompactVersion && version <= kLastVersion;
    return version == 1 || (version >= 8 && version <= kLastVersion);
}

// The bytes between the counts and the order table, by version.
std::int64_t tablesBeforeOrders(int version) {
    std::int64_t bytes = 0;
    if (version >= kFirstChannelByteVersion) bytes += 1;  // the channel count
    if (version >= 9 && version <= 11) bytes += 16;
    if (version >= 12) bytes += 32;
    if (version >= 13) bytes += 2;
    return bytes;
}

std::int64_t orderEntrySize(int version, int channels) { return (version >= 14 ? 2 : 0) + 2 * channels; }

bool countsInRange(const Header& h) {
    if (h.samples < 1 || h.orders < 1 || h.tracks < 1) return false;
    const int most = h.version >= 12 ? kMaxChannels : kMaxChannelsBefore12;
    return h.version < kFirstChannelByteVersion || (h.channels >= 1 && h.channels <= most);
}

enum class Step { Done, Rejected, Missing };

// The records' form and the sample data's length; Rejected when no form holds them.
Step readSamples(FieldReader& reader, AmfWalkBudget& budget, std::int64_t records, const Header& h,
                 bool compact, RecordForm& form, std::int64_t& bytes) {
    form = compact ? RecordForm::Compact : h.version >= 10 ? RecordForm::DoubleWords : RecordForm::Words;
    std::array<std::uint8_t, kMaxSamples * kLongestRecord> buffer;
    const auto attempt = [&](RecordForm tried) -> std::optional<Step> {
        const std::int64_t length = recordSize(tried) * h.samples;
        if (!budget.spend((length + AmfWalkBudget::kBytesPerUnit - 1) / AmfWalkBudget::kBytesPerUnit))
            return Step::Rejected;
        const std::uint8_t* table =
            reader.view(records, std::span(buffer).first(static_cast<std::size_t>(length)));
        if (table == nullptr) return Step::Missing;
        if (const auto total = sampleBytes({table, static_cast<std::size_t>(length)}, tried, h.samples)) {
            form = tried;
            bytes = *total;
            return Step::Done;
        }
        return std::nullopt;
    };
    const bool mayBeShort = form == RecordForm::DoubleWords && h.version == 10;
    if (!mayBeShort || reader.contains(records, recordSize(form) * h.samples)) {
        if (const auto step = attempt(form)) return *step;
        if (!mayBeShort) return Step::Rejected;
    }
    return attempt(RecordForm::ShortVersion10).value_or(Step::Rejected);
}

// The largest number in the track map.
Step readTrackMap(FieldReader& reader, AmfWalkBudget& budget, std::int64_t map, int tracks, int& largest) {
    std::array<std::uint8_t, kMapChunk> buffer;
    largest = 0;
    for (std::int64_t done = 0; done < 2 * tracks; done += kMapChunk) {
        const std::int64_t length = std::min<std::int64_t>(kMapChunk, 2 * tracks - done);
        if (!budget.spend((length + AmfWalkBudget::kBytesPerUnit - 1) / AmfWalkBudget::kBytesPerUnit))
            return Step::Rejected;
        const std::uint8_t* words =
            reader.view(map + done, std::span(buffer).first(static_cast<std::size_t>(length)));
        if (words == nullptr) return Step::Missing;
        for (std::int64_t i = 0; i < length; i += 2) largest = std::max<int>(largest, le16(words + i));
    }
    return Step::Done;
}

// Walks the stored tracks from first: where the last one ends. The counts are read
// where the window holds them; beyond it, from stretches of kTrackStretch bytes read
// for the walk, one read each.
Step walkTracks(FieldReader& reader, AmfWalkBudget& budget, std::int64_t first, int stored, int version,
                std::int64_t& end) {
    const std::uint8_t* stretch = nullptr;
    std::int64_t stretchStart = 0;
    std::int64_t stretchEnd = 0;
    std::int64_t track = first;
    for (int i = 0; i < stored; ++i) {
        if (!reader.contains(track, kTrackHeaderSize)) return Step::Rejected;
        const std::uint8_t* count = reader.held(track, 2);
        if (count == nullptr && track >= stretchStart && track + 2 <= stretchEnd)
            count = stretch + (track - stretchStart);
        std::uint16_t events = 0;
        if (count != nullptr) {
            if (!budget.spend(1)) return Step::Rejected;
            events = le16(count);
        } else {
            if (!budget.spend(AmfWalkBudget::kFarStepCost)) return Step::Rejected;
            const std::int64_t length = std::min(kTrackStretch, reader.fileSize() - track);
            stretch = reader.hold(track, length);
            if (stretch != nullptr) {
                stretchStart = track;
                stretchEnd = track + length;
                events = le16(stretch);
            } else {
                stretchStart = stretchEnd = 0;
                const auto read = reader.le16(track);
                if (!read) return Step::Missing;
                events = *read;
            }
        }
        const std::int64_t withEndMark = version == 1 && events != 0 ? events + 1 : events;
        track += kTrackHeaderSize + kEventSize * withEndMark;
    }
    end = track;
    return Step::Done;
}

Verdict judgeDsmi(FieldReader& reader, AmfWalkBudget& budget, bool compact) {
    const std::int64_t start = reader.find();
    const std::int64_t counts = start + (compact ? kCountsOffset - kCompactShift : kCountsOffset);
    const auto version = reader.u8(start + kVersionOffset);
    if (!version) return missingField(reader, kAdvance);
    if (!versionKnown(*version, compact)) return Verdict::rejected(kAdvance);
    std::array<std::uint8_t, 5> countBytes;
    const std::size_t countLength = *version >= kFirstChannelByteVersion ? 5 : 4;
    if (!reader.read(counts, std::span(countBytes).first(countLength))) return missingField(reader, kAdvance);
    Header h{.version = *version,
             .samples = countBytes[0],
             .orders = countBytes[1],
             .tracks = le16(&countBytes[2]),
             .channels = *version >= kFirstChannelByteVersion ? countBytes[4] : kFourChannels};
    if (!countsInRange(h)) return Verdict::rejected(kAdvance);

    budget.beginWalk(reader.generation(), reader.find());
    const std::int64_t orderTable = counts + 4 + tablesBeforeOrders(h.version);
    const std::int64_t records = orderTable + orderEntrySize(h.version, h.channels) * h.orders;
    RecordForm form{};
    std::int64_t dataBytes = 0;
    Step step = readSamples(reader, budget, records, h, compact, form, dataBytes);
    if (step == Step::Missing) return missingField(reader, kAdvance);
    if (step == Step::Rejected) return Verdict::rejected(kAdvance);

    const std::int64_t map = records + recordSize(form) * h.samples;
    int stored = 0;
    step = readTrackMap(reader, budget, map, h.tracks, stored);
    if (step == Step::Missing) return missingField(reader, kAdvance);
    if (step == Step::Rejected) return Verdict::rejected(kAdvance);

    std::int64_t tracksEnd = 0;
    step = walkTracks(reader, budget, map + 2 * std::int64_t{h.tracks}, stored, h.version, tracksEnd);
    if (step == Step::Missing) return missingField(reader, kAdvance);
    if (step == Step::Rejected) return Verdict::rejected(kAdvance);

    const std::int64_t size = tracksEnd + dataBytes - start;
    if (!rangeFits(start, size, reader.fileSize())) return Verdict::rejected(kAdvance);
    std::optional<Title> title;
    if (!compact) {
        std::array<std::uint8_t, kTitleLength> titleBytes;
        if (!reader.read(start + kTitleOffset, titleBytes)) return missingField(reader, kAdvance);
        title = Title(titleBytes, false);
    }
    budget.refund();
    return foundBehindItsEnd(reader.find(), kAmfHeader, "amf", ".amf", start, size, title);
}

// ---- ASYLUM -----------------------------------------------------------------------

constexpr std::int64_t kAsylumPatternLength = 24;
constexpr std::int64_t kAsylumSignatureSize = 32;
constexpr std::int64_t kAsylumSamplesOffset = 34;
constexpr std::int64_t kAsylumRecordsOffset = 294;
constexpr std::int64_t kAsylumRecordSize = 37;
constexpr std::int64_t kAsylumLengthInRecord = 25;
constexpr std::int64_t kAsylumPatternsStart = 2662;
constexpr std::int64_t kAsylumPatternSize = 64 * 8 * 4;

static_assert(kAsylumSamplesOffset + 1 + 1 + 1 + 1 + 256 == kAsylumRecordsOffset);
static_assert(22 + 1 + 1 + 1 == kAsylumLengthInRecord &&
              kAsylumLengthInRecord + 4 + 4 + 4 == kAsylumRecordSize);
static_assert(kAsylumRecordsOffset + kAsylumSampleSlots * kAsylumRecordSize == kAsylumPatternsStart);

}  // namespace

std::int64_t asylumSize(int patterns, std::int64_t sampleBytes) {
    return kAsylumPatternsStart + kAsylumPatternSize * patterns + sampleBytes;
}

std::int64_t amfSampleRecordSize(int version, bool compact, bool shortVersion10Records) {
    if (compact) return recordSize(RecordForm::Compact);
    if (version < 10) return recordSize(RecordForm::Words);
    return recordSize(version == 10 && shortVersion10Records ? RecordForm::ShortVersion10
                                                             : RecordForm::DoubleWords);
}

Verdict recognizeAmf(FieldReader& reader, AmfWalkBudget& budget) { return judgeDsmi(reader, budget, false); }

Verdict recognizeCompactAmf(FieldReader& reader, AmfWalkBudget& budget) {
    return judgeDsmi(reader, budget, true);
}

Verdict recognizeAsylum(FieldReader& reader) {
    const std::int64_t start = reader.find();
    std::array<std::uint8_t, kAsylumSignatureSize - kAsylumPatternLength> zeros;
    if (!reader.read(start + kAsylumPatternLength, zeros)) return missingField(reader, kAdvance);
    if (std::any_of(zeros.begin(), zeros.end(), [](std::uint8_t b) { return b != 0; }))
        return Verdict::rejected(kAdvance);
    std::array<std::uint8_t, 2> countBytes;
    if (!reader.read(start + kAsylumSamplesOffset, countBytes)) return missingField(reader, kAdvance);
    const int samples = countBytes[0];
    const int patterns = countBytes[1];
    if (samples > kAsylumSampleSlots) return Verdict::rejected(kAdvance);
    std::array<std::uint8_t, kAsylumSampleSlots * kAsylumRecordSize> records;
    if (!reader.read(start + kAsylumRecordsOffset, records)) return missingField(reader, kAdvance);
    // At most 64 lengths of 2^32 - 1: the 64-bit sum cannot wrap.
    std::int64_t sampleData = 0;
    for (int i = 0; i < samples; ++i)
        sampleData += le32(records.data() + kAsylumRecordSize * i + kAsylumLengthInRecord);
    const std::int64_t size = asylumSize(patterns, sampleData);
    if (!rangeFits(start, size, reader.fileSize())) return Verdict::rejected(kAdvance);
    return foundBehindItsEnd(reader.find(), kAmfHeader, "amf", ".amf", start, size);
}

// The format as the signature table lists it.
namespace {

using namespace std::string_view_literals;

// The version bytes after "AMF" and "DMF" that some layout has.
constexpr ByteClass kDsmiVersions = ByteClass::where([](std::uint8_t b) { return versionKnown(b, false); });
constexpr ByteClass kCompactVersions = ByteClass::where([](std::uint8_t b) { return versionKnown(b, true); });
constexpr FormatRow kFormatRows[] = {
    {SearchPattern("AMF\x0E"sv, 3, kDsmiVersions), judgedBy<recognizeAmf>},
    {SearchPattern("DMF\x0E"sv, 3, kCompactVersions), judgedBy<recognizeCompactAmf>},
    {"ASYLUM Music Format V1.0"sv, judgedBy<recognizeAsylum>},
};
constexpr FormatSwitch kFormatSwitches[] = {{"/AMF", "/amf"}};

}  // namespace

constinit const FormatDescriptor kAmfFormat =
    describeFormat<AmfWalkBudget>("amf", kFormatRows, kFormatSwitches);

}  // namespace tunedrg
