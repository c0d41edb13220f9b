// HMI Sound Operating System songs: HMP (both header variants) and HMI.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "formats/core/chain_memory.hpp"
#include "formats/core/format_descriptor.hpp"

namespace tunedrg {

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

// What the HMI recognizer keeps between finds: where event walks end from a link, and
// where tracks end from their offsets. HMP keeps nothing.
struct HmiMemory {
    ChainMemory eventWalks;  // from an event and its running status, the track's end
    HmiTrackEnds trackEnds;
};

Verdict recognizeHmp(FieldReader& reader);                     // "HMIMIDIP"
Verdict recognizeHmi(FieldReader& reader, HmiMemory& memory);  // "HMI-MIDISONG061595"

extern const FormatDescriptor kHmpFormat;  // HMP and HMI, one switch

}  // namespace tunedrg
