// What the recognizers of game music and sound formats keep between finds: which IFF
// form types the user asked for, and where the walks of one file end from a link.
//
// Three walks follow links whose next link depends only on the bytes of the file: the
// AIFF chunk walk that looks for the sound data chunk, the CMF event walk to the end of
// the music, and the RAD pattern walk. A file that nests a new header in front of every
// link of one long chain would make each of those finds walk the rest of the chain
// again, and scan time would grow with the square of the file's size. A walk that
// reaches a link an earlier walk passed ends where that one ended, so it stops there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace tunedrg {

// Where a walk ends from a link, for the walks of one file. A link is any 64-bit key
// that fixes the rest of the walk (an offset, or an offset and a parse state); an end
// is whatever the walk answers, as a 64-bit value.
class WalkMemory {
public:
    // Only every kSampleEvery-th link of a walk is remembered: a later walk that enters
    // the chain at a link passed before follows the same links from there, so it meets
    // a remembered one within kSampleEvery steps.
    static constexpr std::size_t kSampleEvery = 16;
    // Bounds what a hostile file can claim (about 1 MiB); past it, walks are merely not
    // remembered.
    static constexpr std::size_t kMaxLinks = std::size_t{1} << 14;

    // Starts a walk. What was learnt from other bytes (another generation) or at links
    // below lowestLink is forgotten: every walk goes forward from its find, so the
    // caller passes the link of its find's offset, and a key grows with the offset it
    // stands for.
    void beginWalk(std::uint64_t generation, std::int64_t lowestLink);
    // Where the walk ends from this link, when an earlier walk passed it.
    std::optional<std::int64_t> knownEnd(std::int64_t link) const;
    // The current walk passes this link.
    void pass(std::int64_t link);
    // The current walk ended with end; every link it passed ends there too. Returns end.
    std::int64_t finish(std::int64_t end);
    // The current walk ended without an answer (an input error): nothing is learnt.
    void abandon();

    std::size_t remembered() const { return endFromLink_.size(); }

private:
    std::uint64_t generation_ = 0;
    std::map<std::int64_t, std::int64_t> endFromLink_;
    std::vector<std::int64_t> passed_;  // the sampled links of the current walk
    std::size_t passedCount_ = 0;       // every link of the current walk
};

// The IFF form types that one FORM pattern serves, each asked for by its own switch.
struct IffForms {
    bool xmi = true;   // "XDIR" followed by a CAT of "XMID", or a lone "XMID"
    bool aiff = true;  // "AIFF" and "AIFC"
    bool svx = true;   // "8SVX"
};

struct GameMusicMemory {
    // Set by the run from its switches; a memory nobody narrowed serves all three.
    IffForms activeForms;
    WalkMemory soundChunkWalks;  // AIFF: from a chunk, the first sound data chunk
    WalkMemory cmfEventWalks;    // CMF: from an event and its running status, the music's end
    WalkMemory radPatternWalks;  // RAD: from a line or a note, the pattern's end
};

}  // namespace tunedrg
