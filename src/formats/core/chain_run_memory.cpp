#include "formats/core/chain_run_memory.hpp"

#include <algorithm>

namespace tunedrg {

void ChainRunMemory::forgetAll() {
    runs_.clear();
    if (keptCount_ > 0) {
        std::fill(table_.begin(), table_.end(), KeptEntry{});
        std::fill(filter_.begin(), filter_.end(), 0);
    }
    keptCount_ = 0;
}

void ChainRunMemory::beginWalk(std::uint64_t generation, std::int64_t position) {
    if (generation != generation_) {
        generation_ = generation;
        forgetAll();
        return;
    }
    if (keptCount_ < kMostKept && runs_.size() < kMostRuns) return;
    // Full: keep the runs that reach the position, and their kept links.
    std::vector<Run> live;
    for (Run& run : runs_) {
        if (run.last >= position) live.push_back(std::move(run));
    }
    forgetAll();
    std::size_t kept = 0;
    for (const Run& run : live) kept += run.kept.size();
    if (kept >= kMostKept / 2 || live.size() >= kMostRuns / 2) return;
    runs_ = std::move(live);
    for (std::size_t r = 0; r < runs_.size(); ++r) {
        for (std::size_t slot = 0; slot < runs_[r].kept.size(); ++slot)
            insertKept(static_cast<std::uint32_t>(r), static_cast<std::uint32_t>(slot), runs_[r].kept[slot]);
    }
}

std::uint32_t ChainRunMemory::newRun() {
    runs_.emplace_back();
    return static_cast<std::uint32_t>(runs_.size() - 1);
}

void ChainRunMemory::keep(std::uint32_t run, std::int64_t link) {
    Run& extended = runs_[run];
    const auto slot = static_cast<std::uint32_t>(extended.kept.size());
    extended.kept.push_back(link);
    insertKept(run, slot, link);
}

void ChainRunMemory::insertKept(std::uint32_t run, std::uint32_t slot, std::int64_t link) {
    // A walk keeps no link another run keeps (it would have gone on along that run),
    // and the memory starts afresh at the next walk once the table is half full.
    // A walk that keeps more than the table's room between two starts keeps the
    // rest in its run only: later walks then meet fewer kept links, never wrong ones.
    if (keptCount_ >= kTableSize - kTableSize / 4) return;
    if (table_.empty()) {
        table_.resize(kTableSize);
        filter_.resize(kFilterBits / 64);
    }
    std::size_t i = tableIndexOf(link);
    while (table_[i].link >= 0 && table_[i].link != link) i = (i + 1) % kTableSize;
    if (table_[i].link < 0) {
        table_[i] = KeptEntry{link, Place{run, slot}};
        ++keptCount_;
    }
    const std::size_t bit = filterBitOf(link);
    filter_[bit / 64] |= std::uint64_t{1} << (bit % 64);
}

}  // namespace tunedrg
