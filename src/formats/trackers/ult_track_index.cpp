// The summaries of ULT event stretches, in one ring of slots per level.
#include "formats/trackers/ult_track_index.hpp"

#include <bit>

namespace tunedrg {

// The rings are sized on the first call only. Later calls just change the generation, which known
// and remember compare with each slot's own, so no slot needs clearing. Before the first call
// known finds nothing and remember drops what it is given.
void UltTrackIndex::follow(std::uint64_t generation) {
    if (rings_[0].empty()) {
        for (int level = 0; level < kLevels; ++level) rings_[level].resize(ringSlots(level));
    }
    generation_ = generation;  // slots of another generation no longer answer
}

// Stretches one ring apart share a slot: level 1 has 898 slots, so first 16 (16 / 8 = 2) and first
// 7,200 (900 % 898 = 2) both get slot 2. The caller must therefore check slot->first.
UltTrackIndex::Slot* UltTrackIndex::slotFor(int level, std::int64_t first) {
    auto& ring = rings_[level];
    if (ring.empty()) return nullptr;
    return &ring[static_cast<std::size_t>(first / stretchesOf(level)) % ring.size()];
}

const UltTrackIndex::Slot* UltTrackIndex::slotFor(int level, std::int64_t first) const {
    return const_cast<UltTrackIndex*>(this)->slotFor(level, first);
}

std::optional<UltTrackIndex::Summary> UltTrackIndex::known(int level, std::int64_t first,
                                                           int startOffset) const {
    const Slot* slot = slotFor(level, first);
    if (!slot || slot->first != first || slot->generation != generation_) return std::nullopt;
    if (!(slot->present >> startOffset & 1)) return std::nullopt;
    const auto d = static_cast<std::size_t>(startOffset);
    return Summary{
        .rejectedRows = slot->rejectedRows[d], .rows = slot->rows[d], .endOffset = slot->endOffsets[d]};
}

void UltTrackIndex::remember(int level, std::int64_t first, int startOffset, const Summary& summary) {
    Slot* slot = slotFor(level, first);
    if (!slot) return;
    if (slot->first != first || slot->generation != generation_) {
        slot->first = first;
        slot->generation = generation_;
        // The old values stay in the arrays, but known reads none whose bit is clear.
        slot->present = 0;
    }
    const auto d = static_cast<std::size_t>(startOffset);
    slot->rejectedRows[d] = summary.rejectedRows;
    slot->rows[d] = summary.rows;
    slot->endOffsets[d] = summary.endOffset;
    slot->present = static_cast<std::uint8_t>(slot->present | 1u << startOffset);
}

// If before has 70 rows and behind rejects row 10, the rotation by 70 % 64 = 6 sets bit 4, since 4
// + 70 is 10 modulo 64.
void appendSummary(UltTrackIndex::Summary& before, const UltTrackIndex::Summary& behind) {
    // A walk that enters `before` at row r enters `behind` at row (r + before.rows) mod 64.
    before.rejectedRows |=
        std::rotr(behind.rejectedRows, static_cast<int>(before.rows % UltTrackIndex::kTrackRows));
    // Must follow the rotation, which needs the row count without behind.
    before.rows += behind.rows;
    before.endOffset = behind.endOffset;
}

}  // namespace tunedrg
