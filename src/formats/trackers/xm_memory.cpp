// The XM walk memories.
#include "formats/trackers/xm_memory.hpp"

#include <algorithm>

namespace tunedrg {

std::size_t XmWalkMemory::slotOf(const Key& key) {
    // Version, patterns and instruments fill separate 16-bit ranges, so different triples differ
    // before the multiplication.
    const std::uint64_t mixed =
        (static_cast<std::uint64_t>(key.first) * 0x9E3779B97F4A7C15ull) ^
        ((std::uint64_t{key.version} << 32 | std::uint64_t{key.patterns} << 16 | key.instruments) *
         0xC2B2AE3D27D4EB4Full);
    return static_cast<std::size_t>(mixed >> 60) % kEntries;
}

// The result is an optional inside an optional: empty means no walk is remembered, while a held
// but empty Outcome is a remembered rejection, which recognizeXm reuses without walking.
std::optional<XmWalkMemory::Outcome> XmWalkMemory::known(std::uint64_t generation, const Key& key) const {
    const Entry& entry = entries_[slotOf(key)];
    if (!entry.used || entry.generation != generation || !(entry.key == key)) return std::nullopt;
    return entry.outcome;
}

void XmWalkMemory::remember(std::uint64_t generation, const Key& key, Outcome outcome) {
    // Keys that share a slot displace each other. Since known compares the whole key, the
    // displaced one is merely walked again.
    entries_[slotOf(key)] = Entry{.generation = generation, .used = true, .key = key, .outcome = outcome};
}

void XmChainMemory::follow(std::uint64_t generation) {
    if (slots_.empty()) slots_.resize(kSlots);
    if (generation == generation_ && epoch_ != 0) return;
    generation_ = generation;
    // A new epoch makes the slots stale at once without touching them, because slotFor and claim
    // compare it.
    if (++epoch_ == 0) {  // after four billion generations: forget every slot once
        std::fill(slots_.begin(), slots_.end(), Slot{});
        epoch_ = 1;
    }
}

std::size_t XmChainMemory::slotOf(Chain chain, std::int64_t link) {
    const std::uint64_t mixed =
        (static_cast<std::uint64_t>(link) * 4 + static_cast<std::uint64_t>(chain)) * 0x9E3779B97F4A7C15ull;
    return static_cast<std::size_t>(mixed >> 40) % kSlots;
}

const XmChainMemory::Slot* XmChainMemory::slotFor(Chain chain, std::int64_t link) const {
    if (slots_.empty()) return nullptr;
    const Slot& slot = slots_[slotOf(chain, link)];
    if (slot.link != link || slot.chain != chain || slot.epoch != epoch_) return nullptr;
    return &slot;
}

// The slots must be allocated, which both callers check first. A slot of another link, chain or
// epoch is replaced whole, spans and break together; for the same link, what other levels stored
// stays.
XmChainMemory::Slot& XmChainMemory::claim(Chain chain, std::int64_t link) {
    Slot& slot = slots_[slotOf(chain, link)];
    if (slot.link != link || slot.chain != chain || slot.epoch != epoch_) {
        slot = Slot{.link = link, .epoch = epoch_, .chain = chain};
    }
    return slot;
}

namespace {
constexpr int kDeferredBits = 48;
// A walk takes at most kXmMaxSamples samples of less than 2^32 + 16 bytes each, so the deferred
// sum never spills into the sample count packed above it.
static_assert(std::int64_t{kXmMaxSamples} * ((std::int64_t{1} << 32) + 16) < std::int64_t{1}
                                                                                 << kDeferredBits);
static_assert(kXmMaxSamples < 1 << (64 - kDeferredBits));
}  // namespace

std::optional<XmChainMemory::Span> XmChainMemory::known(Chain chain, std::int64_t link, int level) const {
    const Slot* slot = slotFor(chain, link);
    if (!slot || !(slot->present >> level & 1)) return std::nullopt;
    const PackedSpan& packed = slot->spans[static_cast<std::size_t>(level)];
    constexpr std::uint64_t kDeferredMask = (std::uint64_t{1} << kDeferredBits) - 1;
    return Span{.to = packed.to,
                .deferred = static_cast<std::int64_t>(packed.deferredAndSamples & kDeferredMask),
                .samples = static_cast<int>(packed.deferredAndSamples >> kDeferredBits)};
}

void XmChainMemory::remember(Chain chain, std::int64_t link, int level, const Span& span) {
    if (slots_.empty()) return;
    Slot& slot = claim(chain, link);
    // 1,000 deferred bytes and 3 samples become 3 × 2^48 + 1,000, which known splits again by mask
    // and shift.
    slot.spans[static_cast<std::size_t>(level)] = {
        .to = span.to,
        .deferredAndSamples = static_cast<std::uint64_t>(span.deferred) |
                              static_cast<std::uint64_t>(span.samples) << kDeferredBits};
    slot.present = static_cast<std::uint8_t>(slot.present | 1u << level);
}

// 0 can stand for "no break known" because recorded distances start at 1, a break in the very next
// step.
int XmChainMemory::breaksAfter(Chain chain, std::int64_t link) const {
    const Slot* slot = slotFor(chain, link);
    return slot ? slot->breaksAfter : 0;
}

void XmChainMemory::rememberBreak(Chain chain, std::int64_t link, int steps) {
    if (slots_.empty()) return;
    claim(chain, link).breaksAfter = static_cast<std::uint16_t>(steps);
}

void XmStepBudget::follow(std::uint64_t generation) {
    if (generation == generation_) return;
    generation_ = generation;
    spent_ = 0;
}

// The floor at 0 keeps a refund from raising the allowance above what spend computes.
void XmStepBudget::refund(std::int64_t cost) { spent_ = std::max<std::int64_t>(0, spent_ - cost); }

bool XmStepBudget::spend(std::int64_t find, std::int64_t cost) {
    // The division comes first, so only whole KiB before the find count: find 2,047 adds
    // kStepsPerKiB once.
    const std::int64_t may = kFirstSteps + find / 1024 * kStepsPerKiB;
    // A refusal charges nothing, so a cheaper step may still be granted afterwards.
    if (cost > may - spent_) return false;
    spent_ += cost;
    return true;
}

}  // namespace tunedrg
