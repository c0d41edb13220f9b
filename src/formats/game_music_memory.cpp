// Memory of the walks of one file.
#include "formats/game_music_memory.hpp"

namespace tunedrg {

void WalkMemory::beginWalk(std::uint64_t generation, std::int64_t lowestLink) {
    if (generation != generation_) {
        endFromLink_.clear();
        generation_ = generation;
    } else {
        // Links below lowestLink go, lowestLink itself stays; this frees room under the kMaxLinks
        // cap that finish() checks.
        endFromLink_.erase(endFromLink_.begin(), endFromLink_.lower_bound(lowestLink));
    }
    passed_.clear();
    passedCount_ = 0;
}

std::optional<std::int64_t> WalkMemory::knownEnd(std::int64_t link) const {
    const auto known = endFromLink_.find(link);
    if (known == endFromLink_.end()) return std::nullopt;
    return known->second;
}

void WalkMemory::pass(std::int64_t link) {
    // The count is tested before it grows, so a walk's first link is kept, then one in
    // kSampleEvery; a later walk that joins between two kept links must step on to the next kept
    // one.
    if (passedCount_++ % kSampleEvery == 0 && passed_.size() < kMaxLinks) passed_.push_back(link);
}

std::int64_t WalkMemory::finish(std::int64_t end) {
    for (const std::int64_t link : passed_) {
        if (endFromLink_.size() >= kMaxLinks) break;
        // emplace leaves an end already stored for this link as it is.
        endFromLink_.emplace(link, end);
    }
    abandon();
    return end;
}

// Drops only the current walk's links; ends stored by earlier walks stay.
void WalkMemory::abandon() {
    passed_.clear();
    passedCount_ = 0;
}

}  // namespace tunedrg
