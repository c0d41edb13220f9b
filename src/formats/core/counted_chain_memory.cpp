/*
 * Keeps sampled links of record chains in two structures that must agree: a map ordered by link,
 * giving chain and step index, and each chain's own list of samples. A find first drops what lies
 * behind it; its walks then look links up, add samples on the grid and settle where they stop.
 * Once the map is full, a nearer link pushes out the furthest, and the chain that loses it stops
 * growing.
 */
#include "formats/core/counted_chain_memory.hpp"

#include <algorithm>
#include <iterator>

namespace tunedrg {

void CountedChainMemory::beginFind(std::uint64_t generation, std::int64_t position) {
    if (generation != generation_) {
        links_.clear();
        chains_.clear();
        generation_ = generation;
        // The map must be cleared before this, since the remake sets bits again for whatever it
        // still holds.
        if (filterKeys_ > 0) remakeFilter();
        return;
    }
    // The links behind the find are the first samples of their chains.
    const auto behind = links_.lower_bound(keyOf(0, position));
    for (auto at = links_.begin(); at != behind;) {
        const auto next = std::next(at);
        Chain& chain = chains_.at(at->second.chain);
        chain.sampled.pop_front();
        // Sample i must stay the link of step firstSampled + every * i: with samples at steps 16,
        // 32 and 48, dropping the first makes this 32.
        chain.firstSampled += chain.every;
        if (chain.sampled.empty()) chains_.erase(at->second.chain);
        links_.erase(at);
        at = next;
    }
}

void CountedChainMemory::addToFilter(std::int64_t key) {
    // The key must be in links_ before this call, because at the limit the remake sets bits from
    // the map alone. The remake calls back here from a count of 0 with at most kMaxLinks keys, so
    // it cannot start another.
    if (++filterKeys_ > 2 * kMaxLinks) {
        remakeFilter();
        return;
    }
    if (filter_.empty()) filter_.resize(kFilterBits / 64);
    const std::size_t bit = filterBitOf(key);
    filter_[bit / 64] |= std::uint64_t{1} << (bit % 64);
}

// Of the map's keys only: the bits of the keys that have left it are cleared.
void CountedChainMemory::remakeFilter() {
    std::fill(filter_.begin(), filter_.end(), 0);
    filterKeys_ = 0;
    for (const auto& entry : links_) addToFilter(entry.first);
}

std::optional<CountedChainMemory::Entry> CountedChainMemory::lookup(int kind, std::int64_t link) const {
    const auto found = links_.find(keyOf(kind, link));
    if (found == links_.end()) return std::nullopt;
    return found->second;
}

bool CountedChainMemory::makeRoomFor(int kind, std::int64_t link) {
    const std::int64_t key = keyOf(kind, link);
    if (links_.contains(key)) return false;
    if (links_.size() < kMaxLinks) return true;
    if (std::prev(links_.end())->first <= key) return false;
    dropFurthest();
    return true;
}

std::uint64_t CountedChainMemory::sample(std::uint64_t id, int kind, std::int64_t index, std::int64_t link,
                                         std::int64_t every) {
    if (id == kNoChain) {
        if (!makeRoomFor(kind, link)) return kNoChain;
        // Ids go on counting even after beginFind clears the chains, so none is given twice.
        id = nextChain_++;
        Chain& chain = chains_[id];
        chain.every = every;
        chain.firstSampled = index;
        chain.lastIndex = index;
        chain.lastLink = link;
        chain.sampled.push_back(link);
        links_.emplace(keyOf(kind, link), Entry{id, index});
        addToFilter(keyOf(kind, link));
        return id;
    }
    Chain& chain = chains_.at(id);
    if (!chain.recording) return id;
    // Set before the room check, so that a refused link still ends the chain: with samples at 16
    // and 32 and a refusal at 48, a walk to step 40 takes 8 steps from 32, and one to 48 gets
    // lastLink.
    chain.lastIndex = index;
    chain.lastLink = link;
    if (!makeRoomFor(kind, link)) {
        // The chain is known up to this link, one sampling step past its last sample.
        chain.recording = false;
        return id;
    }
    chain.sampled.push_back(link);
    links_.emplace(keyOf(kind, link), Entry{id, index});
    addToFilter(keyOf(kind, link));
    return id;
}

void CountedChainMemory::settle(std::uint64_t id, std::int64_t index, std::int64_t link, Ending ending) {
    if (id == kNoChain) return;
    Chain& chain = chains_.at(id);
    // A chain that was refused or lost a sample must not grow, or walk would compute a slot beyond
    // its samples.
    if (!chain.recording) return;
    chain.lastIndex = index;
    chain.lastLink = link;
    chain.ending = ending;
}

// The furthest link is the last sample of its chain, which is then known up to its
// sample before.
void CountedChainMemory::dropFurthest() {
    const auto furthest = std::prev(links_.end());
    const std::uint64_t id = furthest->second.chain;
    links_.erase(furthest);
    Chain& chain = chains_.at(id);
    chain.sampled.pop_back();
    if (chain.sampled.empty()) {
        chains_.erase(id);
        return;
    }
    chain.lastIndex = chain.firstSampled + chain.every * static_cast<std::int64_t>(chain.sampled.size() - 1);
    chain.lastLink = chain.sampled.back();
    // A broken step noted before was taken at or past the dropped sample, not from this one.
    chain.ending = Ending::Open;
    chain.recording = false;
}

}  // namespace tunedrg
