// What the counted walks of one file have learnt: where a walk of a given number of
// links ends from a given link.
//
// Several formats store a run of records one behind the other, each with its own
// length, and say only how many there are (names behind a length byte, patterns
// behind a length word, the instruments of an Imago Orpheus module each followed by
// its samples, the rows of an STX pattern): the run ends where its last record ends.
// From a given record the next one follows from the bytes alone, so every walk that
// passes a record walks the same chain of records from there, whatever find it
// started from. Without this, a file that nests a new header in front of every record
// of one long run (or whose headers' runs flow into one another) makes each of those
// finds walk the rest of the run again: scan time grows with the square of the file's
// size.
//
// A walk samples every n-th link of its chain (n is the kind's: 16 for records of a
// read or two, 4 for the short walks of STX rows, 1 for records that take hundreds).
// A later walk that enters the chain meets a sampled link within n steps, and then
// jumps: to the link its count asks for, where the chain is known that far (and at
// most n - 1 steps on from a sampled one), or to the end of what is known, from where
// it walks on and the chain grows. A step the bytes do not allow (a record that is no
// record, a length beyond the end of the file) is a fact of them too: a walk that
// needs that step fails the same way without taking it. An input error is no such
// fact and is not remembered.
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

// The step from a link, and where a walk ends: at a link (Next, the link in next), on
// a step the bytes do not allow (Broken), or at an input error.
struct CountedStep {
    enum class Kind { Next, Broken, InputError } kind = Kind::Next;
    std::int64_t next = 0;

    bool reached() const { return kind == Kind::Next; }
};

// The step of a record read through reader: to next, where the record ends inside the
// file; an input error where the reader met one; else broken (the record is none, a
// field of it lies beyond the end of the file, or it ends there).
inline CountedStep countedStepOf(const FieldReader& reader, std::optional<std::int64_t> next) {
    if (!next) {
        return {reader.shortfall() == Shortfall::InputError ? CountedStep::Kind::InputError
                                                            : CountedStep::Kind::Broken};
    }
    if (*next > reader.fileSize()) return {CountedStep::Kind::Broken};
    return {CountedStep::Kind::Next, *next};
}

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
    // the link at from, stepping with step(link) -> CountedStep where nothing known
    // leads on. A step may walk a kind of its own through this memory (an instrument
    // steps over its samples), from links beyond the one it steps from. Next carries
    // the link reached after the last step (from when count is 0).
    template <typename Step>
    CountedStep walk(int kind, std::int64_t from, std::int64_t count, Step step,
                     std::int64_t sampleEvery = kSampleEvery);

    std::size_t remembered() const { return links_.size(); }
    // Steps taken by reading, over the memory's life: for tests of the work a file costs.
    std::uint64_t stepsTaken() const { return stepsTaken_; }

private:
    enum class Ending { Open, Broken };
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

    // Most steps of a walk meet no sampled link: a filter of the sampled keys answers
    // those without a search of the map (it only ever says "maybe" wrongly), where a
    // walk of 4-byte records would spend most of its time. A key that leaves the map
    // leaves its bit set; the filter is made anew from the map's keys once twice as
    // many as the map holds have been set (at most a quarter of the bits).
    static constexpr std::size_t kFilterBits = std::size_t{1} << 19;  // 64 KiB
    static std::size_t filterBitOf(std::int64_t key) {
        return static_cast<std::size_t>((static_cast<std::uint64_t>(key) * 0x9E3779B97F4A7C15u) >> 45);
    }
    bool maybeSampled(std::int64_t key) const {
        if (filter_.empty()) return false;
        const std::size_t bit = filterBitOf(key);
        return (filter_[bit / 64] >> (bit % 64) & 1) != 0;
    }
    void addToFilter(std::int64_t key);
    void remakeFilter();

    std::optional<Entry> lookup(int kind, std::int64_t link) const;
    // Whether a sample of kind at link can be kept: it is no other chain's, and the
    // memory has room for it (made by dropping the furthest sample, if that lies
    // beyond it).
    bool makeRoomFor(int kind, std::int64_t link);
    // The current walk of chain reached step index at link, on the sampling grid: the
    // link is sampled (if the memory has room) and settled as the chain's furthest
    // step. The chain is made at the walk's first sample; returns it. Between samples
    // a walk settles where it stops.
    std::uint64_t sample(std::uint64_t chain, int kind, std::int64_t index, std::int64_t link,
                         std::int64_t every);
    void settle(std::uint64_t chain, std::int64_t index, std::int64_t link, Ending ending);
    void dropFurthest();

    std::uint64_t generation_ = 0;
    std::map<std::int64_t, Entry> links_;  // by keyOf: in the order of the links
    std::unordered_map<std::uint64_t, Chain> chains_;
    std::uint64_t nextChain_ = 0;
    std::uint64_t stepsTaken_ = 0;
    std::vector<std::uint64_t> filter_;  // allocated by the first sample
    std::size_t filterKeys_ = 0;         // the keys set since the filter was made
};

template <typename Step>
CountedStep CountedChainMemory::walk(int kind, std::int64_t from, std::int64_t count, Step step,
                                     std::int64_t sampleEvery) {
    // The steps this walk takes, counted in a register and added up as it returns.
    struct StepCount {
        std::uint64_t& total;
        std::uint64_t taken = 0;
        ~StepCount() { total += taken; }
    } steps{stepsTaken_};
    // The steps taken from a known link to a target that lies between two samples.
    const auto plainSteps = [&](std::int64_t link, std::int64_t toTarget) -> CountedStep {
        for (; toTarget > 0; --toTarget) {
            const CountedStep next = step(link);
            ++steps.taken;
            if (!next.reached()) return next;  // only after an input error
            link = next.next;
        }
        return {CountedStep::Kind::Next, link};
    };

    std::uint64_t current = kNoChain;
    std::int64_t index = 0;
    std::int64_t link = from;
    std::int64_t left = count;
    std::int64_t toSample = sampleEvery;  // the steps to the next index on the grid
    for (;;) {
        if (left == 0) {
            settle(current, index, link, Ending::Open);
            return {CountedStep::Kind::Next, link};
        }
        // A link another chain passed: its steps from there are known. (Links of the
        // chain walked now are passed over: after a jump to the end of a chain, its
        // last link may be one of its samples.)
        if (maybeSampled(keyOf(kind, link))) {
            if (const std::optional<Entry> known = lookup(kind, link); known && known->chain != current) {
                settle(current, index, link, Ending::Open);
                const Chain& other = chains_.at(known->chain);
                const std::int64_t target = known->index + left;
                if (target <= other.lastIndex) {
                    if (target == other.lastIndex) return {CountedStep::Kind::Next, other.lastLink};
                    const std::int64_t slot = (target - other.firstSampled) / other.every;
                    const std::int64_t sampledIndex = other.firstSampled + slot * other.every;
                    return plainSteps(other.sampled[static_cast<std::size_t>(slot)], target - sampledIndex);
                }
                if (other.ending == Ending::Broken) return {CountedStep::Kind::Broken};
                left -= other.lastIndex - known->index;
                current = known->chain;
                index = other.lastIndex;
                link = other.lastLink;
                toSample = sampleEvery - index % sampleEvery;
                continue;
            }
        }
        const CountedStep next = step(link);
        ++steps.taken;
        if (!next.reached()) {
            // An input error says nothing of the bytes: what is known ends before it.
            settle(current, index, link,
                   next.kind == CountedStep::Kind::Broken ? Ending::Broken : Ending::Open);
            return next;
        }
        link = next.next;
        ++index;
        --left;
        if (--toSample == 0) {
            toSample = sampleEvery;
            current = sample(current, kind, index, link, sampleEvery);
        }
    }
}

}  // namespace tunedrg
