// DigiBooster Pro modules (DBM): chunks with big-endian lengths behind "DBM0".
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "formats/core/format_descriptor.hpp"

namespace tunedrg {

// The chunks a module is judged by, in the order of DbmChunkIndex::first.
enum class DbmChunk : std::size_t { Name, Info, Song, Inst, Patt, Smpl };
inline constexpr std::size_t kDbmIndexedChunks = 6;

// Where the first chunk of each kind lies in a stretch of the chain: its offset, or
// kNone where the stretch holds none.
struct DbmChunkIndex {
    static constexpr std::int64_t kNone = -1;
    std::array<std::int64_t, kDbmIndexedChunks> first{kNone, kNone, kNone, kNone, kNone, kNone};

    std::int64_t operator[](DbmChunk chunk) const { return first[static_cast<std::size_t>(chunk)]; }
    // Notes a chunk at offset; the first one of its kind stays.
    void note(DbmChunk chunk, std::int64_t offset);
    // This stretch followed by the stretch behind it: the first of each kind in either.
    DbmChunkIndex followedBy(const DbmChunkIndex& later) const;

    friend bool operator==(const DbmChunkIndex&, const DbmChunkIndex&) = default;
};

// What the chunk walks of one file have learnt: from a given chunk, where the chain
// ends and where the first chunk of each kind lies from there on.
//
// Both depend only on the file, never on the find whose walk reached the chunk, so a
// later walk that reaches a chunk an earlier walk passed takes what was learnt there
// and stops. Without this, a file that nests a new "DBM0" head in the body of every
// chunk of one long chain without an INFO chunk makes each of those finds walk the
// whole rest of the chain before it is rejected: scan time grows with the square of
// the file's size.
class DbmChunkMemory {
public:
    // Only every kSampleEvery-th chunk of a walk is remembered: a later walk that
    // enters the chain at a chunk passed before follows the same chunks from there, so
    // it meets a remembered one within kSampleEvery steps.
    static constexpr std::size_t kSampleEvery = 16;
    // The most chunks remembered at once (about 1.5 MiB), and the most stretches of
    // one walk.
    static constexpr std::size_t kMaxChunks = std::size_t{1} << 14;

    struct Known {
        std::int64_t end = 0;     // the offset right behind the chain
        DbmChunkIndex fromChunk;  // the first chunk of each kind from the chunk on
    };

    // Starts a walk for the find at position. What was learnt from other bytes, or at
    // offsets before position (every walk goes forward from its find), is forgotten.
    void beginWalk(std::uint64_t generation, std::int64_t position);
    // What an earlier walk learnt at the chunk at offset chunk.
    std::optional<Known> known(std::int64_t chunk) const;
    // The current walk reaches the chunk at offset chunk, of the kind given where it
    // is one the index holds.
    void pass(std::int64_t chunk, std::optional<DbmChunk> kind);
    // The current walk's chain ends at end; behind its last chunk, the chain holds
    // what beyond says (what a remembered chunk told, or nothing).
    void finish(std::int64_t end, const DbmChunkIndex& beyond);
    // The current walk ended without an answer (an input error).
    void abandon();

private:
    // The first chunk of each kind from one remembered chunk up to the next.
    struct Stretch {
        std::int64_t chunk = 0;
        DbmChunkIndex firsts;
    };

    void remember(std::int64_t chunk, const Known& known);

    std::optional<std::uint64_t> generation_;
    std::map<std::int64_t, Known> known_;
    std::vector<Stretch> stretches_;  // of the current walk, in its order
    std::size_t passedCount_ = 0;     // every chunk of the current walk
};

// Pattern "DBM0" at offset 0 of the module.
Verdict recognizeDbm(FieldReader& reader, DbmChunkMemory& chunkWalks);

extern const FormatDescriptor kDbmFormat;

}  // namespace tunedrg
