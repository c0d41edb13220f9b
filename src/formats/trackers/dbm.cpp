// DigiBooster Pro modules (DBM), versions 2 and 3: a chain of chunks with big-endian
// lengths and no outer length field.
//
// Module, from its first byte (the find); all fields big-endian:
//      0   4  "DBM0"                           the pattern
//      4   1  tracker version, major           0 to 3, as players accept it
//      5   3  minor version, reserved          not read
//      8      chunks, each:
//   +0    4  id
//   +4    4  body length L                    the next chunk is at +8 + L, no pad byte
//   +8    L  body
// The ids: NAME (the song name, shown as the title, at most 44 bytes of it), INFO
// (five 16-bit counts: instruments, samples, songs, patterns, channels), SONG, INST
// (50 bytes an instrument), VENV, PENV, DSPE, PATT, PNAM, SMPL, MPEG. Trackers write
// them in that order, but players read any order.
//
// The chain is every chunk with one of those ids from offset 8 on, while each lies
// wholly inside the file; it ends at the first other id (the signature of a module
// stored right behind is one), at a chunk that runs past the end of the file, or at
// the end of the file. The size is the chain's end: nothing else marks the end of a
// module. A chain without an INFO chunk of its five counts is no module. One that
// lacks a chunk its counts owe (SONG for songs, INST of 50 bytes each for the
// instruments, PATT for patterns, SMPL for samples) is a module cut short: the find
// is rejected, since a copy would lose its patterns or samples.
#include "formats/trackers/dbm.hpp"

#include <algorithm>
#include <bit>
#include <iterator>
#include <string_view>

#include "formats/core/byte_order.hpp"
#include "formats/core/recognizer.hpp"
#include "platform/cp866.hpp"

namespace tunedrg {

namespace {

constexpr std::int64_t kMajorVersionOffset = 4;
constexpr std::uint8_t kNewestMajorVersion = 3;
constexpr std::int64_t kFirstChunk = 8;
constexpr std::int64_t kChunkHeaderSize = 8;
constexpr std::int64_t kLengthInChunkHeader = 4;
constexpr std::int64_t kInfoBodySize = 10;
constexpr std::int64_t kInstrumentSize = 50;
constexpr std::int64_t kMostTitleBytes = 44;
// "DBM0" cannot match again at the next byte, but other formats' patterns may start
// there.
constexpr std::int64_t kAdvance = 1;

static_assert(kMostTitleBytes <= static_cast<std::int64_t>(Title::kCapacity));
// Instrument: name 30, sample 2, volume 2, rate 4, loop start 4, loop length 4, pan 2, flags 2.
static_assert(30 + 2 + 2 + 4 + 4 + 4 + 2 + 2 == kInstrumentSize);

constexpr Cp866Text kDbmHeader{"Найден DBM"};

using ChunkId = std::array<std::uint8_t, 4>;
constexpr ChunkId id(std::string_view text) {
    return {static_cast<std::uint8_t>(text[0]), static_cast<std::uint8_t>(text[1]),
            static_cast<std::uint8_t>(text[2]), static_cast<std::uint8_t>(text[3])};
}

struct KnownId {
    ChunkId id;
    std::optional<DbmChunk> indexedAs;
};
constexpr KnownId kKnownIds[] = {
    {id("NAME"), DbmChunk::Name}, {id("INFO"), DbmChunk::Info}, {id("SONG"), DbmChunk::Song},
    {id("INST"), DbmChunk::Inst}, {id("VENV"), std::nullopt},   {id("PENV"), std::nullopt},
    {id("DSPE"), std::nullopt},   {id("PATT"), DbmChunk::Patt}, {id("PNAM"), std::nullopt},
    {id("SMPL"), DbmChunk::Smpl}, {id("MPEG"), std::nullopt},
};

const KnownId* knownId(const std::uint8_t* bytes) {
    for (const KnownId& known : kKnownIds) {
        if (std::equal(known.id.begin(), known.id.end(), bytes)) return &known;
    }
    return nullptr;
}

struct Chain {
    std::int64_t end = 0;
    DbmChunkIndex index;
};

// Walks the chain from the chunk at first: where it ends and where the first chunk of
// each kind lies; nothing after an input error (every read lies inside the file).
std::optional<Chain> walkChunks(FieldReader& reader, DbmChunkMemory& memory, std::int64_t first) {
    memory.beginWalk(reader.generation(), reader.find());
    DbmChunkIndex index;
    for (std::int64_t chunk = first;;) {
        if (const auto known = memory.known(chunk)) {
            memory.finish(known->end, known->fromChunk);
            return Chain{.end = known->end, .index = index.followedBy(known->fromChunk)};
        }
        std::array<std::uint8_t, kChunkHeaderSize> header;
        if (!reader.contains(chunk, kChunkHeaderSize)) {
            memory.finish(chunk, {});
            return Chain{.end = chunk, .index = index};
        }
        if (!reader.read(chunk, header)) {
            memory.abandon();
            return std::nullopt;
        }
        const KnownId* known = knownId(header.data());
        const std::int64_t body = chunk + kChunkHeaderSize;
        const std::int64_t length = be32(header.data() + kLengthInChunkHeader);
        if (known == nullptr || !reader.contains(body, length)) {
            memory.finish(chunk, {});
            return Chain{.end = chunk, .index = index};
        }
        memory.pass(chunk, known->indexedAs);
        if (known->indexedAs) index.note(*known->indexedAs, chunk);
        chunk = body + length;
    }
}

// The five counts of the INFO chunk.
struct DbmCounts {
    std::uint16_t instruments = 0;
    std::uint16_t samples = 0;
    std::uint16_t songs = 0;
    std::uint16_t patterns = 0;
};

enum class Check { Holds, Fails, Missing };

// Whether the chain holds what its INFO chunk's counts owe.
Check chainHoldsWhatItOwes(FieldReader& reader, const DbmChunkIndex& index) {
    const std::int64_t info = index[DbmChunk::Info];
    if (info == DbmChunkIndex::kNone) return Check::Fails;
    std::array<std::uint8_t, kChunkHeaderSize + kInfoBodySize> infoBytes;
    const auto infoLength = reader.be32(info + kLengthInChunkHeader);
    if (!infoLength) return Check::Missing;
    if (*infoLength < kInfoBodySize) return Check::Fails;
    if (!reader.read(info, infoBytes)) return Check::Missing;
    const std::uint8_t* counts = infoBytes.data() + kChunkHeaderSize;
    const DbmCounts owed{.instruments = be16(counts),
                         .samples = be16(counts + 2),
                         .songs = be16(counts + 4),
                         .patterns = be16(counts + 6)};
    const auto lacks = [&](std::uint16_t count, DbmChunk chunk) {
        return count > 0 && index[chunk] == DbmChunkIndex::kNone;
    };
    if (lacks(owed.songs, DbmChunk::Song) || lacks(owed.instruments, DbmChunk::Inst) ||
        lacks(owed.patterns, DbmChunk::Patt) || lacks(owed.samples, DbmChunk::Smpl))
        return Check::Fails;
    if (owed.instruments > 0) {
        const auto instLength = reader.be32(index[DbmChunk::Inst] + kLengthInChunkHeader);
        if (!instLength) return Check::Missing;
        if (*instLength < kInstrumentSize * owed.instruments) return Check::Fails;
    }
    return Check::Holds;
}

}  // namespace

void DbmChunkIndex::note(DbmChunk chunk, std::int64_t offset) {
    std::int64_t& slot = first[static_cast<std::size_t>(chunk)];
    if (slot == kNone) slot = offset;
}

DbmChunkIndex DbmChunkIndex::followedBy(const DbmChunkIndex& later) const {
    DbmChunkIndex both = *this;
    for (std::size_t i = 0; i < kDbmIndexedChunks; ++i) {
        if (both.first[i] == kNone) both.first[i] = later.first[i];
    }
    return both;
}

void DbmChunkMemory::beginWalk(std::uint64_t generation, std::int64_t position) {
    if (generation_ != generation) {
        known_.clear();
        generation_ = generation;
    } else {
        known_.erase(known_.begin(), known_.lower_bound(position));
    }
    stretches_.clear();
    passedCount_ = 0;
}

std::optional<DbmChunkMemory::Known> DbmChunkMemory::known(std::int64_t chunk) const {
    const auto found = known_.find(chunk);
    if (found == known_.end()) return std::nullopt;
    return found->second;
}

// A walk starts a stretch at every kSampleEvery-th chunk of its first 16,384, then at
// every 32nd, 64th and so on, doubling the spacing with each doubling of the distance
// (as ChainMemory samples its links): a long walk's stretches cover its whole chain in
// a few thousand entries, and a later walk that enters the chain meets one within the
// spacing there. Past kMaxChunks stretches, the last one takes in the rest of the walk.
void DbmChunkMemory::pass(std::int64_t chunk, std::optional<DbmChunk> kind) {
    const std::size_t step = passedCount_++;
    constexpr std::size_t kDenseSteps = kSampleEvery * 1024;
    const std::size_t spacing = kSampleEvery * std::bit_floor(std::max<std::size_t>(1, step / kDenseSteps));
    if (step % spacing == 0 && stretches_.size() < kMaxChunks)
        stretches_.push_back({.chunk = chunk, .firsts = {}});
    if (kind) stretches_.back().firsts.note(*kind, chunk);
}

void DbmChunkMemory::finish(std::int64_t end, const DbmChunkIndex& beyond) {
    DbmChunkIndex fromHere = beyond;
    for (auto stretch = stretches_.rbegin(); stretch != stretches_.rend(); ++stretch) {
        fromHere = stretch->firsts.followedBy(fromHere);
        remember(stretch->chunk, Known{.end = end, .fromChunk = fromHere});
    }
    abandon();
}

// When full, the chunk furthest ahead leaves for a nearer one: the coming walks start
// at the finds nearest the scan.
void DbmChunkMemory::remember(std::int64_t chunk, const Known& known) {
    if (known_.size() >= kMaxChunks) {
        const auto furthest = std::prev(known_.end());
        if (furthest->first <= chunk) return;
        known_.erase(furthest);
    }
    known_.emplace(chunk, known);
}

void DbmChunkMemory::abandon() {
    stretches_.clear();
    passedCount_ = 0;
}

Verdict recognizeDbm(FieldReader& reader, DbmChunkMemory& chunkWalks) {
    const std::int64_t start = reader.find();
    const auto major = reader.u8(start + kMajorVersionOffset);
    if (!major) return missingField(reader, kAdvance);
    if (*major > kNewestMajorVersion) return Verdict::rejected(kAdvance);
    const auto chain = walkChunks(reader, chunkWalks, start + kFirstChunk);
    if (!chain) return missingField(reader, kAdvance);
    switch (chainHoldsWhatItOwes(reader, chain->index)) {
    case Check::Missing:
        return missingField(reader, kAdvance);
    case Check::Fails:
        return Verdict::rejected(kAdvance);
    case Check::Holds:
        break;
    }
    const std::int64_t size = chain->end - start;
    if (!rangeFits(start, size, reader.fileSize())) return Verdict::rejected(kAdvance);

    std::optional<Title> title;
    if (const std::int64_t name = chain->index[DbmChunk::Name]; name != DbmChunkIndex::kNone) {
        const auto nameLength = reader.be32(name + kLengthInChunkHeader);
        if (!nameLength) return missingField(reader, kAdvance);
        std::array<std::uint8_t, kMostTitleBytes> bytes;
        const auto shown = static_cast<std::size_t>(std::min<std::int64_t>(*nameLength, kMostTitleBytes));
        if (!reader.read(name + kChunkHeaderSize, std::span(bytes).first(shown)))
            return missingField(reader, kAdvance);
        title = Title(std::span<const std::uint8_t>(bytes).first(shown), false);
    }
    return foundBehindItsEnd(reader.find(), kDbmHeader, "dbm", ".dbm", start, size, title);
}

// The format as the signature table lists it.
namespace {

using namespace std::string_view_literals;

constexpr FormatRow kFormatRows[] = {{"DBM0"sv, judgedBy<recognizeDbm>}};
constexpr FormatSwitch kFormatSwitches[] = {{"/DBM", "/dbm"}};

}  // namespace

constinit const FormatDescriptor kDbmFormat =
    describeFormat<DbmChunkMemory>("dbm", kFormatRows, kFormatSwitches);

}  // namespace tunedrg
