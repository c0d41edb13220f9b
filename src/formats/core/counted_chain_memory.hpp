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
// Each walk records the links it steps over itself as a run; a later walk that reaches
// a link of a run (every sixteenth is looked up, and a walk that has joined a run
// meets one within sixteen steps) takes the run's stored links instead of reading,
// and a run is extended where a later walk goes on behind its end. A step that fails
// on the bytes (a value no structure holds, a field beyond the end of the file) is a
// fact of them too and is kept as the run's end; an input error is not kept. The
// memory holds at most kMostLinks links and starts afresh when it is full, or when the
// bytes are of another generation (another file, another size of it).
#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

namespace tunedrg {

class CountedChainMemory {
public:
    static constexpr std::size_t kLookupEvery = 16;
    static constexpr std::size_t kMostLinks = std::size_t{1} << 20;

    // The step from a link: the next link, or that none follows.
    struct Step {
        enum class Kind { Next, Broken, InputError } kind = Kind::Next;
        std::int64_t next = 0;
    };
    // Where a walk ends: at a link (Ended), on a broken step, or at an input error.
    using Outcome = Step;

    // Walks count steps from first, stepping with step(link) -> Step where no run knows
    // the way. Ended carries the link reached after the last step (first when count
    // is 0) in next.
    template <typename StepFunction>
    Outcome walk(std::uint64_t generation, std::int64_t first, std::int64_t count, StepFunction step);

    // Links stepped over by reading, over the memory's life: for tests of the work a
    // file costs.
    std::uint64_t stepsTaken = 0;

private:
    struct Run {
        std::vector<std::int64_t> links;
        bool broken = false;  // the step from the last link fails
    };
    struct Place {
        std::uint32_t run;
        std::uint32_t index;
    };
    static constexpr std::uint32_t kNoRun = ~std::uint32_t{0};

    void beginWalk(std::uint64_t generation);
    void append(std::uint32_t& run, std::int64_t link);

    std::uint64_t generation_ = 0;
    std::vector<Run> runs_;
    std::unordered_map<std::int64_t, Place> looked_up_;
    std::size_t links_ = 0;
};

template <typename StepFunction>
CountedChainMemory::Outcome CountedChainMemory::walk(std::uint64_t generation, std::int64_t first,
                                                     std::int64_t count, StepFunction step) {
    beginWalk(generation);
    std::uint32_t recording = kNoRun;
    std::int64_t at = first;
    std::int64_t left = count;
    bool onRunEnd = false;  // at is the last link of the run being extended
    for (;;) {
        if (!onRunEnd) {
            if (const auto found = looked_up_.find(at); found != looked_up_.end()) {
                const Place place = found->second;
                const Run& run = runs_[place.run];
                const auto known = static_cast<std::int64_t>(run.links.size() - 1 - place.index);
                if (left <= known) return {Step::Kind::Next, run.links[place.index + static_cast<std::size_t>(left)]};
                if (run.broken) return {Step::Kind::Broken, 0};
                at = run.links.back();
                left -= known;
                recording = place.run;
                onRunEnd = true;
                continue;
            }
            append(recording, at);
        }
        onRunEnd = false;
        if (left == 0) return {Step::Kind::Next, at};
        ++stepsTaken;
        const Step next = step(at);
        if (next.kind == Step::Kind::Broken) runs_[recording].broken = true;
        if (next.kind != Step::Kind::Next) return next;
        at = next.next;
        --left;
    }
}

}  // namespace tunedrg
