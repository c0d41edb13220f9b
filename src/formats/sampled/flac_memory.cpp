// The FLAC walk memories.
#include "formats/sampled/flac_memory.hpp"

#include <algorithm>

namespace tunedrg {

// Links hold indexes into the chain vector, so both are emptied together. A change of context
// alone clears nothing, because each chain carries its own context and lookAhead compares it.
void FlacFrameMemory::beginWalk(std::uint64_t generation, Context context) {
    if (generation != generation_) {
        chains_.clear();
        links_.clear();
        generation_ = generation;
    }
    context_ = context;
    joined_.reset();
    pending_.clear();
    passedCount_ = 0;
}

FlacFrameMemory::Ahead FlacFrameMemory::lookAhead(Place& place, std::uint64_t target) {
    const auto link = links_.find(place.offset);
    // The offset alone is not enough: the same bytes reached with another sample number, frame
    // index or context count as unknown.
    if (link == links_.end() || link->second.sample != place.sample ||
        link->second.frameIndex != place.frameIndex || !(chains_[link->second.chain].context == context_))
        return Ahead::Unknown;
    // The walk is on this chain from here: what it passed before lies on a path of its
    // own that joins the chain here.
    const std::size_t number = link->second.chain;
    if (joined_ != number) {
        if (!pending_.empty() && chains_.size() < kMaxFrames) {
            // The new chain ends unbroken at the meeting place, so a later walk on it can jump
            // there and then find the joined chain through that place's link.
            chains_.push_back({context_, {}, place, false});
            store(chains_.size() - 1);
        }
        joined_ = number;
    }
    // Taken only after the push_back above, which may move the chains.
    const Chain& chain = chains_[number];
    if (target > chain.decodesTo.sample) {
        if (chain.broken) return Ahead::Broken;
        // A jump has to advance; at the chain's known end the walk must decode for itself.
        if (chain.decodesTo == place) return Ahead::Unknown;
        place = chain.decodesTo;
        return Ahead::Jump;
    }
    // The last place at or before target: with places at samples 0, 65536 and 131072, target
    // 100000 finds 131072 and steps back to 65536.
    auto last = chain.bySample.upper_bound(target);
    if (last == chain.bySample.begin()) return Ahead::Unknown;
    --last;
    if (last->second.sample <= place.sample) return Ahead::Unknown;
    place = last->second;
    return Ahead::Jump;
}

void FlacFrameMemory::pass(const Place& place) {
    // Keeps the walk's frames 0, 16, 32 and so on.
    if (passedCount_++ % kSampleEvery == 0) pending_.push_back(place);
}

void FlacFrameMemory::store(std::size_t chain) {
    for (const Place& place : pending_) {
        if (links_.size() >= kMaxFrames) break;
        // An offset already linked keeps its first link, and the place is then not added to this
        // chain either.
        if (links_.emplace(place.offset, Link{chain, place.sample, place.frameIndex}).second)
            chains_[chain].bySample.emplace(place.sample, place);
    }
    pending_.clear();
}

void FlacFrameMemory::endWalk(const Place& end, bool broken) {
    if (!joined_) {
        if (pending_.empty() || chains_.size() >= kMaxFrames) return;
        chains_.push_back({context_, {}, end, broken});
        joined_ = chains_.size() - 1;
    }
    Chain& chain = chains_[*joined_];
    // A walk that stopped earlier, at a smaller sample count, must not shorten what the chain is
    // known to decode.
    if (end.sample >= chain.decodesTo.sample) {
        chain.decodesTo = end;
        chain.broken = broken;
    }
    store(*joined_);
}

void FlacMetadataMemory::beginWalk(std::uint64_t generation) {
    if (generation != generation_) {
        generation_ = generation;
        last_.clear();
    }
    current_.clear();
    joined_ = false;
}

std::optional<FlacMetadataMemory::Skip> FlacMetadataMemory::joinAt(std::int64_t offset) {
    if (joined_) return std::nullopt;  // the walk is past every block the last one passed
    // The binary search relies on the blocks being in ascending file order.
    const auto at = std::lower_bound(last_.begin(), last_.end(), offset);
    if (at == last_.end() || *at != offset) return std::nullopt;
    // With blocks 100, 200 and 300 remembered and 400 behind them, joining at 200 gives 2 blocks
    // and next 400.
    const Skip skip{.blocks = last_.end() - at, .next = lastNext_};
    current_.insert(current_.end(), at, last_.end());
    currentNext_ = lastNext_;
    joined_ = true;
    return skip;
}

void FlacMetadataMemory::pass(std::int64_t offset, std::int64_t next) {
    current_.push_back(offset);
    currentNext_ = next;
}

void FlacMetadataMemory::endWalk() {
    // A walk that passed no block leaves what the last one learnt.
    if (current_.empty()) return;
    last_.swap(current_);
    lastNext_ = currentNext_;
    current_.clear();
}

}  // namespace tunedrg
