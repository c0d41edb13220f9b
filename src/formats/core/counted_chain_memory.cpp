#include "formats/core/counted_chain_memory.hpp"

#include <iterator>

namespace tunedrg {

void CountedChainMemory::beginFind(std::uint64_t generation, std::int64_t position) {
    if (generation != generation_) {
        links_.clear();
        chains_.clear();
        generation_ = generation;
        return;
    }
    // The links behind the find are the first samples of their chains.
    const auto behind = links_.lower_bound(keyOf(0, position));
    for (auto at = links_.begin(); at != behind;) {
        const auto next = std::next(at);
        Chain& chain = chains_.at(at->second.chain);
        chain.sampled.pop_front();
        chain.firstSampled += chain.every;
        if (chain.sampled.empty()) chains_.erase(at->second.chain);
        links_.erase(at);
        at = next;
    }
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

std::uint64_t CountedChainMemory::reach(std::uint64_t id, int kind, std::int64_t index, std::int64_t link,
                                        std::int64_t every) {
    const bool sampled = index % every == 0;
    if (id == kNoChain) {
        if (!sampled || !makeRoomFor(kind, link)) return kNoChain;
        id = nextChain_++;
        Chain& chain = chains_[id];
        chain.every = every;
        chain.firstSampled = index;
        chain.lastIndex = index;
        chain.lastLink = link;
        chain.sampled.push_back(link);
        links_.emplace(keyOf(kind, link), Entry{id, index});
        return id;
    }
    Chain& chain = chains_.at(id);
    if (!chain.recording) return id;
    chain.lastIndex = index;
    chain.lastLink = link;
    if (!sampled) return id;
    if (!makeRoomFor(kind, link)) {
        // The chain is known up to this link, one sampling step past its last sample.
        chain.recording = false;
        return id;
    }
    chain.sampled.push_back(link);
    links_.emplace(keyOf(kind, link), Entry{id, index});
    return id;
}

void CountedChainMemory::settle(std::uint64_t id, std::int64_t index, std::int64_t link, Ending ending) {
    if (id == kNoChain) return;
    Chain& chain = chains_.at(id);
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
    chain.ending = Ending::Open;
    chain.recording = false;
}

}  // namespace tunedrg
