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
#include "formats/hmi.hpp"

#include <array>
#include <cstring>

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

Verdict recognizeHmp(FieldReader& reader, FormatMemory&) {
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

}  // namespace tunedrg
