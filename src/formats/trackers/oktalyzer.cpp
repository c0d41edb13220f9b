// Oktalyzer modules, which start with their pattern.
//
// Module, from its first byte (the find); all fields big-endian:
//      0   8  "OKTASONG"                       the pattern
//      8      chunks, each:
//   +0    4  id
//   +4    4  data length L                    the next chunk is at +8 + L
//   +8    L  data
// The head, six chunks in this order, as the tracker saves them:
//   CMOD    8  four channel modes             not read
//   SAMP 1152  36 sample records of 32 bytes:
//           +20  4  sample length             a sample body is owed when not 0
//   SPEE    2  speed                          not read
//   SLEN    2  pattern count                  that many pattern bodies are owed
//   PLEN    2  song length                    not read
//   PATT  128  order list                     not read
// then the body: a PBOD chunk per pattern (rows, then the notes) and an SBOD chunk per
// sample with a length (its bytes), in that order.
//
// The chain is every chunk with one of the eight ids, from the head on, while each
// lies wholly inside the file; it ends at the first other id (the signature of a
// module stored right behind is one), at a chunk that runs past the end of the file,
// or at the end of the file. The size is the chain's end. Players read the same way:
// chunk after chunk to the end of the data. A chain that ends before it holds the
// bodies its head owes is a module cut short: the find is rejected, since a copy would
// lose patterns or samples. Further chunks with known ids behind the owed ones (an
// empty sample body, say) are part of the module, as the players read them too.
#include "formats/trackers/oktalyzer.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

#include "formats/core/byte_order.hpp"
#include "platform/cp866.hpp"

namespace tunedrg {

namespace {

constexpr std::int64_t kSignatureSize = 8;
constexpr std::int64_t kChunkHeaderSize = 8;
constexpr std::int64_t kLengthInChunkHeader = 4;
constexpr std::int64_t kSampleRecordSize = 32;
constexpr std::int64_t kLengthInSampleRecord = 20;
constexpr std::int64_t kDocumentedSamples = 36;
// A pattern match at the next byte is impossible ("OKTASONG" does not overlap
// itself), but other formats' patterns may start there.
constexpr std::int64_t kOktRejectAdvance = 1;

// Sample record: name 20, length 4, loop start 2, loop length 2, volume 2, mode 2.
static_assert(20 + 4 + 2 + 2 + 2 + 2 == kSampleRecordSize);

using ChunkId = std::array<std::uint8_t, 4>;
constexpr ChunkId id(std::string_view text) {
    return {static_cast<std::uint8_t>(text[0]), static_cast<std::uint8_t>(text[1]),
            static_cast<std::uint8_t>(text[2]), static_cast<std::uint8_t>(text[3])};
}
constexpr ChunkId kCmod = id("CMOD"), kSamp = id("SAMP"), kSpee = id("SPEE"), kSlen = id("SLEN"),
                  kPlen = id("PLEN"), kPatt = id("PATT"), kPbod = id("PBOD"), kSbod = id("SBOD");
constexpr std::array<ChunkId, 6> kHead = {kCmod, kSamp, kSpee, kSlen, kPlen, kPatt};
constexpr std::array<ChunkId, 8> kKnownIds = {kCmod, kSamp, kSpee, kSlen, kPlen, kPatt, kPbod, kSbod};

constexpr Cp866Text kOktHeader{"Найден OKT"};

struct Chunk {
    ChunkId id{};
    std::int64_t dataLength = 0;
};

// The header of the chunk at offset, read through the reader (which it spends when the
// header lies past the end of the file).
std::optional<Chunk> readChunkHeader(FieldReader& reader, std::int64_t offset) {
    std::array<std::uint8_t, kChunkHeaderSize> header;
    if (!reader.read(offset, header)) return std::nullopt;
    Chunk chunk;
    std::copy_n(header.begin(), chunk.id.size(), chunk.id.begin());
    chunk.dataLength = be32(header.data() + kLengthInChunkHeader);
    return chunk;
}

bool isKnown(const ChunkId& chunkId) {
    return std::find(kKnownIds.begin(), kKnownIds.end(), chunkId) != kKnownIds.end();
}

// The owed counts of a head that lies wholly inside the file, or nothing when the
// head is not an Oktalyzer head; bodyStart is set to the first chunk behind it.
struct HeadResult {
    bool missing = false;  // a field the reader could not give
    std::optional<OktalyzerOwed> owed;
    std::int64_t bodyStart = 0;
};

HeadResult readHead(FieldReader& reader, std::int64_t start) {
    HeadResult result;
    OktalyzerOwed owed;
    std::int64_t offset = start + kSignatureSize;
    for (const ChunkId& expected : kHead) {
        const auto chunk = readChunkHeader(reader, offset);
        if (!chunk) {
            result.missing = true;
            return result;
        }
        const std::int64_t data = offset + kChunkHeaderSize;
        if (chunk->id != expected || !reader.contains(data, chunk->dataLength)) return result;
        if (expected == kSamp) {
            // The documented 36 records; a shorter table holds as many as fit.
            const std::int64_t records = std::min(kDocumentedSamples, chunk->dataLength / kSampleRecordSize);
            for (std::int64_t i = 0; i < records; ++i) {
                const auto length = reader.be32(data + kSampleRecordSize * i + kLengthInSampleRecord);
                if (!length) {
                    result.missing = true;
                    return result;
                }
                if (*length != 0) ++owed.samplesWithData;
            }
        } else if (expected == kSlen) {
            if (chunk->dataLength < 2) return result;
            const auto patterns = reader.be16(data);
            if (!patterns) {
                result.missing = true;
                return result;
            }
            owed.patterns = *patterns;
        }
        offset = data + chunk->dataLength;
    }
    result.owed = owed;
    result.bodyStart = offset;
    return result;
}

// Walks the chain from the chunk at first: where it ends, and what it holds; nothing
// when a read inside the file came up short.
std::optional<OktalyzerChunkMemory::Known> walkBody(FieldReader& reader, OktalyzerChunkMemory& memory,
                                                    std::int64_t first) {
    memory.beginWalk(reader.generation(), reader.find());
    OktalyzerBodyTally tally;
    std::int64_t chunk = first;
    for (;;) {
        if (const auto known = memory.known(chunk)) {
            tally.patternBodies += known->fromChunk.patternBodies;
            tally.sampleBodies += known->fromChunk.sampleBodies;
            chunk = known->end;
            break;
        }
        if (!reader.contains(chunk, kChunkHeaderSize)) break;
        memory.pass(chunk, tally);
        const auto header = readChunkHeader(reader, chunk);
        if (!header) return std::nullopt;  // inside the file: an input error
        if (!isKnown(header->id) || !reader.contains(chunk + kChunkHeaderSize, header->dataLength)) break;
        if (header->id == kPbod) ++tally.patternBodies;
        if (header->id == kSbod && header->dataLength > 0) ++tally.sampleBodies;
        chunk += kChunkHeaderSize + header->dataLength;
    }
    memory.finish(chunk, tally);
    return OktalyzerChunkMemory::Known{.end = chunk, .fromChunk = tally};
}

}  // namespace

void OktalyzerChunkMemory::beginWalk(std::uint64_t generation, std::int64_t position) {
    if (generation_ != generation) {
        known_.clear();
        generation_ = generation;
    } else {
        known_.erase(known_.begin(), known_.lower_bound(position));
    }
    passed_.clear();
    passedCount_ = 0;
}

std::optional<OktalyzerChunkMemory::Known> OktalyzerChunkMemory::known(std::int64_t chunk) const {
    const auto found = known_.find(chunk);
    if (found == known_.end()) return std::nullopt;
    return found->second;
}

void OktalyzerChunkMemory::pass(std::int64_t chunk, const OktalyzerBodyTally& before) {
    if (passedCount_++ % kSampleEvery == 0 && passed_.size() < kMaxChunks)
        passed_.emplace_back(chunk, before);
}

void OktalyzerChunkMemory::finish(std::int64_t end, const OktalyzerBodyTally& total) {
    for (const auto& [chunk, before] : passed_) {
        if (known_.size() >= kMaxChunks) break;
        known_.emplace(chunk, Known{.end = end,
                                    .fromChunk = {.patternBodies = total.patternBodies - before.patternBodies,
                                                  .sampleBodies = total.sampleBodies - before.sampleBodies}});
    }
    passed_.clear();
    passedCount_ = 0;
}

bool oktalyzerChainIsWhole(const OktalyzerOwed& owed, const OktalyzerBodyTally& held) {
    return held.patternBodies >= owed.patterns && held.sampleBodies >= owed.samplesWithData;
}

Verdict recognizeOktalyzer(FieldReader& reader, OktalyzerChunkMemory& chunkWalks) {
    const std::int64_t start = reader.find();
    const HeadResult head = readHead(reader, start);
    if (head.missing) return missingField(reader, kOktRejectAdvance);
    if (!head.owed) return Verdict::rejected(kOktRejectAdvance);
    const auto body = walkBody(reader, chunkWalks, head.bodyStart);
    if (!body) return missingField(reader, kOktRejectAdvance);
    if (!oktalyzerChainIsWhole(*head.owed, body->fromChunk)) return Verdict::rejected(kOktRejectAdvance);
    const std::int64_t size = body->end - start;
    if (!rangeFits(start, size, reader.fileSize())) return Verdict::rejected(kOktRejectAdvance);
    return foundBehindItsEnd(reader.find(), kOktHeader, "okt", ".okt", start, size);
}

// The format as the signature table lists it.
namespace {

using namespace std::string_view_literals;

constexpr FormatRow kFormatRows[] = {{"OKTASONG"sv, judgedBy<recognizeOktalyzer>}};
constexpr FormatSwitch kFormatSwitches[] = {{"/OKT", "/okt"}};

}  // namespace

constinit const FormatDescriptor kOktalyzerFormat =
    describeFormat<OktalyzerChunkMemory>("okt", kFormatRows, kFormatSwitches);

}  // namespace tunedrg
