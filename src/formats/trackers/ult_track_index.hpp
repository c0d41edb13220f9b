// What the ULT track walks of one file have learnt: for stretches of events, how many
// rows they hold and at which rows a walk that enters them is rejected.
//
// A ULT header names up to 8,192 tracks of 64 rows whose events carry no length, so
// sizing a find means walking up to 3.6 MB of events, and headers that lead into the
// same events at other places would walk them again each. Memories of where a walk
// ended do not join such walks: a walk's state is its event boundary and its row in
// the track, and walks that meet the same events in another row share no track end.
//
// What does not depend on the row is the events themselves. Cut the file into
// stretches of kStretchBytes; the stretch of an event boundary p (p at most 6 bytes
// behind the start of stretch m, as the first boundary of a walk at or past it always
// is: an event is at most 7 bytes) holds the events from p to the first boundary at
// or past the start of stretch m + 1. What a walk does in them follows from three
// facts of the bytes alone: the rows they add up to, the boundary they end at, and
// the set of rows (0 to 63) a walk may enter them at and be rejected inside (a repeat
// that runs past its track's end, a repeat count of 0). A walk that still needs at
// least that many rows passes such a stretch in one step: rejected when its row is in
// the set, otherwise on at the end boundary with its rows counted. Stretches of 32
// and of 1,024 stretches are summed the same way, so a walk across 3.6 MB takes about
// a hundred steps, and only the piece in which it ends is walked event by event.
//
// The summaries are facts of the bytes, so no cap is filled and nothing is guessed:
// at most 7 boundaries begin a stretch, so a ring of slots of 7 that covers the
// longest walk keeps every summary a walk can use; a slot is taken over by the
// stretch one ring further on, which no walk reaches from where the later finds lie.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace tunedrg {

class UltTrackIndex {
public:
    static constexpr std::int64_t kStretchBytes = 512;
    static constexpr int kLevels = 5;  // stretches of 1, 8, 64, 512 and 4,096 stretches
    static constexpr std::int64_t kFanOut = 8;
    // A stretch begins this many bytes at most behind its start: an event is at most 7 bytes.
    static constexpr int kStartOffsets = 7;
    static constexpr int kTrackRows = 64;
    // 32 channels × 256 patterns of tracks, each at most 64 repeats of 7 bytes.
    static constexpr std::int64_t kLongestWalkBytes = 32 * 256 * 64 * 7;

    // The stretches a step of the given level spans.
    static constexpr std::int64_t stretchesOf(int level) {
        std::int64_t span = 1;
        for (int k = 0; k < level; ++k) span *= kFanOut;
        return span;
    }

    struct Summary {
        std::uint64_t rejectedRows = 0;  // bit r: a walk entering at row r is rejected inside
        static_assert(kTrackRows == 64, "a row set is one 64-bit word");
        std::uint32_t rows = 0;      // the rows the events add up to
        std::uint8_t endOffset = 0;  // the end boundary, behind the start of its stretch
    };

    // Forgets what was learned from bytes of another generation.
    void follow(std::uint64_t generation);
    // The summary of the level's stretch at stretch index first (a multiple of the
    // level's span) from its boundary at startOffset, when a walk passed it.
    std::optional<Summary> known(int level, std::int64_t first, int startOffset) const;
    void remember(int level, std::int64_t first, int startOffset, const Summary& summary);

    // Event bytes read to be walked one by one, for tests of the work a file costs.
    std::uint64_t eventBytesRead = 0;

private:
    // The summaries from the 7 start offsets of one stretch, field by field (a third
    // less room than as Summary structs).
    struct Slot {
        std::int64_t first = -1;
        std::uint64_t generation = 0;
        std::array<std::uint64_t, kStartOffsets> rejectedRows{};
        std::array<std::uint32_t, kStartOffsets> rows{};
        std::array<std::uint8_t, kStartOffsets> endOffsets{};
        std::uint8_t present = 0;  // bit d: the summary from offset d holds
    };
    // Each ring covers the longest walk and a stretch more, so that a slot is taken over
    // only by a stretch that lies beyond every walk from where the slot's stretch began.
    static constexpr std::size_t ringSlots(int level) {
        const std::int64_t spanBytes = kStretchBytes * stretchesOf(level);
        return static_cast<std::size_t>((kLongestWalkBytes + spanBytes - 1) / spanBytes + 2);
    }
    Slot* slotFor(int level, std::int64_t first);
    const Slot* slotFor(int level, std::int64_t first) const;

    std::uint64_t generation_ = 0;
    std::array<std::vector<Slot>, kLevels> rings_;  // allocated by the first walk
};

// Adds the summary of the stretch behind to the summary of the stretches before it.
void appendSummary(UltTrackIndex::Summary& before, const UltTrackIndex::Summary& behind);

}  // namespace tunedrg
