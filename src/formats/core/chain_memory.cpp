// Memory of the chain walks of one file.
#include "formats/core/chain_memory.hpp"

#include <algorithm>
#include <bit>
#include <iterator>

namespace tunedrg {

std::array<std::size_t, 2> ChainMemory::filterBitsOf(std::int64_t link) {
    const std::uint64_t mixed = static_cast<std::uint64_t>(link) * 0x9E3779B97F4A7C15ull;
    return {static_cast<std::size_t>(mixed >> 46),
            static_cast<std::size_t>((mixed >> 18) & (kFilterBits - 1))};
}

bool ChainMemory::mayBeRemembered(std::int64_t link) const {
    for (const std::size_t bit : filterBitsOf(link)) {
        if ((filter_[bit / 64] >> (bit % 64) & 1) == 0) return false;
    }
    return true;
}

void ChainMemory::addToFilter(std::int64_t link) {
    for (const std::size_t bit : filterBitsOf(link)) filter_[bit / 64] |= std::uint64_t{1} << (bit % 64);
}

// Links that left the map still answer "maybe" until the filter is built anew, once
// as many have left as the map holds at most: the cost of a rebuild is shared by them.
void ChainMemory::noteRemoved(std::size_t count) {
    removedSinceRebuild_ += count;
    if (removedSinceRebuild_ >= kMaxLinks) rebuildFilter();
}

void ChainMemory::rebuildFilter() {
    std::fill(filter_.begin(), filter_.end(), 0);
    for (const auto& [link, end] : endFromLink_) addToFilter(link);
    removedSinceRebuild_ = 0;
}

void ChainMemory::beginWalk(std::uint64_t generation, std::int64_t position) {
    if (generation != generation_) {
        endFromLink_.clear();
        rebuildFilter();
        generation_ = generation;
    } else {
        const auto behind = endFromLink_.lower_bound(position);
        const auto removed = static_cast<std::size_t>(std::distance(endFromLink_.begin(), behind));
        if (removed > 0) {
            endFromLink_.erase(endFromLink_.begin(), behind);
            noteRemoved(removed);
        }
    }
    abandon();
}

std::optional<std::int64_t> ChainMemory::knownEnd(std::int64_t link) const {
    if (!mayBeRemembered(link)) return std::nullopt;
    const auto known = endFromLink_.find(link);
    if (known == endFromLink_.end()) return std::nullopt;
    return known->second;
}

// A walk samples every kSampleEvery-th link of its first 16,384, then every 32nd, 64th
// and so on, doubling the spacing with each doubling of the distance: a long walk's
// samples cover its whole chain in a few thousand entries. A later walk that enters the
// chain meets a sample within the spacing there, and its own samples are dense again
// for the walks that follow it; a chain longer than the memory could hold at a fixed
// spacing would otherwise be walked to its end once for every stretch it covers.
void ChainMemory::pass(std::int64_t link) {
    const std::size_t step = passedCount_++;
    constexpr std::size_t kDenseSteps = kSampleEvery * 1024;
    const std::size_t spacing = kSampleEvery * std::bit_floor(std::max<std::size_t>(1, step / kDenseSteps));
    if (step % spacing == 0 && passed_.size() < kMaxLinks) passed_.push_back(link);
}

// When full, the link furthest ahead leaves for a nearer one; a link further ahead
// than every one kept is not taken.
void ChainMemory::remember(std::int64_t link, std::int64_t end) {
    if (endFromLink_.size() >= kMaxLinks) {
        const auto furthest = std::prev(endFromLink_.end());
        if (furthest->first <= link) return;
        endFromLink_.erase(furthest);
        noteRemoved(1);
    }
    if (endFromLink_.emplace(link, end).second) addToFilter(link);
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
