// What the chain walks of one file have learnt: where a chain ends from a given link.
//
// Several recognizers walk chains whose next link depends only on the bytes of the
// file: MIDI track chunks, voice blocks, wave and AIFF chunks, CMF events, RAD
// patterns. Where a chain ends from a given link never depends on the find whose walk
// reached it, so a later walk that reaches a link an earlier walk passed ends where
// that one ended. Without this, a file that nests a new header inside every link of
// one long chain makes each of those finds walk the whole rest of the chain again:
// scan time grows with the square of the file's size (a 1 MiB file of nested MIDI
// headers took about an hour). Walks that end at a missing field are not remembered.
//
// The memory is bounded, but a hostile file must not be able to fill it with links
// the scan needs last and so leave the walks it needs now unremembered: when it is
// full, the link furthest ahead gives way to a nearer one. Every walk goes forward
// from its find and the finds go forward through the file, so the nearest links are
// the ones the coming walks enter, and links behind the scan are dropped.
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
    // The most links remembered at once (about 1 MiB for each memory).
    static constexpr std::size_t kMaxLinks = std::size_t{1} << 14;

    // Starts a walk for the find at position over bytes of the given generation. What
    // was learnt from bytes of another generation (another file, another size of it),
    // or at links below position (no later walk can reach them: every walk goes forward
    // from its find, and a link's key grows with the offset it stands for), is
    // forgotten.
    void beginWalk(std::uint64_t generation, std::int64_t position);
    // Where the chain ends from this link, when an earlier walk passed it.
    std::optional<std::int64_t> knownEnd(std::int64_t link) const;
    // The current walk passes this link.
    void pass(std::int64_t link);
    // The current walk ended at end; every link it passed ends there too. Returns end.
    std::int64_t finish(std::int64_t end);
    // The current walk ended without an answer (a missing field): nothing is learnt.
    void abandon();

    std::size_t remembered() const { return endFromLink_.size(); }

private:
    void remember(std::int64_t link, std::int64_t end);

    std::uint64_t generation_ = 0;
    std::map<std::int64_t, std::int64_t> endFromLink_;
    std::vector<std::int64_t> passed_;  // the sampled links of the current walk
    std::size_t passedCount_ = 0;       // every link of the current walk
};

}  // namespace tunedrg
