// The chunk search with the occurrences kept between passes.
#include "scan/chunk_searcher.hpp"

#include <algorithm>

namespace tunedrg {

ChunkSearcher::ChunkSearcher(const SearchPatterns& patterns, CandidateSweep sweep)
    : patterns_(patterns), filter_(patterns, sweep) {}

void ChunkSearcher::startOver(std::int64_t at, std::int64_t dataEnd, std::uint64_t generation) {
    occurrences_.clear();
    head_ = 0;
    retainedFrom_ = at;
    collectedEnd_ = at;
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
    const std::int64_t readable = dataEnd_ - at;
    const std::uint8_t* bytes = window.at(at);
    std::optional<std::size_t> found;
    slots.forEach([&](std::size_t slot) {
        if (found) return;
        const SearchPattern& pattern = patterns_[slot];
        if (static_cast<std::int64_t>(pattern.size()) > readable) return;
        for (std::size_t k = 2; k < pattern.size(); ++k) {  // the first two made it a candidate
            if (!pattern.matchesAt(k, bytes[k])) return;
        }
        found = slot;
    });
    if (found) occurrences_.push_back({at, *found});
}

// Extends the known occurrences to every position below end.
void ChunkSearcher::collectOccurrences(const SourceWindow& window, std::int64_t end) {
    const std::int64_t from = collectedEnd_;
    const std::int64_t pairsEnd = std::min(end, dataEnd_ - 1);  // positions with a byte behind
    if (pairsEnd > from) {
        const std::uint8_t* bytes = window.at(from);
        hits_.clear();
        filter_.collect(bytes, static_cast<std::size_t>(pairsEnd - from), hits_);
        for (const std::uint32_t hit : hits_) {
            const SlotMask slots = filter_.slotsStartingAt(bytes[hit], bytes[hit + 1]);
            if (slots.any()) judge(window, from + hit, slots);
        }
    }
    // The file's last byte has none behind it: only a one-byte pattern can begin there.
    if (end == dataEnd_ && end - 1 >= std::max(from, std::int64_t{0})) {
        const SlotMask slots = filter_.slotsStartingAt(*window.at(end - 1), -1);
        if (slots.any()) judge(window, end - 1, slots);
    }
    collectedEnd_ = std::max(collectedEnd_, end);
}

std::optional<ChunkFind> ChunkSearcher::find(const SourceWindow& window, std::int64_t chunkStart,
                                             std::int64_t chunkEnd, std::int64_t dataEnd) {
    // A chunk start behind the occurrences kept (a pass that starts before the last
    // chunk of the one before it), beyond the positions known, or a change of the
    // bytes begins afresh.
    if (dataEnd != dataEnd_ || window.generation() != windowGeneration_ || chunkStart < retainedFrom_ ||
        collectedEnd_ < chunkStart) {
        startOver(chunkStart, dataEnd, window.generation());
    }
    dropOccurrencesBefore(chunkStart);
    if (collectedEnd_ < chunkEnd) collectOccurrences(window, chunkEnd);
    if (head_ < occurrences_.size() && occurrences_[head_].at < chunkEnd) {
        const Occurrence& first = occurrences_[head_];
        return ChunkFind{first.slot, static_cast<std::size_t>(first.at - chunkStart)};
    }
    return std::nullopt;
}

}  // namespace tunedrg
