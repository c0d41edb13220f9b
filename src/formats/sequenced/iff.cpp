// IFF files: a chunk is a 4-byte id, a 32-bit big-endian length L, L bytes of data and
// a pad byte when L is odd. A file is one group chunk (FORM or CAT) whose data opens
// with a 4-byte type; the file's declared size is 8 + L (a pad byte behind the file's
// last chunk is not part of what it declares).
//
// FORM, from its first byte (the find):
//    0   4      "FORM"                       the pattern
//    4   4  BE  length L                     declared end 8 + L
//    8   4      form type                    "AIFF", "AIFC", "8SVX", "XDIR" or "XMID"
//   12          chunks of the form, each padded to an even length
// XMI, from the find:
//    a FORM of type "XDIR" (its chunk INFO counts the songs), then at 8 + L + pad:
//    c   4      "CAT "
//   c+4  4  BE  length Lc                    the file ends at c + 8 + Lc
//   c+8  4      "XMID"                       the CAT holds one FORM "XMID" per song
//    or a lone FORM of type "XMID" (one song), or a CAT of type "XMID" found by its
//    own pattern.
// AIFF and AIFC: the chunks are walked from 12 while the next 8-byte chunk header lies
// wholly inside both the declared range and the file, up to the first "SSND": its end
// may replace a declared end that falls short of it (aiffSize).
// 8SVX: the declared size.
#include "formats/sequenced/iff.hpp"

#include <array>
#include <cstring>
#include <string_view>

#include "formats/format_memory.hpp"
#include "platform/cp866.hpp"

namespace tunedrg {

namespace {

constexpr std::int64_t kLengthOffset = 4;
constexpr std::int64_t kTypeOffset = 8;
constexpr std::int64_t kChunkHeaderSize = 8;
constexpr std::int64_t kFirstChunk = 12;
constexpr std::int64_t kRejectAdvance = 1;  // another pattern may begin inside this one
constexpr std::int64_t kNoSoundChunk = -1;

static_assert(kTypeOffset + 4 == kFirstChunk);
static_assert(kLengthOffset + 4 == kChunkHeaderSize);

constexpr Cp866Text kXmiHeader{"Найден XMI"};
constexpr Cp866Text kAiffHeader{"Найден AIFF"};
constexpr Cp866Text kAifcHeader{"Найден AIFC"};
constexpr Cp866Text kSvxHeader{"Найден 8SVX"};

using Id = std::array<std::uint8_t, 4>;

bool is(const Id& id, std::string_view text) { return std::memcmp(id.data(), text.data(), id.size()) == 0; }

// The chunk's full extent in the file: header, data and the pad byte of an odd length.
std::int64_t paddedChunkSize(std::uint32_t length) {
    return kChunkHeaderSize + static_cast<std::int64_t>(length) + static_cast<std::int64_t>(length & 1);
}

Verdict foundAt(const FieldReader& reader, std::string_view header, std::string_view shortName,
                std::int64_t size, std::string_view extension) {
    const std::int64_t start = reader.find();
    if (!rangeFits(start, size, reader.fileSize())) return Verdict::rejected(kRejectAdvance);
    return foundBehindItsEnd(reader.find(), header, shortName, extension, start, size);
}

// The offset of the first "SSND" chunk header on the chain of chunks from first, or
// kNoSoundChunk when the chain reaches a header that does not lie wholly inside the
// file first. Nothing when a read failed (the reader is spent then).
std::optional<std::int64_t> firstSoundChunk(FieldReader& reader, WalkMemory& walks, std::int64_t first) {
    walks.beginWalk(reader.generation(), reader.find());
    for (std::int64_t chunk = first;;) {
        if (const auto known = walks.knownEnd(chunk)) return walks.finish(*known);
        if (!reader.contains(chunk, kChunkHeaderSize)) return walks.finish(kNoSoundChunk);
        walks.pass(chunk);
        Id id;
        const auto length = reader.be32(chunk + kLengthOffset);
        if (!reader.read(chunk, id) || !length) {
            walks.abandon();
            return std::nullopt;
        }
        if (is(id, "SSND")) return walks.finish(chunk);
        chunk += paddedChunkSize(*length);
    }
}

Verdict recognizeAiff(FieldReader& reader, FormatMemory& memory, std::int64_t declaredEnd, bool compressed) {
    const std::int64_t start = reader.find();
    const auto chunk = firstSoundChunk(reader, memory.gameMusic.soundChunkWalks, start + kFirstChunk);
    if (!chunk) return missingField(reader, kRejectAdvance);
    std::optional<std::int64_t> soundEnd;
    // The walk ignores the declared range; the chunk counts only where its whole header
    // lies inside it, as a walk bounded by it would have found it.
    if (*chunk != kNoSoundChunk && *chunk + kChunkHeaderSize <= declaredEnd) {
        const auto length = reader.be32(*chunk + kLengthOffset);
        if (!length) return missingField(reader, kRejectAdvance);
        soundEnd = *chunk + kChunkHeaderSize + static_cast<std::int64_t>(*length);
    }
    const std::int64_t size = aiffSize(start, declaredEnd, soundEnd, reader.fileSize());
    return compressed ? foundAt(reader, kAifcHeader, "aifc", size, ".aifc")
                      : foundAt(reader, kAiffHeader, "aif", size, ".aif");
}

// "XDIR" is an XMI only when a CAT of "XMID" follows it.
Verdict recognizeXdir(FieldReader& reader, std::uint32_t length) {
    const std::int64_t cat = reader.find() + paddedChunkSize(length);
    Id id;
    Id type;
    if (!reader.read(cat, id)) return missingField(reader, kRejectAdvance);
    const auto catLength = reader.be32(cat + kLengthOffset);
    if (!catLength || !reader.read(cat + kTypeOffset, type)) return missingField(reader, kRejectAdvance);
    if (!is(id, "CAT ") || !is(type, "XMID")) return Verdict::rejected(kRejectAdvance);
    const std::int64_t end = cat + kChunkHeaderSize + static_cast<std::int64_t>(*catLength);
    return foundAt(reader, kXmiHeader, "xmi", end - reader.find(), ".xmi");
}

}  // namespace

std::int64_t aiffSize(std::int64_t start, std::int64_t declaredEnd, std::optional<std::int64_t> soundEnd,
                      std::int64_t fileSize) {
    if (soundEnd && *soundEnd <= fileSize && (*soundEnd > declaredEnd || declaredEnd > fileSize))
        return *soundEnd - start;
    return declaredEnd - start;
}

Verdict recognizeForm(FieldReader& reader, FormatMemory& memory) {
    const std::int64_t start = reader.find();
    const auto length = reader.be32(start + kLengthOffset);
    Id type;
    if (!length || !reader.read(start + kTypeOffset, type)) return missingField(reader, kRejectAdvance);
    const std::int64_t declaredEnd = start + kChunkHeaderSize + static_cast<std::int64_t>(*length);
    const IffForms& active = memory.gameMusic.activeForms;
    if (active.aiff && (is(type, "AIFF") || is(type, "AIFC")))
        return recognizeAiff(reader, memory, declaredEnd, is(type, "AIFC"));
    if (active.svx && is(type, "8SVX"))
        return foundAt(reader, kSvxHeader, "8svx", declaredEnd - start, ".8svx");
    if (active.xmi && is(type, "XMID"))
        return foundAt(reader, kXmiHeader, "xmi", declaredEnd - start, ".xmi");
    if (active.xmi && is(type, "XDIR")) return recognizeXdir(reader, *length);
    return Verdict::rejected(kRejectAdvance);
}

Verdict recognizeCatXmi(FieldReader& reader, FormatMemory&) {
    const std::int64_t start = reader.find();
    const auto length = reader.be32(start + kLengthOffset);
    Id type;
    if (!length || !reader.read(start + kTypeOffset, type)) return missingField(reader, kRejectAdvance);
    if (!is(type, "XMID")) return Verdict::rejected(kRejectAdvance);
    return foundAt(reader, kXmiHeader, "xmi", kChunkHeaderSize + static_cast<std::int64_t>(*length), ".xmi");
}

}  // namespace tunedrg
