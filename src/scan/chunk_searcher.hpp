// The chunk search of the scan loop: the same finds as searchChunk, with one sweep
// per chunk for all slots, and with what one pass learned kept for the next.
//
// Whether a slot's pattern occurs at a position depends only on the position and
// the file's bytes (and its size: a byte beyond the end differs), never on the
// chunk or the pass in which it is asked. So the searcher keeps every occurrence it
// has found, in file order, and a fresh pass that starts behind a find asks the
// occurrences kept instead of searching its chunk again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "scan/candidate_filter.hpp"
#include "scan/chunk_search.hpp"
#include "scan/occurrence.hpp"
#include "scan/search_patterns.hpp"
#include "scan/source_window.hpp"
#include "scan/sweep_ahead.hpp"

namespace tunedrg {

class ChunkSearcher {
public:
    explicit ChunkSearcher(const SearchPatterns& patterns, CandidateSweep sweep = CandidateSweep::Fastest);

    // Searches the chunk [chunkStart, chunkEnd) of a pass, as searchChunk does: the
    // window holds the chunk and the look-ahead behind it, and bytes from dataEnd
    // (the file size of the pass) on count as not read. The scan loop's chunk starts
    // only grow (a pass starts behind a find in the last chunk searched), and then
    // what was learned is kept; a start behind that makes the search begin afresh.
    std::optional<ChunkFind> find(const SourceWindow& window, std::int64_t chunkStart, std::int64_t chunkEnd,
                                  std::int64_t dataEnd);

    // Before a chunk is read: learns its occurrences from the sweep ahead where that
    // can tell them (the window's bytes are of generation). True when they are known
    // and none lies in the chunk: then it need not be read at all.
    bool knownFreeOfOccurrences(std::uint64_t generation, std::int64_t chunkStart, std::int64_t chunkEnd,
                                std::int64_t dataEnd);

    // The sweep ahead of the scan that find and knownFreeOfOccurrences ask first, or
    // none. It must judge with patterns() and filter().
    void attach(SweepAhead* ahead) {
        ahead_ = ahead;
        aheadRefusals_ = 0;
    }
    // How many blocks in a row the sweep ahead could not vouch for (dense with
    // patterns): then it only costs, and its owner may stop it.
    int aheadRefusalsInARow() const { return aheadRefusals_; }
    const SearchPatterns& patterns() const { return patterns_; }
    const CandidateFilter& filter() const { return filter_; }

private:
    void followPass(std::uint64_t generation, std::int64_t chunkStart, std::int64_t dataEnd);
    void startOver(std::int64_t at, std::int64_t dataEnd, std::uint64_t generation);
    void dropOccurrencesBefore(std::int64_t at);
    void collectOccurrences(const SourceWindow& window, std::int64_t end);
    void judge(const SourceWindow& window, std::int64_t at, SlotMask slots);

    SearchPatterns patterns_;
    CandidateFilter filter_;
    std::vector<Occurrence> occurrences_;  // ascending; those before head_ are behind the scan
    std::size_t head_ = 0;
    std::int64_t retainedFrom_ = 0;  // occurrences are kept from here on
    std::int64_t collectedEnd_ = 0;  // occurrences are known for every position below
    std::int64_t dataEnd_ = -1;
    std::uint64_t windowGeneration_ = 0;
    std::vector<std::uint32_t> hits_;
    SweepAhead* ahead_ = nullptr;
    std::int64_t aheadRefusedUntil_ = 0;  // below this the sweep ahead is not asked
    int aheadRefusals_ = 0;
};

}  // namespace tunedrg
