// AIFF, AIFC and 8SVX forms: their sizes.
#include "formats/sampled/aiff_8svx.hpp"

#include "platform/cp866.hpp"

namespace tunedrg {

namespace {

using namespace iff;

constexpr std::int64_t kNoSoundChunk = -1;

constexpr Cp866Text kAiffHeader{"Найден AIFF"};
constexpr Cp866Text kAifcHeader{"Найден AIFC"};
constexpr Cp866Text kSvxHeader{"Найден 8SVX"};

// The offset of the first "SSND" chunk header on the chain of chunks from first, or
// kNoSoundChunk when the chain reaches a header that does not lie wholly inside the
// file first. Nothing when a read failed (the reader is spent then).
std::optional<std::int64_t> firstSoundChunk(FieldReader& reader, ChainMemory& walks, std::int64_t first) {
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

}  // namespace

std::int64_t aiffSize(std::int64_t start, std::int64_t declaredEnd, std::optional<std::int64_t> soundEnd,
                      std::int64_t fileSize) {
    if (soundEnd && *soundEnd <= fileSize && (*soundEnd > declaredEnd || declaredEnd > fileSize))
        return *soundEnd - start;
    return declaredEnd - start;
}

Verdict judgeAiffForm(FieldReader& reader, ChainMemory& soundChunkWalks, const Group& form) {
    const std::int64_t start = form.start;
    const std::int64_t declaredEnd = form.declaredEnd();
    const auto chunk = firstSoundChunk(reader, soundChunkWalks, start + kFirstChunk);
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
    return is(form.type, "AIFC") ? foundAt(reader, kAifcHeader, "aifc", size, ".aifc")
                                 : foundAt(reader, kAiffHeader, "aif", size, ".aif");
}

Verdict judge8svxForm(FieldReader& reader, const Group& form) {
    return foundAt(reader, kSvxHeader, "8svx", form.declaredEnd() - form.start, ".8svx");
}

}  // namespace tunedrg
