// The first stage of the chunk search: one sweep over the bytes that finds, for all
// active slots at once, the positions where a slot's pattern may begin.
//
// A position can hold a pattern only when its byte is the pattern's first and the
// two bytes behind it may be the pattern's second and third (as far as the pattern
// reaches). Such triples are rare in ordinary data, also with many patterns of many
// first bytes, which is what makes one sweep enough: every hit is then judged exactly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "scan/search_patterns.hpp"

namespace tunedrg {

// The vector sweep where the processor has one, or the plain byte loop (which the
// tests compare it with).
enum class CandidateSweep { Fastest, ByteLoop };

class CandidateFilter {
public:
    explicit CandidateFilter(const SearchPatterns& patterns, CandidateSweep sweep = CandidateSweep::Fastest);

    // Appends to hits the offsets i in [0, count) that may hold a candidate: a
    // superset of those for which slotsStartingAt is not empty. bytes[count] and
    // bytes[count + 1] must be readable too, since every position is judged with the
    // two bytes behind it.
    void collect(const std::uint8_t* bytes, std::size_t count, std::vector<std::uint32_t>& hits) const;

    // The slots for which a position holding first, followed by next and third, is a
    // candidate. next and third are absent (-1) beyond the end of the file.
    SlotMask slotsStartingAt(std::uint8_t first, int next, int third) const {
        const SlotMask& slots = firstByteSlots_[first];
        if (!slots.any()) return {};
        if (next < 0) return slots & oneByteSlots_;
        const SlotMask pair = slots & (secondByteSlots_[static_cast<std::uint8_t>(next)] | oneByteSlots_);
        if (third < 0) return pair & shortSlots_;
        return pair & (thirdByteSlots_[static_cast<std::uint8_t>(third)] | shortSlots_);
    }

    // The tables of the vector sweep: for each byte's low and high half, the set of
    // buckets (first bytes) it may belong to, as a pair's first and as its second byte.
    struct NibbleTables {
        alignas(16) std::uint8_t firstLow[16];
        alignas(16) std::uint8_t firstHigh[16];
        alignas(16) std::uint8_t secondLow[16];
        alignas(16) std::uint8_t secondHigh[16];
        alignas(16) std::uint8_t thirdLow[16];
        alignas(16) std::uint8_t thirdHigh[16];
    };
    using Sweep = void (*)(const CandidateFilter&, const NibbleTables&, const std::uint8_t*, std::size_t,
                           std::vector<std::uint32_t>&);

    // How many positions of a MiB of random bytes collect lets through, as its tables
    // say: about 3 for the default table, several hundred with every format.
    double sweepHitsPerMiB() const { return sweepHitsPerMiB_; }

private:
    SlotMask firstByteSlots_[256] = {};
    SlotMask secondByteSlots_[256] = {};  // slots of two bytes or more, by second byte
    SlotMask thirdByteSlots_[256] = {};   // slots of three bytes or more, by third byte
    SlotMask oneByteSlots_ = {};
    SlotMask shortSlots_ = {};  // slots of one or two bytes
    NibbleTables nibbles_ = {};
    Sweep sweep_ = nullptr;
    double sweepHitsPerMiB_ = 0;
};

}  // namespace tunedrg
