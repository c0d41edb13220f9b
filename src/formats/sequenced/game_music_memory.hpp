// What the recognizers of game music and sound formats keep between finds: which IFF
// form types the user asked for, and where the walks of one file end from a link.
//
// Four walks follow links whose next link depends only on the bytes of the file: the
// AIFF chunk walk that looks for the sound data chunk, the CMF event walk to the end of
// the music, the RAD pattern walk and the HMI event walk to the end of a track. A file that nests a new
// header in front of every link of one long chain would make each of those finds walk the rest of the chain
// again, and scan time would grow with the square of the file's size. A walk that
// reaches a link an earlier walk passed ends where that one ended, so it stops there.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "formats/core/chain_memory.hpp"

namespace tunedrg {

// The walks of these formats are remembered as every chain walk is.
using WalkMemory = ChainMemory;

// The IFF form types that one FORM pattern serves, each asked for by its own switch.
struct IffForms {
    bool xmi = true;   // "XDIR" followed by a CAT of "XMID", or a lone "XMID"
    bool aiff = true;  // "AIFF" and "AIFC"
    bool svx = true;   // "8SVX"
};

// The ends of HMI tracks already walked, by the track's offset: songs that share the
// tracks of one pool then cost a look-up per track, not a walk's beginning and end.
// A track's end depends only on the file's bytes, so a slot is simply overwritten.
class HmiTrackEnds {
public:
    void follow(std::uint64_t generation);  // forgets everything learned of other bytes
    std::optional<std::int64_t> endOf(std::int64_t track) const;
    void remember(std::int64_t track, std::int64_t end);

private:
    static constexpr std::size_t kSlots = 1024;
    static std::size_t slotOf(std::int64_t track);
    struct Slot {
        std::int64_t track = -1;
        std::int64_t end = 0;
    };
    std::uint64_t generation_ = 0;
    std::array<Slot, kSlots> slots_{};
};

struct GameMusicMemory {
    // Set by the run from its switches; a memory nobody narrowed serves all three.
    IffForms activeForms;
    WalkMemory soundChunkWalks;  // AIFF: from a chunk, the first sound data chunk
    WalkMemory cmfEventWalks;    // CMF: from an event and its running status, the music's end
    WalkMemory radPatternWalks;  // RAD: from a line or a note, the pattern's end
    WalkMemory hmiEventWalks;    // HMI: from an event and its running status, the track's end
    HmiTrackEnds hmiTrackEnds;   // HMI: from a track's offset, its end
};

}  // namespace tunedrg
