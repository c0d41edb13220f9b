// What the counted walks of one file have learnt: where a walk of a given number of
// links ends from a given link.
//
// Several formats store a run of records one behind the other, each with its own
// length, and say only how many there are (names behind a length byte, patterns
// behind a length word): the run ends where its last record ends. From a given record
// the next one follows from the bytes alone, so every walk that passes a record walks
// the same chain of records from there, whatever find it started from. Without this,
// a file that nests a new header in front of every record of one long run makes each
// of those finds walk the rest of the run again: scan time grows with the square of
// the file's size.
//
// A walk samples every n-th link of its chain (n is the kind's: 16 for records of a
// read or two, 1 for records that take hundreds). A later walk that enters the chain
// meets a sampled link within n steps, and then jumps: to the link its count asks
// for, where the chain is known that far (and at most n - 1 steps on from a sampled
// one), or to the end of what is known, from where it walks on and the chain grows. Where a chain's step
// failed (a record that is no record, a length beyond the end of the file), a walk that needs that step fails
// the same way.
//
// The memory is bounded: when full, the link furthest ahead gives way to a nearer one.
// Every walk goes forward from its find and the finds go forward through the file, so
// the nearest links are the ones the coming walks enter, and links behind the scan
// are dropped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <unordered_map>
#include <vector>

#include "formats/core/field_reader.hpp"

namespace tunedrg {

enum class CountedOutcome {
    Reached,     // the walk took its count of steps; end is the link behind the last
    NotARecord,  // a step found no record the format allows
    BeyondEnd,   // a step needed a field beyond the end of the file
    InputError,  // a read failed
};

struct CountedWalk {
    CountedOutcome outcome;
    std::int64_t end = 0;  // for Reached
};

class CountedChainMemory {
public:
    static constexpr std::int64_t kSampleEvery = 16;  // for records of a read or two
    // The most links remembered at once (about 1 MiB).
    static constexpr std::size_t kMaxLinks = std::size_t{1} << 14;

    // Starts the walks of the find at position over bytes of the given generation:
    // what was learnt from other bytes, or at links below position, is forgotten.
    void beginFind(std::uint64_t generation, std::int64_t position);

    // Walks count links of the chain of kind (a small number a format gives each of
    // its kinds of record, below 8, each always walked with the same sampleEvery) from
    // the link at from. step(link) gives the link
    // behind the record at link, or nothing when there is none: then the reader is
    // spent when a field was missing, and not spent when the record is no record. A
    // record that ends beyond the end of the file ends the walk as a missing field does
    // (so every offset a walk reaches lies inside the file).
    template <typename Step>
    CountedWalk walk(FieldReader& reader, int kind, std::int64_t from, std::int64_t count, Step step,
                     std::int64_t sampleEvery = kSampleEvery);

    std::size_t remembered() const { return links_.size(); }
    std::uint64_t stepsTaken() const { return stepsTaken_; }

private:
    enum class Ending { Open, NotARecord, BeyondEnd };
    // The sampled links of a chain, oldest first; those behind the scan leave from the
    // front.
    class SampledLinks {
    public:
        std::size_t size() const { return links_.size() - front_; }
        bool empty() const { return size() == 0; }
        std::int64_t operator[](std::size_t i) const { return links_[front_ + i]; }
        std::int64_t back() const { return links_.back(); }
        void push_back(std::int64_t link) { links_.push_back(link); }
        void pop_back() { links_.pop_back(); }
        void pop_front() {
            if (++front_ * 2 >= links_.size()) {
                links_.erase(links_.begin(), links_.begin() + static_cast<std::ptrdiff_t>(front_));
                front_ = 0;
            }
        }

    private:
        std::vector<std::int64_t> links_;
        std::size_t front_ = 0;
    };
    struct Chain {
        SampledLinks sampled;  // the link of step firstSampled + every * i
        std::int64_t every = kSampleEvery;
        std::int64_t firstSampled = 0;
        std::int64_t lastIndex = 0;    // the furthest step known, at most one sampling step past
        std::int64_t lastLink = 0;     // the sampled links, and its link
        Ending ending = Ending::Open;  // what the step from lastLink did
        bool recording = true;         // false once a link of it could not be kept
    };
    struct Entry {
        std::uint64_t chain;
        std::int64_t index;
    };
    static std::int64_t keyOf(int kind, std::int64_t link) { return link * 8 + kind; }
    // The chain of a walk before its first sample: a walk of fewer steps than its
    // kind's spacing keeps nothing.
    static constexpr std::uint64_t kNoChain = ~std::uint64_t{0};

    std::optional<Entry> lookup(int kind, std::int64_t link) const;
    // Whether a sample of kind at link can be kept: it is no other chain's, and the
    // memory has room for it (made by dropping the furthest sample, if that lies
    // beyond it).
    bool makeRoomFor(int kind, std::int64_t link);
    // The current walk of chain reached step index at link: sampled when it falls on the
    // sampling grid (if the memory has room), settled as the chain's furthest step. The
    // chain is made at the walk's first sample; returns it.
    std::uint64_t reach(std::uint64_t chain, int kind, std::int64_t index, std::int64_t link,
                        std::int64_t every);
    void settle(std::uint64_t chain, std::int64_t index, std::int64_t link, Ending ending);
    void dropFurthest();

    std::uint64_t generation_ = 0;
    std::map<std::int64_t, Entry> links_;  // by keyOf: in the order of the links
    std::unordered_map<std::uint64_t, Chain> chains_;
    std::uint64_t nextChain_ = 0;
    std::uint64_t stepsTaken_ = 0;
};

template <typename Step>
CountedWalk CountedChainMemory::walk(FieldReader& reader, int kind, std::int64_t from, std::int64_t count,
                                     Step step, std::int64_t sampleEvery) {
    // The steps taken from a known link to a target that lies between two samples.
    const auto plainSteps = [&](std::int64_t link, std::int64_t steps) -> CountedWalk {
        for (; steps > 0; --steps) {
            const std::optional<std::int64_t> next = step(link);
            ++stepsTaken_;
            if (!next) {
                if (reader.shortfall() == Shortfall::InputError) return {CountedOutcome::InputError};
                return {reader.spent() ? CountedOutcome::BeyondEnd : CountedOutcome::NotARecord};
            }
            if (*next > reader.fileSize()) return {CountedOutcome::BeyondEnd};
            link = *next;
        }
        return {CountedOutcome::Reached, link};
    };

    std::uint64_t current = kNoChain;
    std::int64_t index = 0;
    std::int64_t link = from;
    std::int64_t left = count;
    for (;;) {
        if (left == 0) {
            settle(current, index, link, Ending::Open);
            return {CountedOutcome::Reached, link};
        }
        // A link another chain passed: its steps from there are known. (Links of the
        // chain walked now are passed over: after a jump to the end of a chain, its
        // last link may be one of its samples.)
        if (const std::optional<Entry> known = lookup(kind, link); known && known->chain != current) {
            settle(current, index, link, Ending::Open);
            const Chain& other = chains_.at(known->chain);
            const std::int64_t target = known->index + left;
            if (target <= other.lastIndex) {
                if (target == other.lastIndex) return {CountedOutcome::Reached, other.lastLink};
                const std::int64_t slot = (target - other.firstSampled) / other.every;
                const std::int64_t sampledIndex = other.firstSampled + slot * other.every;
                return plainSteps(other.sampled[static_cast<std::size_t>(slot)], target - sampledIndex);
            }
            if (other.ending == Ending::NotARecord) return {CountedOutcome::NotARecord};
            if (other.ending == Ending::BeyondEnd) return {CountedOutcome::BeyondEnd};
            left -= other.lastIndex - known->index;
            current = known->chain;
            index = other.lastIndex;
            link = other.lastLink;
            continue;
        }
        const std::optional<std::int64_t> next = step(link);
        ++stepsTaken_;
        if (!next) {
            if (reader.shortfall() == Shortfall::InputError) return {CountedOutcome::InputError};
            const bool beyond = reader.spent();
            settle(current, index, link, beyond ? Ending::BeyondEnd : Ending::NotARecord);
            return {beyond ? CountedOutcome::BeyondEnd : CountedOutcome::NotARecord};
        }
        if (*next > reader.fileSize()) {
            settle(current, index, link, Ending::BeyondEnd);
            return {CountedOutcome::BeyondEnd};
        }
        link = *next;
        ++index;
        --left;
        current = reach(current, kind, index, link, sampleEvery);
    }
}

}  // namespace tunedrg
