// What the XM recognizer keeps between finds: where the walks of recent headers ended,
// where the pattern and instrument chains of the file go, and the budget of steps the
// rejected walks of the file share.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace tunedrg {

// The largest counts a header may give, so that a find costs a bounded amount of work:
// FastTracker 2 and OpenMPT write at most 256 patterns; OpenMPT reads at most 255
// instruments and holds at most 4,000 samples (FastTracker 2: 128 instruments of 16).
inline constexpr int kXmMaxPatterns = 256;
inline constexpr int kXmMaxInstruments = 255;
inline constexpr int kXmMaxSamples = 4000;

// Where the pattern and instrument walks of a header ended, for the last few walks. A
// walk goes the same way for every header with the same version and counts whose
// header size leads to the same first pattern, so headers that all lead to one
// module's patterns (a run of copies of one header, each with its own header size)
// walk it once instead of each up to kXmMaxSamples sample headers.
class XmWalkMemory {
public:
    struct Key {
        std::int64_t first = 0;  // the first structure behind the header
        std::uint16_t version = 0;
        std::uint16_t patterns = 0;
        std::uint16_t instruments = 0;
        bool operator==(const Key&) const = default;
    };
    // The walk's end (the module's position behind the patterns, instruments and
    // deferred sample data), or nothing when it is rejected or meets a field beyond
    // the end of the file.
    using Outcome = std::optional<std::int64_t>;

    // What a walk from key over bytes of this generation ended at, when one is known.
    std::optional<Outcome> known(std::uint64_t generation, const Key& key) const;
    void remember(std::uint64_t generation, const Key& key, Outcome outcome);

    // Walks that were taken step by step, for tests of the work a file costs.
    std::uint64_t walks = 0;

private:
    struct Entry {
        std::uint64_t generation = 0;
        bool used = false;
        Key key;
        Outcome outcome;
    };
    static constexpr std::size_t kEntries = 16;
    static std::size_t slotOf(const Key& key);
    std::array<Entry, kEntries> entries_{};
};

// Where the pattern and instrument chains of one file go, for walks that enter them at
// other links or with other counts than the last walks did: headers that lead into one
// module's chain with counts of their own, or at other patterns of it, would each walk
// it (up to 256 patterns and 255 instruments with 4,000 sample headers) again.
//
// A step of a chain (a pattern, an instrument with its sample headers) goes from one
// link to the next by the bytes alone, so the steps from a link are facts of the file.
// For links a walk passed, the memory keeps where the chain stands a span of steps
// further (16 and 256 patterns; 4, 32 and 256 instruments, whose steps cost more) and
// what those steps added up to (the samples of the instruments, the sample data stored
// behind the patterns); a later walk that stands on such a link and still needs that
// many steps, with room for their samples, takes them at once. The links kept are those
// a walk stood on at a multiple of the span from where it began (or from where it last
// took a step of another walk's), so a walk that enters the chain at any link stands on
// a kept one within 15 patterns or 3 instruments and passes hundreds of steps in a few
// dozen. Only steps that a walk took whole are kept, and where the chain breaks: a link
// from which a step a few steps on is rejected by its bytes (or runs past the end of
// the file) rejects every walk that stands there and needs that step, as that step
// would; a rejection for the samples a walk has left depends on the walk and is not
// kept.
//
// A walk of 256 patterns and 255 instruments keeps about 80 links: the table holds
// those of about a hundred such walks through other chains; headers that take turns
// among more chains than that walk part of them again.
class XmChainMemory {
public:
    enum class Chain : std::uint8_t { Patterns, Patterns0102, Instruments, InstrumentsDeferringData };
    static constexpr int kLevels = 3;
    // The spans kept for a kind of chain, shortest first: a pattern step reads two
    // fields, an instrument step a block of sample headers.
    static constexpr std::array<int, 2> kPatternSpans = {16, 256};
    static constexpr std::array<int, kLevels> kInstrumentSpans = {4, 32, 256};
    static std::span<const int> spansOf(Chain chain) {
        return chain == Chain::Patterns || chain == Chain::Patterns0102
                   ? std::span<const int>(kPatternSpans)
                   : std::span<const int>(kInstrumentSpans);
    }
    struct Span {
        std::int64_t to = 0;        // the link the steps end at
        std::int64_t deferred = 0;  // sample data they store behind the patterns
        int samples = 0;            // the samples of their instruments
    };

    void follow(std::uint64_t generation);
    std::optional<Span> known(Chain chain, std::int64_t link, int level) const;
    void remember(Chain chain, std::int64_t link, int level, const Span& span);
    // How many steps from link the chain breaks (that step counted), or 0 when no
    // break is known there.
    int breaksAfter(Chain chain, std::int64_t link) const;
    void rememberBreak(Chain chain, std::int64_t link, int steps);

    // Steps that walks took one by one, for tests of the work a file costs.
    std::uint64_t stepsWalked = 0;

private:
    // A span in 16 bytes: the sample data of at most 4,000 samples of at most 4 GiB
    // each fit 48 bits, the samples the other 16.
    struct PackedSpan {
        std::int64_t to = 0;
        std::uint64_t deferredAndSamples = 0;
    };
    struct Slot {
        std::int64_t link = -1;
        std::uint32_t epoch = 0;  // of the generation the slot was written in
        Chain chain = Chain::Patterns;
        std::uint8_t present = 0;       // bit l: spans[l] holds
        std::uint16_t breaksAfter = 0;  // 0: no break known
        std::array<PackedSpan, kLevels> spans{};
    };
    static_assert(sizeof(Slot) == 64);
    const Slot* slotFor(Chain chain, std::int64_t link) const;
    Slot& claim(Chain chain, std::int64_t link);
    // A slot is simply taken over by another link: what it held is a fact a walk can
    // find again by walking.
    static constexpr std::size_t kSlots = std::size_t{1} << 13;  // 512 KiB
    static std::size_t slotOf(Chain chain, std::int64_t link);
    std::uint64_t generation_ = 0;
    std::uint32_t epoch_ = 0;  // counts the generations followed; slots of another do not answer
    std::vector<Slot> slots_;  // allocated by the first walk
};

// The work the rejected XM walks of one file may take together. A step whose link the
// window holds costs 1, one far ahead (a read of its own) kFarStepCost; beyond what
// each find may spend of its own, the walks may spend kFirstSteps plus kStepsPerKiB
// for each KiB of the file before the find. The walk of a module that is found is not
// counted: the scan goes on behind it, so no other walk passes its bytes, and the
// walks of the modules of a file cost what their own bytes hold. Rejected walks that
// cost more than a few steps are those of cut or damaged modules, a handful in a file,
// or of headers built to lead into chains of their own or into more interleaved chains
// than the chain memory holds, each walking hundreds of links far ahead: once those
// have spent the budget, an XM header is rejected where its walk would need more than
// is left, until the scan has passed enough bytes for it.
class XmStepBudget {
public:
    // Every find may spend this much of its own, outside the budget: a walk of up to 32
    // steps in the window, or one far ahead, costs about as much as its report would.
    static constexpr std::int64_t kStepsOfEveryFind = 32;
    static constexpr std::int64_t kFirstSteps = 65536;
    static constexpr std::int64_t kStepsPerKiB = 8;
    static constexpr std::int64_t kFarStepCost = 32;

    void follow(std::uint64_t generation);
    // Spends cost for a step of the walk of the find at find: false, spending nothing,
    // when the walks of this file would spend more than they may by then.
    bool spend(std::int64_t find, std::int64_t cost);
    // Gives back what the walk of a module that was found spent.
    void refund(std::int64_t cost);
    std::int64_t spent() const { return spent_; }

private:
    std::uint64_t generation_ = 0;
    std::int64_t spent_ = 0;
};

// What the XM recognizer keeps between finds.
struct XmMemory {
    XmWalkMemory walks;
    XmChainMemory chains;
    XmStepBudget steps;
};

}  // namespace tunedrg
