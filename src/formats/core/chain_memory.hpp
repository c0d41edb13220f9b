// What the chain walks of one file have learnt: where a chain ends from a given link.
//
// Several recognizers walk chains whose next link depends only on the bytes of the
// file: MIDI track chunks, voice blocks, wave and AIFF chunks, CMF events, RAD
// patterns. Where a chain ends from a given link never depends on the find whose walk
// reached it, so a later walk that reaches a link an earlier walk passed ends where
// that one ended. Without this, a file that nests a new header inside every link of
// one long chain makes each of those finds walk the whole rest of the chain again:
// scan time grows with the square of the file's size (a 1 MiB file of nested MIDI
// headers took about an hour). A walk that meets a field beyond the end of the file is
// remembered too (nested headers in a chain that runs off the end would otherwise walk
// it again each), one that meets an input error is not.
//
// The memory is bounded, but a hostile file must not be able to fill it with links
// the scan needs last and so leave the walks it needs now unremembered: when it is
// full, the link furthest ahead gives way to a nearer one. Every walk goes forward
// from its find and the finds go forward through the file, so the nearest links are
// the ones the coming walks enter, and links behind the scan are dropped.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <vector>

#include "formats/core/field_reader.hpp"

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
    // What a walk that met a field beyond the end of the file ends at: a fact of these
    // bytes like any other end, so a later walk through the same links takes no steps.
    static constexpr std::int64_t kMissing = std::numeric_limits<std::int64_t>::min();

    // The current walk ended at end; every link it passed ends there too. Returns end,
    // or nothing for kMissing.
    std::optional<std::int64_t> finish(std::int64_t end);
    // The current walk met a field its reader could not give: beyond the end of the
    // file it ends at kMissing; after an input error nothing is learnt. Returns nothing.
    std::nullopt_t missing(const FieldReader& reader);
    // The current walk ended without an answer that holds for later walks.
    void abandon();

    std::size_t remembered() const { return endFromLink_.size(); }

private:
    // Most steps of a walk meet no remembered link: a filter of the links remembered
    // answers those without a search of the map. It only ever says "maybe" wrongly,
    // for links that left the map since it was last built anew.
    static constexpr std::size_t kFilterBits = std::size_t{1} << 18;  // 32 KiB
    static std::array<std::size_t, 2> filterBitsOf(std::int64_t link);
    bool mayBeRemembered(std::int64_t link) const;
    void addToFilter(std::int64_t link);
    void noteRemoved(std::size_t count);
    void rebuildFilter();

    void remember(std::int64_t link, std::int64_t end);

    std::uint64_t generation_ = 0;
    std::map<std::int64_t, std::int64_t> endFromLink_;
    std::vector<std::uint64_t> filter_ = std::vector<std::uint64_t>(kFilterBits / 64);
    std::size_t removedSinceRebuild_ = 0;
    std::vector<std::int64_t> passed_;  // the sampled links of the current walk
    std::size_t passedCount_ = 0;       // every link of the current walk
};

}  // namespace tunedrg
