// The chunk search of the scan loop: the same finds as searchChunk, with one sweep
// per chunk for all slots, and with what one pass learned kept for the next.
//
// What the search of one slot does, seen from outside a chunk: starting at a
// position x it tries candidates one after another; a try at c that fails at
// pattern byte k resumes at c + k. Whether a try at c succeeds, and where the
// search goes on after it, depends only on c and the file, not on the chunk or the
// pass it happens in. So "the first success of the slot's search if it tries c
// first" is a fact about c alone, and this searcher remembers it for every
// candidate it has followed. A chunk [s, e) finds the slot exactly when that first
// success, counted from the first candidate at or after s, lies before e: a fresh
// pass at any start, with its own chunk boundaries, asks the remembered facts
// instead of searching its chunk again.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "scan/search_patterns.hpp"
#include "scan/candidate_filter.hpp"
#include "scan/chunk_search.hpp"
#include "scan/source_window.hpp"

namespace tunedrg {

class ChunkSearcher {
public:
    // Candidate offsets are held in 32 bits, counted from an origin that is moved up
    // once the scan has gone originSpan bytes past it (tests make that short).
    static constexpr std::int64_t kOriginSpan = std::int64_t{1} << 30;

    explicit ChunkSearcher(const SearchPatterns& patterns, CandidateSweep sweep = CandidateSweep::Fastest,
                           std::int64_t originSpan = kOriginSpan);

    // Searches the chunk [chunkStart, chunkEnd) of a pass, as searchChunk does: the
    // window holds the chunk and the look-ahead behind it, and bytes from dataEnd
    // (the file size of the pass) on count as not read. The scan loop's chunk starts
    // only grow (a pass starts behind a find in the last chunk searched), and then
    // what was learned is kept; a start behind that makes the search begin afresh.
    std::optional<ChunkFind> find(const SourceWindow& window, std::int64_t chunkStart, std::int64_t chunkEnd,
                                  std::int64_t dataEnd);

private:
    // Candidates of one slot at origin_ + at up to origin_ + end: one position, or a
    // run of them inside a run of the pattern's first byte, where every try fails at
    // the same pattern byte and resumes the same distance on. For a single position,
    // chainEnd remembers where the slot's search goes when it tries it:
    // kNotFollowed; a value >= 0, the offset (from origin_) of its first success;
    // or, when no success was met before the candidates known then ran out, -(r + 2)
    // for the offset r it resumes at.
    struct Candidate {
        std::uint32_t at;
        std::uint32_t end;
        std::int32_t chainEnd;
        bool isRun() const { return end - at > 1; }
    };
    static constexpr std::int32_t kNotFollowed = -1;

    struct SlotSearch {
        std::string_view pattern;
        std::size_t leadingFirstBytes = 0;  // pattern bytes from the start equal to the first
        std::vector<Candidate> candidates;  // ascending; those before head are behind the scan
        std::size_t head = 0;
    };

    void startOver(std::int64_t at, std::int64_t dataEnd, std::uint64_t generation);
    void dropCandidatesBefore(std::int64_t at);
    void moveOrigin(std::int64_t to);
    void collectCandidates(const SourceWindow& window, std::int64_t end);
    std::int64_t addRun(const SourceWindow& window, std::int64_t at, std::int64_t runEnd, std::int64_t end,
                        SlotMask slots);
    void addCandidate(const SourceWindow& window, std::int64_t at, SlotMask slots);
    bool passesOverAStart(std::string_view pattern, const SourceWindow& window, std::int64_t at,
                          std::size_t agreed) const;
    bool firstSuccess(SlotSearch& search, const SourceWindow& window, std::uint32_t chunkStart,
                      std::uint32_t chunkEnd, std::uint32_t& success);
    std::size_t matchLength(std::string_view pattern, const SourceWindow& window, std::int64_t at) const;

    CandidateFilter filter_;
    std::int64_t originSpan_;
    std::array<SlotSearch, kSlotCount> slots_;
    SlotMask slotsWithCandidates_ = 0;  // from the last chunk start on
    std::int64_t origin_ = 0;           // candidate offsets are counted from here
    std::int64_t retainedFrom_ = 0;     // candidates are kept from here on
    std::int64_t collectedEnd_ = 0;     // candidates are known for every position below
    std::int64_t dataEnd_ = -1;
    std::uint64_t windowGeneration_ = 0;
    std::vector<std::uint32_t> hits_;
    std::vector<std::size_t> followed_;
};

}  // namespace tunedrg
