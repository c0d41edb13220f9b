#include "formats/core/counted_chain_memory.hpp"

namespace tunedrg {

void CountedChainMemory::beginWalk(std::uint64_t generation) {
    if (generation == generation_ && links_ < kMostLinks) return;
    generation_ = generation;
    runs_.clear();
    looked_up_.clear();
    links_ = 0;
}

void CountedChainMemory::append(std::uint32_t& run, std::int64_t link) {
    if (run == kNoRun) {
        run = static_cast<std::uint32_t>(runs_.size());
        runs_.emplace_back();
    }
    std::vector<std::int64_t>& links = runs_[run].links;
    if (links.size() % kLookupEvery == 0)
        looked_up_.try_emplace(link, Place{run, static_cast<std::uint32_t>(links.size())});
    links.push_back(link);
    ++links_;
}

}  // namespace tunedrg
