// Memory of the chain walks of one file.
#include "formats/chain_memory.hpp"

#include <iterator>

namespace tunedrg {

void ChainMemory::beginWalk(std::uint64_t generation, std::int64_t position) {
    if (generation != generation_) {
        endFromLink_.clear();
        generation_ = generation;
    } else {
        endFromLink_.erase(endFromLink_.begin(), endFromLink_.lower_bound(position));
    }
    abandon();
}

std::optional<std::int64_t> ChainMemory::knownEnd(std::int64_t link) const {
    const auto known = endFromLink_.find(link);
    if (known == endFromLink_.end()) return std::nullopt;
    return known->second;
}

// A walk keeps its nearest sampled links: those are the ones the memory keeps when
// it is full.
void ChainMemory::pass(std::int64_t link) {
    if (passedCount_++ % kSampleEvery == 0 && passed_.size() < kMaxLinks) passed_.push_back(link);
}

// When full, the link furthest ahead leaves for a nearer one; a link further ahead
// than every one kept is not taken.
void ChainMemory::remember(std::int64_t link, std::int64_t end) {
    if (endFromLink_.size() >= kMaxLinks) {
        const auto furthest = std::prev(endFromLink_.end());
        if (furthest->first <= link) return;
        endFromLink_.erase(furthest);
    }
    endFromLink_.emplace(link, end);
}

std::optional<std::int64_t> ChainMemory::finish(std::int64_t end) {
    for (const std::int64_t link : passed_) remember(link, end);
    abandon();
    if (end == kMissing) return std::nullopt;
    return end;
}

std::nullopt_t ChainMemory::missing(const FieldReader& reader) {
    if (reader.shortfall() == Shortfall::BeyondEnd) {
        finish(kMissing);
    } else {
        abandon();
    }
    return std::nullopt;
}

void ChainMemory::abandon() {
    passed_.clear();
    passedCount_ = 0;
}

}  // namespace tunedrg
