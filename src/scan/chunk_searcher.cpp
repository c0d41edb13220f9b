// The chunk search with the occurrences kept between passes.
#include "scan/chunk_searcher.hpp"

#include <algorithm>

#include "scan/occurrence.hpp"

namespace tunedrg {

ChunkSearcher::ChunkSearcher(const SearchPatterns& patterns, CandidateSweep sweep)
    : patterns_(patterns), filter_(patterns, sweep) {}

void ChunkSearcher::startOver(std::int64_t at, std::int64_t dataEnd, std::uint64_t generation) {
    occurrences_.clear();
    head_ = 0;
    retainedFrom_ = at;
    collectedEnd_ = at;
    aheadRefusedUntil_ = 0;
    dataEnd_ = dataEnd;
    windowGeneration_ = generation;
}

void ChunkSearcher::dropOccurrencesBefore(std::int64_t at) {
    retainedFrom_ = at;
    while (head_ < occurrences_.size() && occurrences_[head_].at < at) ++head_;
    if (head_ == occurrences_.size()) {
        occurrences_.clear();
        head_ = 0;
    } else if (head_ >= 1024 && head_ * 2 >= occurrences_.size()) {
        occurrences_.erase(occurrences_.begin(), occurrences_.begin() + static_cast<std::ptrdiff_t>(head_));
        head_ = 0;
    }
}

// Keeps the position when one of the slots' whole patterns occurs there: the lowest
// such slot. The window holds the bytes up to kMaxPatternLength behind it.
void ChunkSearcher::judge(const SourceWindow& window, std::int64_t at, SlotMask slots) {
    const ByteSource::Held held = window.heldAround(at);
    const auto heldFromAt =
        held.bytes.empty() ? std::size_t{0} : held.bytes.size() - static_cast<std::size_t>(at - held.start);
    if (const auto slot = lowestOccurringSlot(patterns_, window.at(at), dataEnd_ - at, heldFromAt, slots))
        occurrences_.push_back({at, *slot});
}

// Extends the known occurrences to every position below end.
void ChunkSearcher::collectOccurrences(const SourceWindow& window, std::int64_t end) {
    const std::int64_t from = collectedEnd_;
    // Positions with two bytes behind them. The sweep runs on in whole vectors past end,
    // as far as the window holds bytes (up to kMaxPatternLength behind end), rather than
    // ending on a few positions looked at one by one; its hits from end on are left to
    // the next call, which holds the bytes their patterns reach.
    const std::int64_t heldEnd = std::min(end + static_cast<std::int64_t>(kMaxPatternLength), dataEnd_);
    const std::int64_t wholeVectors = from + (end - from + 31) / 32 * 32;
    const std::int64_t triplesEnd = std::min(wholeVectors, heldEnd - 2);
    if (triplesEnd > from) {
        const std::uint8_t* bytes = window.at(from);
        hits_.clear();
        filter_.collect(bytes, static_cast<std::size_t>(triplesEnd - from), hits_);
        for (const std::uint32_t hit : hits_) {
            if (from + hit >= end) break;
            const SlotMask slots = filter_.slotsStartingAt(bytes[hit], bytes[hit + 1], bytes[hit + 2]);
            if (slots.any()) judge(window, from + hit, slots);
        }
    }
    // The file's last two bytes have fewer than two behind them: only a pattern that
    // short can begin there.
    for (std::int64_t at = std::max({from, dataEnd_ - 2, std::int64_t{0}}); at < std::min(end, dataEnd_);
         ++at) {
        const std::uint8_t* bytes = window.at(at);
        const int next = at + 1 < dataEnd_ ? bytes[1] : -1;
        const SlotMask slots = filter_.slotsStartingAt(bytes[0], next, -1);
        if (slots.any()) judge(window, at, slots);
    }
    collectedEnd_ = std::max(collectedEnd_, end);
}

// A chunk start behind the occurrences kept (a pass that starts before the last chunk
// of the one before it), beyond the positions known, or a change of the bytes begins
// afresh.
void ChunkSearcher::followPass(std::uint64_t generation, std::int64_t chunkStart, std::int64_t dataEnd) {
    if (dataEnd != dataEnd_ || generation != windowGeneration_ || chunkStart < retainedFrom_ ||
        collectedEnd_ < chunkStart) {
        startOver(chunkStart, dataEnd, generation);
    }
    dropOccurrencesBefore(chunkStart);
}

bool ChunkSearcher::knownFreeOfOccurrences(std::uint64_t generation, std::int64_t chunkStart,
                                           std::int64_t chunkEnd, std::int64_t dataEnd) {
    if (ahead_ == nullptr) return false;
    followPass(generation, chunkStart, dataEnd);
    // A block the workers could not vouch for stays so: the passes behind the finds in
    // it (a file dense with patterns) search it without asking again.
    if (collectedEnd_ < aheadRefusedUntil_) return false;
    if (collectedEnd_ < chunkEnd) {
        // The rest of the block the chunk ends in comes at no extra cost: later passes
        // that start behind a find in this chunk need not ask again.
        const std::int64_t blockEnd = SweepAhead::blockEndAfter(chunkEnd - 1);
        if (ahead_->occurrencesIn(collectedEnd_, blockEnd, dataEnd, generation, occurrences_)) {
            collectedEnd_ = blockEnd;
            aheadRefusals_ = 0;
        } else if (ahead_->occurrencesIn(collectedEnd_, chunkEnd, dataEnd, generation, occurrences_)) {
            collectedEnd_ = chunkEnd;
            aheadRefusals_ = 0;
        } else {
            aheadRefusedUntil_ = blockEnd;
            ++aheadRefusals_;
            return false;
        }
    }
    return head_ == occurrences_.size() || occurrences_[head_].at >= chunkEnd;
}

std::optional<ChunkFind> ChunkSearcher::find(const SourceWindow& window, std::int64_t chunkStart,
                                             std::int64_t chunkEnd, std::int64_t dataEnd) {
    followPass(window.generation(), chunkStart, dataEnd);
    if (collectedEnd_ < chunkEnd) collectOccurrences(window, chunkEnd);
    if (head_ < occurrences_.size() && occurrences_[head_].at < chunkEnd) {
        const Occurrence& first = occurrences_[head_];
        return ChunkFind{first.slot, static_cast<std::size_t>(first.at - chunkStart)};
    }
    return std::nullopt;
}

}  // namespace tunedrg
