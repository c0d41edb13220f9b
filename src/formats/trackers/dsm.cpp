// DSM modules: the Digital Sound Interface Kit's RIFF form "DSMF" and Dynamic
// Studio's modules, two unrelated layouts under one extension.
//
// DSMF, from its first byte; words little-endian:
//      0    4  "RIFF"                          the wave slot's pattern: not this row's
//      4    4  RIFF length R                   the module's size is 8 + R
//      8    4  "DSMF"                          the pattern, with the id of the first
//     12       chunks, each:                   chunk behind it
//   +0    4  id                               SONG, INST or PATT
//   +4    4  body length L                    the next chunk is at +8 + L: unlike RIFF
//   +8    L  body                             files, no pad byte after an odd L
// The first chunk, SONG (192 bytes): name 28 (the title), version, flags, order
// position, restart, orders, samples, patterns, channels (2 bytes each), four speed
// and volume bytes, 16 pans, 128 orders. Then an INST chunk per sample (a 64-byte
// header and its data) and a PATT chunk per pattern (its packed rows).
//
// The Kit's loader takes 8 + L from the rest of R - 4 per chunk until nothing is left:
// a module whose chunks do not end exactly at 8 + R is no module. The chain is walked
// over the chunks with those three ids, while each lies wholly inside the file; it
// must end exactly there. A module with other chunks, or followed right behind its
// end by bytes that read as one of those chunks, is rejected rather than sized by R
// alone.
//
// Dynamic Studio, from its first byte; words little-endian, C channels, O orders,
// S samples, P patterns (the highest order entry + 1):
//      0    4  "DSm" 1Ah                       the pattern, with the version 20h
//      4    1  version 20h
//      5   20  title                           shown in the report
//     25   20  artist                          not read
//     45    1  channels C                      1 to 16
//     46    1  samples S                       at least 1
//     47    1  orders O                        at least 1
//     48    1  packing                         not read
//     49    1  global volume                   0 to 100
//     50   14  not used
//     64    C  pans
//   64+C    O  order list
//        8PC  track names
//        32S  sample headers: name 22, type (16: 16-bit), length in samples (2 bytes),
//             finetune, volume, loop start and loop length (2 bytes each), a pad byte
//      256PC  patterns: 64 rows of C events of 4 bytes
//             the sample data in header order, each length bytes (twice that for a
//             16-bit sample), also where the type is 0, as players read it
#include "formats/trackers/dsm.hpp"

#include <algorithm>
#include <string_view>

#include "formats/core/byte_order.hpp"
#include "formats/core/recognizer.hpp"
#include "platform/cp866.hpp"

namespace tunedrg {

namespace {

constexpr Cp866Text kDsmHeader{"Найден DSM"};
// Neither pattern can match again at the next byte, but other formats' patterns may
// start there.
constexpr std::int64_t kAdvance = 1;

// --- DSMF ---------------------------------------------------------------------

constexpr std::int64_t kDsmfPatternOffset = 8;
constexpr std::array<std::uint8_t, 4> kRiffId = {'R', 'I', 'F', 'F'};
constexpr std::int64_t kRiffLengthOffset = 4;
constexpr std::int64_t kRiffHeaderSize = 8;
constexpr std::int64_t kFirstChunk = 12;
constexpr std::int64_t kChunkHeaderSize = 8;
constexpr std::int64_t kLengthInChunkHeader = 4;
constexpr std::int64_t kSongBodySize = 192;
constexpr std::int64_t kSongBody = kFirstChunk + kChunkHeaderSize;
constexpr std::size_t kSongTitleLength = 28;
// The SONG fields read: name, version, flags, order position, restart, orders,
// samples, patterns, channels.
constexpr std::size_t kSongFieldsRead = kSongTitleLength + 8 * 2;
constexpr std::size_t kRestartInSong = 34;
constexpr std::size_t kOrdersInSong = 36;
constexpr std::size_t kPatternsInSong = 40;
constexpr std::size_t kChannelsInSong = 42;
// What players accept: the order list and the restart within the 128 order slots, at
// most 16 channels and 256 patterns.
constexpr std::uint16_t kMostOrders = 128;
constexpr std::uint16_t kMostChannels = 16;
constexpr std::uint16_t kMostPatterns = 256;

// Song: name 28, eight words, four bytes, 16 pans, 128 orders.
static_assert(kSongTitleLength + 8 * 2 + 4 + 16 + kMostOrders == kSongBodySize);
static_assert(kChannelsInSong + 2 == kSongFieldsRead);

using ChunkId = std::array<std::uint8_t, 4>;
constexpr ChunkId kChunkIds[] = {{'S', 'O', 'N', 'G'}, {'I', 'N', 'S', 'T'}, {'P', 'A', 'T', 'T'}};

bool isChunkId(const std::uint8_t* bytes) {
    return std::any_of(std::begin(kChunkIds), std::end(kChunkIds),
                       [&](const ChunkId& known) { return std::equal(known.begin(), known.end(), bytes); });
}

// Where the chain of chunks from the one at first ends: at the first header that does
// not lie wholly inside the file or has another id, or at the first chunk whose body
// runs past the end of the file. Nothing after an input error. The end depends on
// the bytes alone, never on the find: nested headers share it through the memory.
std::optional<std::int64_t> walkChunks(FieldReader& reader, ChainMemory& memory, std::int64_t first) {
    memory.beginWalk(reader.generation(), reader.find());
    for (std::int64_t chunk = first;;) {
        if (const auto end = memory.knownEnd(chunk)) return memory.finish(*end);
        memory.pass(chunk);
        if (!reader.contains(chunk, kChunkHeaderSize)) return memory.finish(chunk);
        std::array<std::uint8_t, kChunkHeaderSize> header;
        if (!reader.read(chunk, header)) return memory.missing(reader);
        const std::int64_t body = chunk + kChunkHeaderSize;
        const std::int64_t length = le32(header.data() + kLengthInChunkHeader);
        if (!isChunkId(header.data()) || !reader.contains(body, length)) return memory.finish(chunk);
        chunk = body + length;
    }
}

bool songFieldsAccepted(const std::array<std::uint8_t, kSongFieldsRead>& song) {
    return le16(&song[kOrdersInSong]) <= kMostOrders && le16(&song[kRestartInSong]) <= kMostOrders &&
           le16(&song[kChannelsInSong]) <= kMostChannels && le16(&song[kPatternsInSong]) <= kMostPatterns;
}

// --- Dynamic Studio -----------------------------------------------------------

constexpr std::int64_t kDsHeaderSize = 64;
constexpr std::int64_t kDsTitleOffset = 5;
constexpr std::size_t kDsTitleLength = 20;
constexpr std::size_t kDsChannelsOffset = 45;
constexpr std::size_t kDsSamplesOffset = 46;
constexpr std::size_t kDsOrdersOffset = 47;
constexpr std::size_t kDsGlobalVolumeOffset = 49;
constexpr std::uint8_t kDsMostChannels = 16;
constexpr std::uint8_t kDsMostGlobalVolume = 100;
constexpr std::int64_t kTrackNameSize = 8;
constexpr std::int64_t kSampleHeaderSize = 32;
constexpr std::size_t kTypeInSampleHeader = 22;
constexpr std::size_t kLengthInSampleHeader = 23;
constexpr std::uint8_t kSixteenBitType = 16;
constexpr std::int64_t kPatternBytesPerChannel = 64 * 4;
constexpr std::size_t kMostSamples = 255;

// Sample header: name 22, type, length 2, finetune, volume, loop start 2, loop length 2, pad.
static_assert(22 + 1 + 2 + 1 + 1 + 2 + 2 + 1 == kSampleHeaderSize);
static_assert(kDsTitleOffset + static_cast<std::int64_t>(kDsTitleLength) + 20 == kDsChannelsOffset);

}  // namespace

Verdict recognizeDsmf(FieldReader& reader, ChainMemory& chunkChains) {
    const std::int64_t found = reader.find();
    if (found < kDsmfPatternOffset) return Verdict::rejected(kAdvance);
    const std::int64_t start = found - kDsmfPatternOffset;
    std::array<std::uint8_t, 4> riff;
    if (!reader.read(start, riff)) return missingField(reader, kAdvance);
    if (riff != kRiffId) return Verdict::rejected(kAdvance);
    const auto riffLength = reader.le32(start + kRiffLengthOffset);
    if (!riffLength) return missingField(reader, kAdvance);
    const std::int64_t size = kRiffHeaderSize + *riffLength;
    if (!rangeFits(start, size, reader.fileSize())) return Verdict::rejected(kAdvance);

    const auto songLength = reader.le32(start + kFirstChunk + kLengthInChunkHeader);
    if (!songLength) return missingField(reader, kAdvance);
    if (*songLength < kSongBodySize) return Verdict::rejected(kAdvance);
    std::array<std::uint8_t, kSongFieldsRead> song;
    if (!reader.read(start + kSongBody, song)) return missingField(reader, kAdvance);
    if (!songFieldsAccepted(song)) return Verdict::rejected(kAdvance);

    const auto end = walkChunks(reader, chunkChains, start + kFirstChunk);
    if (!end) return missingField(reader, kAdvance);
    if (*end != start + size) return Verdict::rejected(kAdvance);
    return foundBehindItsEnd(found, kDsmHeader, "dsm", ".dsm", start, size,
                             Title(std::span(song).first(kSongTitleLength), false));
}

std::int64_t dynamicStudioSize(const DynamicStudioLayout& layout) {
    const std::int64_t patternChannels = layout.patterns * layout.channels;
    return kDsHeaderSize + layout.channels + layout.orders + kTrackNameSize * patternChannels +
           kSampleHeaderSize * layout.samples + kPatternBytesPerChannel * patternChannels +
           layout.sampleDataBytes;
}

Verdict recognizeDynamicStudio(FieldReader& reader) {
    const std::int64_t start = reader.find();
    std::array<std::uint8_t, kDsHeaderSize> header;
    if (!reader.read(start, header)) return missingField(reader, kAdvance);
    DynamicStudioLayout layout{.channels = header[kDsChannelsOffset],
                               .samples = header[kDsSamplesOffset],
                               .orders = header[kDsOrdersOffset]};
    if (layout.channels < 1 || layout.channels > kDsMostChannels || layout.samples < 1 || layout.orders < 1 ||
        header[kDsGlobalVolumeOffset] > kDsMostGlobalVolume)
        return Verdict::rejected(kAdvance);

    std::array<std::uint8_t, kDsMostChannels + 255> pansAndOrders;
    const std::span<std::uint8_t> read =
        std::span(pansAndOrders).first(static_cast<std::size_t>(layout.channels + layout.orders));
    if (!reader.read(start + kDsHeaderSize, read)) return missingField(reader, kAdvance);
    const auto orders = read.subspan(static_cast<std::size_t>(layout.channels));
    layout.patterns = *std::max_element(orders.begin(), orders.end()) + 1;
    // Everything but the sample data must lie inside the file before the sample
    // headers are read.
    if (!rangeFits(start, dynamicStudioSize(layout), reader.fileSize())) return Verdict::rejected(kAdvance);

    const std::int64_t sampleHeaders = start + kDsHeaderSize + layout.channels + layout.orders +
                                       kTrackNameSize * layout.patterns * layout.channels;
    std::array<std::uint8_t, kSampleHeaderSize * kMostSamples> headerBytes;
    const std::uint8_t* headers = reader.view(
        sampleHeaders,
        std::span(headerBytes).first(static_cast<std::size_t>(kSampleHeaderSize * layout.samples)));
    if (headers == nullptr) return missingField(reader, kAdvance);
    for (std::int64_t i = 0; i < layout.samples; ++i) {
        const std::uint8_t* sample = headers + kSampleHeaderSize * i;
        const std::int64_t length = le16(sample + kLengthInSampleHeader);
        layout.sampleDataBytes += sample[kTypeInSampleHeader] == kSixteenBitType ? 2 * length : length;
    }
    const std::int64_t size = dynamicStudioSize(layout);
    if (!rangeFits(start, size, reader.fileSize())) return Verdict::rejected(kAdvance);
    return foundBehindItsEnd(start, kDsmHeader, "dsm", ".dsm", start, size,
                             Title(std::span(header).subspan(kDsTitleOffset, kDsTitleLength), false));
}

// The format as the signature table lists it: both trackers' modules are DSM files.
namespace {

using namespace std::string_view_literals;

constexpr FormatRow kFormatRows[] = {
    {"DSMFSONG"sv, judgedBy<recognizeDsmf>},
    {"DSm\x1A\x20"sv, judgedBy<recognizeDynamicStudio>},
};
constexpr FormatSwitch kFormatSwitches[] = {{"/DSM", "/dsm"}};

}  // namespace

constinit const FormatDescriptor kDsmFormat =
    describeFormat<ChainMemory>("dsm", kFormatRows, kFormatSwitches);

}  // namespace tunedrg
