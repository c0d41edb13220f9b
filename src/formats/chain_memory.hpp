// What the chain walks of one file have learnt: where a chain ends from a given link.
//
// The MIDI recognizer walks track chunks and the voice recognizer walks blocks: each
// link's offset and length fix the next link, until the chain ends. Where a chain ends
// from a given link depends only on the file, never on the find whose walk reached it,
// so a later walk that reaches a link an earlier walk passed ends where that one ended.
// Without this, a file that nests a new header inside every link of one long chain
// makes each of those finds walk the whole rest of the chain again: scan time grows
// with the square of the file's size (a 1 MiB file of nested MIDI headers took about an hour).
// Walks that end at a missing field are not remembered.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>


namespace tunedrg {

class ChainMemory {
public:
    // Only every kSampleEvery-th link of a walk is remembered: a later walk that
    // enters the chain at a link passed before follows the same links from there, so
    // it meets a remembered one within kSampleEvery steps, and the memory is a
    // sixteenth of the chain's length.
    static constexpr std::size_t kSampleEvery = 16;
    // Bounds the memory a hostile file can claim (about 1 MiB for each of the two
    // walks' memories); past it, walks are merely not remembered.
    static constexpr std::size_t kMaxLinks = std::size_t{1} << 14;

    // Starts a walk for the find at position over bytes of the given generation. What
    // was learnt from bytes of another generation (another file, another size of it),
    // or at offsets before position (no later walk can reach them: every walk goes
    // forward from its find) is forgotten.
    void beginWalk(std::uint64_t generation, std::int64_t position);
    // Where the chain ends from this link, when an earlier walk passed it.
    std::optional<std::int64_t> knownEnd(std::int64_t link) const;
    // The current walk passes this link.
    void pass(std::int64_t link);
    // The current walk ended at end (the offset right behind the chain); every link it
    // passed ends there too. Returns end.
    std::int64_t finish(std::int64_t end);

private:
    std::uint64_t generation_ = 0;
    std::map<std::int64_t, std::int64_t> endFromLink_;
    std::vector<std::int64_t> passed_;  // the sampled links of the current walk
    std::size_t passedCount_ = 0;       // every link of the current walk
};

}  // namespace tunedrg
