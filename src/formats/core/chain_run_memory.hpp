// What the counted walks of one file have learnt: where a chain of links stands a
// given number of steps on from a link.
//
// Some formats lay their structures out one behind the other, each led by its own
// length, and say in the header only how many there are (the patterns and the
// instruments of an Imago Orpheus module). The step from a link to the next depends
// only on the bytes at the link, so walks from different headers that reach one link
// go on alike from there; they stop after as many steps as their own counts say.
// Without a memory, a file of headers whose counts are large and whose chains run
// together makes each find walk the rest of the shared chain again: the cost grows
// with the square of the file's size.
//
// Each walk records the links it steps over itself as a run, every sixteenth of them
// kept; a later walk that reaches a kept link of a run (a walk that has joined a run
// meets one within sixteen steps) goes on from the kept link nearest before the link
// it must reach, and takes at most fifteen steps from there; a run is extended where a
// later walk goes on behind its end. A step that fails on the bytes (a value no
// structure holds, a field beyond the end of the file) is a fact of them too and is
// kept as the run's end; an input error is not kept. The memory keeps at most
// kMostKept links (a table of 256 KiB: those of two walks of 65,535 steps) and
// kMostRuns runs. When it is full, the runs that end below the position of the walk
// give way (no later walk reaches them: every walk goes forward from its find, and
// the finds go forward through the file), and where that frees too little it starts
// afresh; so it does for bytes of another generation (another file, another size).
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace tunedrg {

class ChainRunMemory {
public:
    static constexpr std::int64_t kKeepEvery = 16;
    static constexpr std::size_t kMostRuns = std::size_t{1} << 11;

    // The step from a link: the next link, or that none follows.
    struct Step {
        enum class Kind { Next, Broken, InputError } kind = Kind::Next;
        std::int64_t next = 0;
    };
    // Where a walk ends: at a link (Next, the link in next), on a broken step, or at an
    // input error.
    using Outcome = Step;

    // Walks count steps from first, stepping with step(link) -> Step where no run knows
    // the way. Next carries the link reached after the last step (first when count is
    // 0). position: no walk from now on reaches a link below it.
    template <typename StepFunction>
    Outcome walk(std::uint64_t generation, std::int64_t position, std::int64_t first, std::int64_t count,
                 StepFunction step);

    // Steps taken by reading, over the memory's life: for tests of the work a file costs.
    std::uint64_t stepsTaken = 0;

private:
    struct Run {
        std::vector<std::int64_t> kept;  // the links at indices 0, 16, 32, ...
        std::int64_t last = 0;           // the last link walked
        std::int64_t lastIndex = -1;
        bool broken = false;  // the step from the last link fails
    };
    struct Place {
        std::uint32_t run;
        std::uint32_t slot;  // in kept: the link's index / kKeepEvery
    };
    // The kept links by link: an open table of fixed size (no allocation per link),
    // at most half full; the memory starts afresh before it would be fuller.
    struct KeptEntry {
        std::int64_t link = -1;  // -1: empty
        Place place{};
    };
    static constexpr std::size_t kTableSize = std::size_t{1} << 14;
    static constexpr std::size_t kMostKept = kTableSize / 2;
    static std::size_t tableIndexOf(std::int64_t link) {
        return static_cast<std::size_t>((static_cast<std::uint64_t>(link) * 0xD6E8FEB86659FD93u) >> 50);
    }
    const Place* keptPlace(std::int64_t link) const {
        for (std::size_t i = tableIndexOf(link);; i = (i + 1) % kTableSize) {
            if (table_[i].link == link) return &table_[i].place;
            if (table_[i].link < 0) return nullptr;
        }
    }
    static constexpr std::uint32_t kNoRun = ~std::uint32_t{0};

    // Most steps of a walk meet no kept link: a filter of the kept links answers those
    // without a search of the map (it only ever says "maybe" wrongly).
    static constexpr std::size_t kFilterBits = std::size_t{1} << 16;  // 8 KiB
    static std::size_t filterBitOf(std::int64_t link) {
        return static_cast<std::size_t>((static_cast<std::uint64_t>(link) * 0x9E3779B97F4A7C15u) >> 48);
    }
    bool mayBeKept(std::int64_t link) const {
        if (filter_.empty()) return false;
        const std::size_t bit = filterBitOf(link);
        return (filter_[bit / 64] >> (bit % 64) & 1) != 0;
    }

    void beginWalk(std::uint64_t generation, std::int64_t position);
    void forgetAll();
    void insertKept(std::uint32_t run, std::uint32_t slot, std::int64_t link);
    // Every step of a plain walk passes here: the run's end moves on, and every
    // sixteenth link is kept.
    void append(std::uint32_t& run, std::int64_t link) {
        if (run == kNoRun) run = newRun();
        Run& extended = runs_[run];
        extended.last = link;
        if (++extended.lastIndex % kKeepEvery == 0) keep(run, link);
    }
    std::uint32_t newRun();
    void keep(std::uint32_t run, std::int64_t link);

    std::uint64_t generation_ = 0;
    std::vector<Run> runs_;
    std::vector<KeptEntry> table_;  // allocated by the first link kept, as the filter
    std::size_t keptCount_ = 0;
    std::vector<std::uint64_t> filter_;
};

template <typename StepFunction>
ChainRunMemory::Outcome ChainRunMemory::walk(std::uint64_t generation, std::int64_t position,
                                             std::int64_t first, std::int64_t count, StepFunction step) {
    beginWalk(generation, position);
    std::uint32_t recording = kNoRun;  // the run this walk's steps extend
    std::int64_t at = first;
    std::int64_t left = count;
    bool onRunEnd = false;  // at is the last link of the run being extended
    for (;;) {
        if (!onRunEnd) {
            if (const Place* found = mayBeKept(at) ? keptPlace(at) : nullptr) {
                const Run& run = runs_[found->run];
                const std::int64_t index = kKeepEvery * found->slot;
                const std::int64_t target = index + left;
                if (target <= run.lastIndex) {
                    // Along the run: from the kept link nearest before the target, at
                    // most fifteen steps that the run has taken before.
                    std::int64_t on = run.kept[static_cast<std::size_t>(target / kKeepEvery)];
                    for (std::int64_t k = 0; k < target % kKeepEvery; ++k) {
                        ++stepsTaken;
                        const Step next = step(on);
                        if (next.kind != Step::Kind::Next) return next;  // only after an input error
                        on = next.next;
                    }
                    return {Step::Kind::Next, on};
                }
                if (run.broken) return {Step::Kind::Broken, 0};
                at = run.last;
                left = target - run.lastIndex;
                recording = found->run;
                onRunEnd = true;
                continue;
            }
            append(recording, at);
        }
        onRunEnd = false;
        // Plain steps, until the count is spent or a link may be kept by a run (the
        // loop above then looks it up). No run is added meanwhile, so the one being
        // extended stays where it is.
        Run& extended = runs_[recording];
        std::uint64_t taken = 0;
        bool mayJoin = false;
        while (left > 0 && !mayJoin) {
            ++taken;
            const Step next = step(at);
            if (next.kind != Step::Kind::Next) {
                if (next.kind == Step::Kind::Broken) extended.broken = true;
                stepsTaken += taken;
                return next;
            }
            at = next.next;
            --left;
            mayJoin = mayBeKept(at);
            if (!mayJoin) {
                extended.last = at;
                if (++extended.lastIndex % kKeepEvery == 0) keep(recording, at);
            }
        }
        stepsTaken += taken;
        if (!mayJoin) return {Step::Kind::Next, at};
    }
}

}  // namespace tunedrg
