// Oktalyzer modules ("OKTASONG"): a chain of chunks behind an 8-byte signature.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "formats/core/format_descriptor.hpp"

namespace tunedrg {

// What a stretch of the chunk chain holds that a module owes: pattern bodies, and
// sample bodies that hold bytes.
struct OktalyzerBodyTally {
    std::int64_t patternBodies = 0;
    std::int64_t sampleBodies = 0;
};

// What the chunk walks of one file have learnt: from a given chunk, where the chain
// ends and what it holds up to there.
//
// Where the chain ends from a chunk, and what it holds from there, depend only on the
// file, never on the find whose walk reached it: a later walk that reaches a chunk an
// earlier walk passed adds what was learnt there and stops. Without this, a file that
// nests a new module head inside every pattern body of one long chain, each head
// owing more than the chain holds, makes each of those finds walk the whole rest of
// the chain again, and scan time grows with the square of the file's size.
class OktalyzerChunkMemory {
public:
    // Only every kSampleEvery-th chunk of a walk is remembered: a later walk that
    // enters the chain at a chunk passed before follows the same chunks from there, so
    // it meets a remembered one within kSampleEvery steps.
    static constexpr std::size_t kSampleEvery = 16;
    // Bounds what a hostile file can claim (about 0.5 MiB); past it, walks are merely
    // not remembered.
    static constexpr std::size_t kMaxChunks = std::size_t{1} << 14;

    struct Known {
        std::int64_t end = 0;          // the offset right behind the chain
        OktalyzerBodyTally fromChunk;  // what the chain holds from the chunk on
    };

    // Starts a walk for the find at position. What was learnt from other bytes, or at
    // offsets before position (every walk goes forward from its find), is forgotten.
    void beginWalk(std::uint64_t generation, std::int64_t position);
    // What an earlier walk learnt at the chunk at offset chunk.
    std::optional<Known> known(std::int64_t chunk) const;
    // The current walk reaches the chunk at offset chunk, having counted before so far.
    void pass(std::int64_t chunk, const OktalyzerBodyTally& before);
    // The current walk's chain ends at end, holding total in all.
    void finish(std::int64_t end, const OktalyzerBodyTally& total);

private:
    std::optional<std::uint64_t> generation_;
    std::map<std::int64_t, Known> known_;
    std::vector<std::pair<std::int64_t, OktalyzerBodyTally>> passed_;  // sampled chunks of the walk
    std::size_t passedCount_ = 0;                                      // every chunk of the walk
};

// The head's counts that the chain must meet: a module is whole when its chain holds
// a pattern body for every pattern and a sample body for every sample with a length.
struct OktalyzerOwed {
    std::int64_t patterns = 0;
    std::int64_t samplesWithData = 0;
};
bool oktalyzerChainIsWhole(const OktalyzerOwed& owed, const OktalyzerBodyTally& held);

// Pattern "OKTASONG" at offset 0 of the module.
Verdict recognizeOktalyzer(FieldReader& reader, OktalyzerChunkMemory& chunkWalks);

extern const FormatDescriptor kOktalyzerFormat;

}  // namespace tunedrg
