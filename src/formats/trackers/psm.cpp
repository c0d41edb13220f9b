// Epic MegaGames MASI modules (PSM): the chunked layout, sized by its length field and
// the chain of its chunks, and PSM16, sized by the furthest structure its header
// points to.
//
// Chunked PSM, from its first byte (the find); words little-endian:
//      0    4  "PSM "                          the pattern
//      4    4  length L                        of everything behind offset 12
//      8    4  "FILE"
//     12       chunks, each a 4-byte id, a 32-bit length and that many bytes, without
//              pad bytes: "TITL" (the title, space padded), "SDFT" (opens with
//              "MAINSONG"), "SONG", "PBOD" (a pattern), "DSMP" (a sample). The
//              first is "TITL" or "SDFT".
// The chain of chunks from 12 must end at 12 + L: there the next id is none of the
// five (another file, or the end of the file). A chain that ends at 8 + L is a file
// whose length field counts from offset 8, as a RIFF length does: its size is 8 + L.
// An "SDFT" that does not open with "MAINSONG" ends the chain too.
//
// PSM16, from its first byte (the find); words little-endian, every offset from the
// module's first byte:
//      0    4  "PSM" FEh                       the pattern
//      4   59  title                           shown in the report
//     63    1  1Ah
//     64    1  song type                       bits 0 and 1 clear (bit 0: no samples)
//     65    1  format version                  10h, or 01h in Silverball's files
//     66    1  pattern version                 0
//     67    5  speed, tempo, volume, song length   not read
//     72    2  orders stored
//     74    2  patterns                        not read
//     76    2  samples                         at most kPsm16MaxSamples
//     78    2  channels played                 at most 32, not both counts 0
//     80    2  channels processed              at most 32
//     82    4  order list offset               "PORD" in the 4 bytes before it
//     86    4  pan table offset                "PPAN" before it
//     90    4  pattern offset                  "PPAT" before it
//     94    4  sample record offset            "PSAH" before it
//     98    4  comment offset                  0: a comment's layout is not known
//              well enough to size it, so a module with one is left alone
//    102    4  bytes of all patterns
//    106   40  reserved
//    146
// The order list holds its orders and a word; the pan table 16 bytes; the sample
// records 64 bytes each, the data's offset at +37 and its length in bytes at +48.
// The module ends at the furthest end of the header, the order list, the pan table,
// the patterns, the sample records and the data of every sample that holds bytes.
#include "formats/trackers/psm.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

#include "formats/core/byte_order.hpp"
#include "platform/cp866.hpp"

namespace tunedrg {

namespace {

constexpr std::int64_t kAdvance = 1;
constexpr Cp866Text kHeader{"Найден PSM"};

using Id = std::array<std::uint8_t, 4>;

bool is(const std::uint8_t* id, std::string_view text) { return std::memcmp(id, text.data(), 4) == 0; }

// ---- chunked PSM ------------------------------------------------------------------

constexpr std::int64_t kLengthOffset = 4;
constexpr std::int64_t kFileTagOffset = 8;
constexpr std::int64_t kFirstChunk = 12;
constexpr std::int64_t kChunkHeaderSize = 8;
constexpr std::int64_t kRiffStyleEnd = 8;  // where a RIFF-style length counts from
constexpr std::string_view kSongMarker = "MAINSONG";

static_assert(kFileTagOffset + 4 == kFirstChunk);

constexpr std::array<std::string_view, 5> kModuleChunks = {"TITL", "SDFT", "SONG", "PBOD", "DSMP"};

bool isModuleChunk(const std::uint8_t* id) {
    return std::any_of(kModuleChunks.begin(), kModuleChunks.end(),
                       [id](std::string_view chunk) { return is(id, chunk); });
}

// Whether the chain goes on behind the chunk at offset chunk with this header: a
// chunk of the module, an "SDFT" only when it opens with "MAINSONG". Nothing after an
// input error.
std::optional<bool> chainGoesOn(FieldReader& reader, std::int64_t chunk, const std::uint8_t* header) {
    if (!isModuleChunk(header)) return false;
    if (!is(header, "SDFT")) return true;
    if (le32(header + 4) < kSongMarker.size() ||
        !reader.contains(chunk + kChunkHeaderSize, kSongMarker.size()))
        return false;
    std::array<std::uint8_t, kSongMarker.size()> marker;
    if (!reader.read(chunk + kChunkHeaderSize, marker)) return std::nullopt;
    return std::equal(marker.begin(), marker.end(), kSongMarker.begin());
}

// Where the chain of chunks from first ends: at the first chunk whose header does not
// lie inside the file, or that ends the chain (chainGoesOn). Nothing after an input
// error (the reader is spent then).
std::optional<std::int64_t> chainEnd(FieldReader& reader, ChainMemory& chains, std::int64_t first) {
    chains.beginWalk(reader.generation(), reader.find());
    for (std::int64_t chunk = first;;) {
        if (const auto known = chains.knownEnd(chunk)) return chains.finish(*known);
        if (!reader.contains(chunk, kChunkHeaderSize)) return chains.finish(chunk);
        chains.pass(chunk);
        std::array<std::uint8_t, kChunkHeaderSize> header;
        const bool read = reader.read(chunk, header);
        const auto goesOn = read ? chainGoesOn(reader, chunk, header.data()) : std::nullopt;
        if (!goesOn) {
            chains.abandon();
            return std::nullopt;
        }
        if (!*goesOn) return chains.finish(chunk);
        chunk += kChunkHeaderSize + le32(&header[4]);
    }
}

// The body of a "TITL" chunk among the first two, up to a title's capacity; none
// where neither is one. Nothing after an input error.
std::optional<std::optional<Title>> chunkTitle(FieldReader& reader, std::int64_t first, std::int64_t end) {
    std::int64_t chunk = first;
    for (int i = 0; i < 2 && chunk + kChunkHeaderSize <= end; ++i) {
        std::array<std::uint8_t, kChunkHeaderSize> header;
        if (!reader.read(chunk, header)) return std::nullopt;
        const std::int64_t length = le32(&header[4]);
        if (is(header.data(), "TITL")) {
            std::array<std::uint8_t, Title::kCapacity> title;
            const auto shown = std::span(title).first(static_cast<std::size_t>(
                std::min<std::int64_t>(length, static_cast<std::int64_t>(Title::kCapacity))));
            if (!reader.read(chunk + kChunkHeaderSize, shown)) return std::nullopt;
            return std::optional<Title>(Title(shown, false));
        }
        chunk += kChunkHeaderSize + length;
    }
    return std::optional<Title>();
}

// ---- PSM16 ------------------------------------------------------------------------

constexpr std::int64_t kHeaderSize = 146;
constexpr std::int64_t kTitleOffset = 4;
constexpr std::size_t kTitleLength = 59;
constexpr std::int64_t kEofMarkOffset = 63;
constexpr std::uint8_t kEofMark = 0x1A;
constexpr std::int64_t kSongTypeOffset = 64;
constexpr std::uint8_t kSongTypeBitsClear = 0x03;
constexpr std::int64_t kFormatVersionOffset = 65;
constexpr std::int64_t kPatternVersionOffset = 66;
constexpr std::int64_t kOrderCountOffset = 72;
constexpr std::int64_t kSampleCountOffset = 76;
constexpr std::int64_t kChannelsPlayedOffset = 78;
constexpr std::int64_t kChannelsProcessedOffset = 80;
constexpr std::int64_t kOrderListPointer = 82;
constexpr std::int64_t kPanTablePointer = 86;
constexpr std::int64_t kPatternPointer = 90;
constexpr std::int64_t kSampleRecordPointer = 94;
constexpr std::int64_t kCommentPointer = 98;
constexpr std::int64_t kPatternBytesOffset = 102;
constexpr int kMaxChannels = 32;
constexpr std::int64_t kOrderListTail = 2;
constexpr std::int64_t kPanTableSize = 16;
constexpr std::int64_t kSampleRecordSize = 64;
constexpr std::int64_t kDataOffsetInRecord = 37;
constexpr std::int64_t kLengthInRecord = 48;
constexpr std::int64_t kTagSize = 4;

static_assert(kTitleOffset + static_cast<std::int64_t>(kTitleLength) == kEofMarkOffset);
static_assert(kPatternBytesOffset + 4 + 40 == kHeaderSize);
static_assert(kPsm16MaxBytesRead == kHeaderSize + 4 * kTagSize + 8 * kPsm16MaxSamples);

bool versionsKnown(const std::uint8_t* header) {
    const std::uint8_t format = header[kFormatVersionOffset];
    return (header[kSongTypeOffset] & kSongTypeBitsClear) == 0 && (format == 0x10 || format == 0x01) &&
           header[kPatternVersionOffset] == 0;
}

bool channelsInRange(const std::uint8_t* header) {
    const int played = le16(header + kChannelsPlayedOffset);
    const int processed = le16(header + kChannelsProcessedOffset);
    return played <= kMaxChannels && processed <= kMaxChannels && (played != 0 || processed != 0);
}

enum class Step { Done, Rejected, Missing };

// The tag in the 4 bytes in front of the table at the pointer in the header.
Step tagInFront(FieldReader& reader, std::int64_t start, std::uint32_t pointer, std::string_view tag) {
    if (pointer < kTagSize) return Step::Rejected;
    Id id;
    if (!reader.read(start + pointer - kTagSize, id)) return Step::Missing;
    return is(id.data(), tag) ? Step::Done : Step::Rejected;
}

// The furthest end of the data of the samples whose records lie at records; a sample
// without bytes has no data to end.
std::optional<std::int64_t> furthestSampleEnd(FieldReader& reader, std::int64_t records, int samples) {
    std::int64_t end = 0;
    const auto add = [&end](std::uint32_t offset, std::uint32_t length) {
        if (length != 0) end = std::max(end, static_cast<std::int64_t>(offset) + length);
    };
    if (const std::uint8_t* held = reader.inPlace(records, kSampleRecordSize * samples)) {
        for (int i = 0; i < samples; ++i) {
            const std::uint8_t* record = held + kSampleRecordSize * i;
            add(le32(record + kDataOffsetInRecord), le32(record + kLengthInRecord));
        }
        return end;
    }
    for (int i = 0; i < samples; ++i) {
        const std::int64_t record = records + kSampleRecordSize * i;
        const auto offset = reader.le32(record + kDataOffsetInRecord);
        const auto length = reader.le32(record + kLengthInRecord);
        if (!offset || !length) return std::nullopt;
        add(*offset, *length);
    }
    return end;
}

}  // namespace

std::optional<std::int64_t> psmSize(std::uint32_t length, std::int64_t chainEnd) {
    if (chainEnd == kFirstChunk + static_cast<std::int64_t>(length)) return chainEnd;
    if (chainEnd == kRiffStyleEnd + static_cast<std::int64_t>(length)) return chainEnd;
    return std::nullopt;
}

Verdict recognizePsm(FieldReader& reader, ChainMemory& chunkChains) {
    const std::int64_t start = reader.find();
    std::array<std::uint8_t, kFirstChunk + 4> head;
    if (!reader.read(start, head)) return missingField(reader, kAdvance);
    if (!is(&head[kFileTagOffset], "FILE")) return Verdict::rejected(kAdvance);
    if (!is(&head[kFirstChunk], "TITL") && !is(&head[kFirstChunk], "SDFT"))
        return Verdict::rejected(kAdvance);
    const std::uint32_t length = le32(&head[kLengthOffset]);
    // Neither reading of the length fits: no walk needed.
    if (!rangeFits(start, kRiffStyleEnd + static_cast<std::int64_t>(length), reader.fileSize()))
        return Verdict::rejected(kAdvance);

    const auto end = chainEnd(reader, chunkChains, start + kFirstChunk);
    if (!end) return missingField(reader, kAdvance);
    const auto size = psmSize(length, *end - start);
    if (!size || !rangeFits(start, *size, reader.fileSize())) return Verdict::rejected(kAdvance);
    const auto title = chunkTitle(reader, start + kFirstChunk, start + *size);
    if (!title) return missingField(reader, kAdvance);
    return foundBehindItsEnd(reader.find(), kHeader, "psm", ".psm", start, *size, *title);
}

Verdict recognizePsm16(FieldReader& reader) {
    const std::int64_t start = reader.find();
    std::array<std::uint8_t, kHeaderSize> header;
    if (!reader.read(start, header)) return missingField(reader, kAdvance);
    const std::uint8_t* h = header.data();
    const int samples = le16(h + kSampleCountOffset);
    if (h[kEofMarkOffset] != kEofMark || !versionsKnown(h) || !channelsInRange(h) ||
        samples > kPsm16MaxSamples || le32(h + kCommentPointer) != 0)
        return Verdict::rejected(kAdvance);

    const std::uint32_t orders = le32(h + kOrderListPointer);
    const std::uint32_t pans = le32(h + kPanTablePointer);
    const std::uint32_t patterns = le32(h + kPatternPointer);
    const std::uint32_t records = le32(h + kSampleRecordPointer);
    const std::pair<std::uint32_t, std::string_view> tags[] = {
        {orders, "PORD"}, {pans, "PPAN"}, {patterns, "PPAT"}, {records, "PSAH"}};
    for (const auto& [pointer, tag] : tags) {
        const Step step = tagInFront(reader, start, pointer, tag);
        if (step == Step::Missing) return missingField(reader, kAdvance);
        if (step == Step::Rejected) return Verdict::rejected(kAdvance);
    }

    const auto sampleEnd = furthestSampleEnd(reader, start + records, samples);
    if (!sampleEnd) return missingField(reader, kAdvance);
    const std::int64_t size = std::max(
        {kHeaderSize, static_cast<std::int64_t>(orders) + le16(h + kOrderCountOffset) + kOrderListTail,
         static_cast<std::int64_t>(pans) + kPanTableSize,
         static_cast<std::int64_t>(patterns) + le32(h + kPatternBytesOffset),
         static_cast<std::int64_t>(records) + kSampleRecordSize * samples, *sampleEnd});
    if (!rangeFits(start, size, reader.fileSize())) return Verdict::rejected(kAdvance);
    return foundBehindItsEnd(reader.find(), kHeader, "psm", ".psm", start, size,
                             Title(std::span(header).subspan(kTitleOffset, kTitleLength), false));
}

// The format as the signature table lists it.
namespace {

using namespace std::string_view_literals;

constexpr FormatRow kFormatRows[] = {{"PSM "sv, judgedBy<recognizePsm>},
                                     {"PSM\xFE"sv, judgedBy<recognizePsm16>}};
constexpr FormatSwitch kFormatSwitches[] = {{"/PSM", "/psm"}};

}  // namespace

constinit const FormatDescriptor kPsmFormat =
    describeFormat<ChainMemory>("psm", kFormatRows, kFormatSwitches);

}  // namespace tunedrg
