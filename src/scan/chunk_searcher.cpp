// The chunk search with remembered slot searches.
#include "scan/chunk_searcher.hpp"

#include <algorithm>

namespace tunedrg {

namespace {

constexpr std::int32_t resumesAt(std::uint32_t offset) { return -static_cast<std::int32_t>(offset) - 2; }
constexpr std::uint32_t resumeOffset(std::int32_t chainEnd) {
    return static_cast<std::uint32_t>(-(chainEnd + 2));
}

// Runs of a first byte shorter than this are kept position by position.
constexpr std::int64_t kShortestRun = 16;

// Calls visit(slot) for every slot in the mask, first to last.
template <typename Visit>
void forEachSlot(SlotMask slots, Visit visit) {
    while (slots != 0) {
        visit(static_cast<std::size_t>(__builtin_ctz(slots)));
        slots &= static_cast<SlotMask>(slots - 1);
    }
}

std::size_t leadingFirstBytes(std::string_view pattern) {
    std::size_t count = 1;
    while (count < pattern.size() && pattern[count] == pattern[0]) ++count;
    return count;
}

}  // namespace

ChunkSearcher::ChunkSearcher(const SearchPatterns& patterns, CandidateSweep sweep, std::int64_t originSpan)
    : filter_(patterns, sweep), originSpan_(originSpan) {
    for (std::size_t slot = 0; slot < patterns.size(); ++slot) {
        slots_[slot].pattern = patterns[slot];
        if (!patterns[slot].empty())
            slots_[slot].leadingFirstBytes = leadingFirstBytes(patterns[slot]);
    }
}

void ChunkSearcher::startOver(std::int64_t at, std::int64_t dataEnd, std::uint64_t generation) {
    for (SlotSearch& search : slots_) {
        search.candidates.clear();
        search.head = 0;
    }
    slotsWithCandidates_ = 0;
    origin_ = at;
    retainedFrom_ = at;
    collectedEnd_ = at;
    dataEnd_ = dataEnd;
    windowGeneration_ = generation;
}

void ChunkSearcher::dropCandidatesBefore(std::int64_t at) {
    retainedFrom_ = at;
    const auto offset = static_cast<std::uint32_t>(at - origin_);
    forEachSlot(slotsWithCandidates_, [&](std::size_t slot) {
        SlotSearch& search = slots_[slot];
        std::vector<Candidate>& candidates = search.candidates;
        while (search.head < candidates.size() && candidates[search.head].end <= offset) ++search.head;
        if (search.head == candidates.size()) {
            candidates.clear();
            search.head = 0;
            slotsWithCandidates_ &= static_cast<SlotMask>(~(1u << slot));
        } else if (search.head >= 1024 && search.head * 2 >= candidates.size()) {
            candidates.erase(candidates.begin(),
                             candidates.begin() + static_cast<std::ptrdiff_t>(search.head));
            search.head = 0;
        }
    });
}

void ChunkSearcher::moveOrigin(std::int64_t to) {
    const auto shift = static_cast<std::uint32_t>(to - origin_);
    for (SlotSearch& search : slots_) {
        search.candidates.erase(search.candidates.begin(),
                                search.candidates.begin() + static_cast<std::ptrdiff_t>(search.head));
        search.head = 0;
        for (Candidate& candidate : search.candidates) {
            // A run that began before the new origin now begins at it.
            candidate.at = candidate.at > shift ? candidate.at - shift : 0;
            candidate.end -= shift;
            if (candidate.chainEnd >= 0) {
                candidate.chainEnd -= static_cast<std::int32_t>(shift);
            } else if (candidate.chainEnd != kNotFollowed) {
                candidate.chainEnd = resumesAt(resumeOffset(candidate.chainEnd) - shift);
            }
        }
    }
    origin_ = to;
}

// Whether a try at the candidate that agreed on `agreed` bytes passes over a
// position that could start a try of its own: the positions up to the byte that
// differed are not tried, and the search resumes right after it.
bool ChunkSearcher::passesOverAStart(std::string_view pattern, const SourceWindow& window, std::int64_t at,
                                     std::size_t agreed) const {
    const auto first = static_cast<std::uint8_t>(pattern[0]);
    const auto second = static_cast<std::uint8_t>(pattern[1]);
    const std::int64_t last = std::min(at + static_cast<std::int64_t>(agreed), dataEnd_ - 2);
    for (std::int64_t skipped = at + 1; skipped <= last; ++skipped) {
        const std::uint8_t* pair = window.at(skipped);
        if (pair[0] == first && (pair[1] == second || pair[1] == first)) return true;
    }
    return false;
}

// Keeps the position for the slots it is a candidate of. A try there that fails
// without passing over a position that could start a try changes nothing (the
// search goes on from the same place with or without it), so it is not kept; a
// success is remembered at once.
void ChunkSearcher::addCandidate(const SourceWindow& window, std::int64_t at, SlotMask slots) {
    const auto offset = static_cast<std::uint32_t>(at - origin_);
    forEachSlot(slots, [&](std::size_t slot) {
        SlotSearch& search = slots_[slot];
        const std::size_t agreed = matchLength(search.pattern, window, at);
        if (agreed == search.pattern.size()) {
            search.candidates.push_back({offset, offset + 1, static_cast<std::int32_t>(offset)});
        } else if (passesOverAStart(search.pattern, window, at, agreed)) {
            search.candidates.push_back({offset, offset + 1, kNotFollowed});
        } else {
            return;
        }
        slotsWithCandidates_ |= static_cast<SlotMask>(1u << slot);
    });
}

// A run of the first byte of the slots' patterns, from at to runEnd, as far as it
// is known. A try at c inside it agrees on the pattern's leading bytes equal to
// that byte, m of them, and fails at the next: it resumes at c + m + 1, for every c
// whose m bytes behind it lie in the run. Those positions are kept as one run; the
// last m, whose tries look past the run, one by one (and so are all positions for a
// pattern made of that byte alone). Returns the end of the positions handled,
// runEnd or end, whichever comes first.
std::int64_t ChunkSearcher::addRun(const SourceWindow& window, std::int64_t at, std::int64_t runEnd,
                                   std::int64_t end, SlotMask slots) {
    const std::int64_t handledEnd = std::min(runEnd, end);
    forEachSlot(slots, [&](std::size_t slot) {
        SlotSearch& search = slots_[slot];
        const auto leading = static_cast<std::int64_t>(search.leadingFirstBytes);
        const bool onlyThatByte = search.leadingFirstBytes == search.pattern.size();
        const std::int64_t uniformEnd = onlyThatByte ? at : std::min(runEnd - leading, handledEnd);
        if (uniformEnd > at) {
            search.candidates.push_back({static_cast<std::uint32_t>(at - origin_),
                                         static_cast<std::uint32_t>(uniformEnd - origin_), kNotFollowed});
            slotsWithCandidates_ |= static_cast<SlotMask>(1u << slot);
        }
        for (std::int64_t c = std::max(at, uniformEnd); c < handledEnd; ++c) {
            addCandidate(window, c, static_cast<SlotMask>(1u << slot));
        }
    });
    return handledEnd;
}

// Extends the known candidates to every position below end. The window holds the
// bytes up to kMaxPatternLength behind end (or to the end of the file).
void ChunkSearcher::collectCandidates(const SourceWindow& window, std::int64_t end) {
    const std::int64_t from = collectedEnd_;
    const std::int64_t pairsEnd = std::min(end, dataEnd_ - 1);  // positions with a byte behind
    const std::int64_t knownEnd = std::min(end + static_cast<std::int64_t>(kMaxPatternLength), dataEnd_);
    std::int64_t handledEnd = from;
    if (pairsEnd > from) {
        const std::uint8_t* bytes = window.at(from);
        hits_.clear();
        filter_.collect(bytes, static_cast<std::size_t>(pairsEnd - from), hits_);
        for (const std::uint32_t hit : hits_) {
            const std::int64_t at = from + hit;
            if (at < handledEnd) continue;  // inside a run
            const std::uint8_t first = bytes[hit];
            const SlotMask slots = filter_.slotsStartingAt(first, bytes[hit + 1]);
            if (slots == 0) continue;
            if (bytes[hit + 1] == first) {
                std::int64_t runEnd = at + 2;
                while (runEnd < knownEnd && *window.at(runEnd) == first) ++runEnd;
                if (runEnd - at >= kShortestRun) {
                    handledEnd = addRun(window, at, runEnd, end, slots);
                    continue;
                }
            }
            addCandidate(window, at, slots);
            handledEnd = at + 1;
        }
    }
    if (end == dataEnd_ && end - 1 >= handledEnd) {
        const SlotMask slots = filter_.slotsStartingAt(*window.at(end - 1), -1);
        if (slots != 0) addCandidate(window, end - 1, slots);
    }
    collectedEnd_ = std::max(collectedEnd_, end);
}

// How many of the pattern's bytes agree at the candidate, stopping at the first that
// differs; a byte at or beyond the end of the file differs.
std::size_t ChunkSearcher::matchLength(std::string_view pattern, const SourceWindow& window,
                                       std::int64_t at) const {
    const std::size_t readable = static_cast<std::size_t>(
        std::min<std::int64_t>(static_cast<std::int64_t>(pattern.size()), dataEnd_ - at));
    const std::uint8_t* bytes = window.at(at);
    std::size_t k = 1;  // the first byte is what made it a candidate
    while (k < readable && bytes[k] == static_cast<std::uint8_t>(pattern[k])) ++k;
    return k;
}

// The slot's search from the chunk start: true, and the offset of its first
// success, if that lies before chunkEnd. Every single candidate it follows
// remembers the outcome, so none is tried twice; a run is crossed in one step.
bool ChunkSearcher::firstSuccess(SlotSearch& search, const SourceWindow& window, std::uint32_t chunkStart,
                                 std::uint32_t chunkEnd, std::uint32_t& success) {
    std::vector<Candidate>& candidates = search.candidates;
    const auto runStep = static_cast<std::uint32_t>(search.leadingFirstBytes + 1);
    // The first candidate (or run) that holds a position at or after `position`.
    const auto firstReaching = [&candidates](std::size_t index, std::uint32_t position) {
        return static_cast<std::size_t>(
            std::partition_point(candidates.begin() + static_cast<std::ptrdiff_t>(index), candidates.end(),
                                 [position](const Candidate& c) { return c.end <= position; }) -
            candidates.begin());
    };
    std::size_t next = search.head;
    std::uint32_t from = chunkStart;
    std::int32_t outcome = 0;
    followed_.clear();
    for (;;) {
        if (next == candidates.size()) {
            outcome = resumesAt(std::max(from, static_cast<std::uint32_t>(collectedEnd_ - origin_)));
            break;
        }
        Candidate& candidate = candidates[next];
        const std::uint32_t tryAt = std::max(from, candidate.at);
        if (tryAt >= chunkEnd) {
            outcome = resumesAt(tryAt);
            break;
        }
        if (candidate.isRun()) {
            // Every try in the run fails and resumes runStep on: the search leaves it
            // at the first resume point at or behind its end.
            from = tryAt + (candidate.end - tryAt + runStep - 1) / runStep * runStep;
            while (next < candidates.size() && candidates[next].end <= from) ++next;
            continue;
        }
        if (candidate.chainEnd >= 0) {
            outcome = candidate.chainEnd;
            break;
        }
        if (candidate.chainEnd != kNotFollowed) {
            const std::uint32_t resume = resumeOffset(candidate.chainEnd);
            if (resume >= chunkEnd) {
                outcome = candidate.chainEnd;
                break;
            }
            followed_.push_back(next);
            from = resume;
            next = firstReaching(next + 1, resume);
            continue;
        }
        const std::size_t agreed = matchLength(search.pattern, window, origin_ + candidate.at);
        if (agreed == search.pattern.size()) {
            candidate.chainEnd = static_cast<std::int32_t>(candidate.at);
            outcome = candidate.chainEnd;
            break;
        }
        followed_.push_back(next);
        // Resumes right after the byte that differed.
        from = static_cast<std::uint32_t>(candidate.at + agreed + 1);
        ++next;
        while (next < candidates.size() && candidates[next].end <= from) ++next;
    }
    for (const std::size_t index : followed_) candidates[index].chainEnd = outcome;
    success = static_cast<std::uint32_t>(outcome);
    return outcome >= 0 && success < chunkEnd;
}

std::optional<ChunkFind> ChunkSearcher::find(const SourceWindow& window, std::int64_t chunkStart,
                                             std::int64_t chunkEnd, std::int64_t dataEnd) {
    // A chunk start behind the candidates kept (a pass that starts before the last
    // chunk of the one before it) or a change of the bytes begins afresh.
    if (dataEnd != dataEnd_ || window.generation() != windowGeneration_ || chunkStart < retainedFrom_ ||
        collectedEnd_ < chunkStart) {
        startOver(chunkStart, dataEnd, window.generation());
    }
    dropCandidatesBefore(chunkStart);
    // Offsets from the origin stay far below 2^31: the origin follows the scan.
    if (chunkStart - origin_ >= originSpan_) moveOrigin(chunkStart);
    if (collectedEnd_ < chunkEnd) collectCandidates(window, chunkEnd);
    // A slot without candidates from the chunk start on cannot occur in it; the others
    // are asked in table order: slot order outranks file order.
    const auto start = static_cast<std::uint32_t>(chunkStart - origin_);
    const auto end = static_cast<std::uint32_t>(chunkEnd - origin_);
    for (SlotMask slots = slotsWithCandidates_; slots != 0; slots &= static_cast<SlotMask>(slots - 1)) {
        const auto slot = static_cast<std::size_t>(__builtin_ctz(slots));
        std::uint32_t success = 0;
        if (firstSuccess(slots_[slot], window, start, end, success)) {
            return ChunkFind{slot, static_cast<std::size_t>(origin_ + success - chunkStart)};
        }
    }
    return std::nullopt;
}

}  // namespace tunedrg
