// The candidate sweep: AVX2 where the processor has it, a byte loop elsewhere.
//
// The vector sweep judges 32 positions at a time by the halves of their two bytes:
// each distinct first byte of the active patterns gets a bucket bit (there are 8; with
// more first bytes two share one), and a table lookup per half gives the buckets a
// byte may belong to, as a pair's first byte and as its second. A position whose two
// lookups share a bucket is a hit. Mixing the halves of two pairs of one bucket
// can let a pair through that holds none of them, never the reverse: the hits are a
// superset of the candidates, and every hit is judged exactly afterwards.
#include "scan/candidate_filter.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <vector>

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#include <immintrin.h>
#define TUNEDRG_HAVE_AVX2_SWEEP 1
#endif

namespace tunedrg {

namespace {

constexpr std::size_t kBuckets = 8;

using Sweep = CandidateFilter::Sweep;

// Judges the positions from to count one by one, exactly.
void sweepBytesFrom(const CandidateFilter& filter, const std::uint8_t* bytes, std::size_t from,
                    std::size_t count, std::vector<std::uint32_t>& hits) {
    for (std::size_t i = from; i < count; ++i) {
        if (filter.slotsStartingAt(bytes[i], bytes[i + 1], bytes[i + 2]).any())
            hits.push_back(static_cast<std::uint32_t>(i));
    }
}

void sweepBytes(const CandidateFilter& filter, const CandidateFilter::NibbleTables&,
                const std::uint8_t* bytes, std::size_t count, std::vector<std::uint32_t>& hits) {
    sweepBytesFrom(filter, bytes, 0, count, hits);
}

#ifdef TUNEDRG_HAVE_AVX2_SWEEP

struct VectorTables {
    __m256i firstLow, firstHigh, secondLow, secondHigh, thirdLow, thirdHigh, lowHalf;
};

// A byte's buckets: the table entry of its low half and that of its high half,
// combined. The table lookup gives 0 for a byte with its top bit set unless the low
// half is cut out first; when no byte of that kind is looked for, that 0 is the
// right answer and the cut is left out.
template <bool kCutLowHalf>
__attribute__((target("avx2"))) inline __m256i bucketsOf(const __m256i bytes, const __m256i lowTable,
                                                         const __m256i highTable, const __m256i lowHalf) {
    const __m256i low = kCutLowHalf ? _mm256_and_si256(bytes, lowHalf) : bytes;
    const __m256i high = _mm256_and_si256(_mm256_srli_epi16(bytes, 4), lowHalf);
    return _mm256_and_si256(_mm256_shuffle_epi8(lowTable, low), _mm256_shuffle_epi8(highTable, high));
}

// Bucket bits of the 32 positions from p: nonzero where the pair (or, with kThird,
// the triple) at p + i may begin a pattern.
template <bool kHighFirstBytes, bool kHighSecondBytes, bool kThird>
__attribute__((target("avx2"))) inline __m256i pairHits(const std::uint8_t* p, const VectorTables& t) {
    const __m256i first = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i second = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 1));
    const __m256i pair =
        _mm256_and_si256(bucketsOf<kHighFirstBytes>(first, t.firstLow, t.firstHigh, t.lowHalf),
                         bucketsOf<kHighSecondBytes>(second, t.secondLow, t.secondHigh, t.lowHalf));
    if constexpr (!kThird) return pair;
    const __m256i third = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 2));
    return _mm256_and_si256(pair, bucketsOf<true>(third, t.thirdLow, t.thirdHigh, t.lowHalf));
}

__attribute__((target("avx2"))) inline std::uint32_t hitBits(const __m256i hits) {
    const __m256i none = _mm256_cmpeq_epi8(hits, _mm256_setzero_si256());
    return ~static_cast<std::uint32_t>(_mm256_movemask_epi8(none));
}

__attribute__((target("avx2"))) inline __m256i broadcast(const std::uint8_t* table) {
    return _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(table)));
}

inline void appendBits(std::uint64_t bits, std::size_t offset, std::vector<std::uint32_t>& hits) {
    while (bits != 0) {
        hits.push_back(static_cast<std::uint32_t>(offset + static_cast<std::size_t>(__builtin_ctzll(bits))));
        bits &= bits - 1;
    }
}

template <bool kHighFirstBytes, bool kHighSecondBytes, bool kThird>
__attribute__((target("avx2"))) void sweepAvx2(const CandidateFilter& filter,
                                               const CandidateFilter::NibbleTables& nibbles,
                                               const std::uint8_t* bytes, std::size_t count,
                                               std::vector<std::uint32_t>& hits) {
    const VectorTables t{broadcast(nibbles.firstLow),  broadcast(nibbles.firstHigh),
                         broadcast(nibbles.secondLow), broadcast(nibbles.secondHigh),
                         broadcast(nibbles.thirdLow),  broadcast(nibbles.thirdHigh),
                         _mm256_set1_epi8(0x0F)};
    constexpr auto pairsAt = pairHits<kHighFirstBytes, kHighSecondBytes, kThird>;
    std::size_t i = 0;
    // Reads bytes[i] to bytes[i + 65]: within the count + 2 readable bytes.
    for (; i + 64 <= count; i += 64) {
        const __m256i low = pairsAt(bytes + i, t);
        const __m256i high = pairsAt(bytes + i + 32, t);
        const __m256i any = _mm256_or_si256(low, high);
        if (_mm256_testz_si256(any, any)) continue;
        appendBits(hitBits(low) | (static_cast<std::uint64_t>(hitBits(high)) << 32), i, hits);
    }
    for (; i + 32 <= count; i += 32) {
        const __m256i found = pairsAt(bytes + i, t);
        if (!_mm256_testz_si256(found, found)) appendBits(hitBits(found), i, hits);
    }
    sweepBytesFrom(filter, bytes, i, count, hits);
}

#endif

bool haveAvx2() {
#ifdef TUNEDRG_HAVE_AVX2_SWEEP
    __builtin_cpu_init();  // may run before the constructors that would do it
    return __builtin_cpu_supports("avx2");
#else
    return false;
#endif
}

const bool kHaveAvx2 = haveAvx2();

#ifdef TUNEDRG_HAVE_AVX2_SWEEP
template <bool kThird>
Sweep sweepOf(bool highFirstBytes, bool highSecondBytes) {
    if (highFirstBytes)
        return highSecondBytes ? sweepAvx2<true, true, kThird> : sweepAvx2<true, false, kThird>;
    return highSecondBytes ? sweepAvx2<false, true, kThird> : sweepAvx2<false, false, kThird>;
}
#endif

// The sweep for a table: whether bytes from 0x80 up are looked for as first or as
// second bytes decides which vector sweep is exact; the third byte is judged in the
// sweep only where the pairs alone would let many positions through (many patterns).
Sweep sweepFor(CandidateSweep sweep, bool highFirstBytes, bool highSecondBytes, bool judgeThird) {
    if (sweep == CandidateSweep::ByteLoop || !kHaveAvx2) return sweepBytes;
#ifdef TUNEDRG_HAVE_AVX2_SWEEP
    return judgeThird ? sweepOf<true>(highFirstBytes, highSecondBytes)
                      : sweepOf<false>(highFirstBytes, highSecondBytes);
#else
    return sweepBytes;
#endif
}

// What the sweep's tables let through for one first byte's patterns: the halves of
// the first byte and of the second and third bytes those patterns may hold.
struct Halves {
    std::uint16_t low[3] = {};
    std::uint16_t high[3] = {};
    void add(int index, std::uint8_t byte) {
        low[index] = static_cast<std::uint16_t>(low[index] | 1u << (byte & 0x0F));
        high[index] = static_cast<std::uint16_t>(high[index] | 1u << (byte >> 4));
    }
    void addEvery(int index) { low[index] = high[index] = 0xFFFF; }
    Halves& operator|=(const Halves& other) {
        for (int k = 0; k < 3; ++k) {
            low[k] = static_cast<std::uint16_t>(low[k] | other.low[k]);
            high[k] = static_cast<std::uint16_t>(high[k] | other.high[k]);
        }
        return *this;
    }
    // How many of the 2^24 triples pass a bucket with these tables.
    double passing() const {
        double count = 1;
        for (int k = 0; k < 3; ++k) count *= std::popcount(low[k]) * std::popcount(high[k]);
        return count;
    }
};

// Calls add(byte) for every byte that may stand at index k of the pattern: a literal
// byte is itself, a class every byte it holds.
template <typename Add>
void forEachByteAt(const SearchPattern& pattern, std::size_t k, Add add) {
    if (!pattern.isClassAt(k)) {
        add(static_cast<std::uint8_t>(pattern.bytes[k]));
        return;
    }
    for (int value = 0; value < 256; ++value) {
        if (pattern.matchesAt(k, static_cast<std::uint8_t>(value))) add(static_cast<std::uint8_t>(value));
    }
}

std::array<Halves, 256> halvesOfFirstBytes(const SearchPatterns& patterns) {
    std::array<Halves, 256> halves{};
    for (const SearchPattern& pattern : patterns) {
        if (pattern.empty()) continue;
        Halves& h = halves[static_cast<std::uint8_t>(pattern.bytes[0])];
        h.add(0, static_cast<std::uint8_t>(pattern.bytes[0]));
        for (int k = 1; k < 3; ++k) {
            // Any byte may follow a pattern that ends before k.
            if (pattern.size() <= static_cast<std::size_t>(k)) {
                h.addEvery(k);
            } else {
                forEachByteAt(pattern, static_cast<std::size_t>(k),
                              [&](std::uint8_t byte) { h.add(k, byte); });
            }
        }
    }
    return halves;
}

// The bucket of each first byte, chosen so that few positions pass the sweep that
// hold no pattern: the halves of a bucket's bytes combine to every byte of those
// halves, so the buckets group first bytes whose halves, and whose second and third
// bytes' halves, agree. Neighbouring values first, then single bytes moved while a
// move lets fewer random triples through.
std::array<int, 256> bucketsOfFirstBytes(const std::array<Halves, 256>& halves) {
    std::vector<int> firsts;
    for (int byte = 0; byte < 256; ++byte) {
        if (halves[static_cast<std::size_t>(byte)].low[0] != 0) firsts.push_back(byte);
    }
    std::array<int, 256> bucketOf;
    bucketOf.fill(-1);
    const std::size_t groups = std::max(firsts.size(), kBuckets);
    for (std::size_t index = 0; index < firsts.size(); ++index)
        bucketOf[static_cast<std::size_t>(firsts[index])] = static_cast<int>(index * kBuckets / groups);
    const auto bucketCost = [&](int bucket) {
        Halves merged;
        bool any = false;
        for (const int byte : firsts) {
            if (bucketOf[static_cast<std::size_t>(byte)] != bucket) continue;
            merged |= halves[static_cast<std::size_t>(byte)];
            any = true;
        }
        return any ? merged.passing() : 0.0;
    };
    for (int round = 0; round < 8; ++round) {
        bool moved = false;
        for (const int byte : firsts) {
            const int from = bucketOf[static_cast<std::size_t>(byte)];
            double bestGain = 0;
            int bestBucket = from;
            for (int to = 0; to < static_cast<int>(kBuckets); ++to) {
                if (to == from) continue;
                const double before = bucketCost(from) + bucketCost(to);
                bucketOf[static_cast<std::size_t>(byte)] = to;
                const double gain = before - (bucketCost(from) + bucketCost(to));
                bucketOf[static_cast<std::size_t>(byte)] = from;
                if (gain > bestGain) {
                    bestGain = gain;
                    bestBucket = to;
                }
            }
            if (bestBucket != from) {
                bucketOf[static_cast<std::size_t>(byte)] = bestBucket;
                moved = true;
            }
        }
        if (!moved) break;
    }
    return bucketOf;
}

// The halves each bucket lets through: those of its first bytes together.
std::array<Halves, kBuckets> halvesOfBuckets(const std::array<Halves, 256>& halves,
                                             const std::array<int, 256>& bucketOf) {
    std::array<Halves, kBuckets> buckets{};
    for (std::size_t byte = 0; byte < 256; ++byte) {
        if (bucketOf[byte] >= 0) buckets[static_cast<std::size_t>(bucketOf[byte])] |= halves[byte];
    }
    return buckets;
}

// The share of random positions the sweep's tables let through: those of the first two
// bytes alone, or with the third.
double passingShare(const std::array<Halves, kBuckets>& buckets, bool judgeThird) {
    double passing = 0;
    for (const Halves& h : buckets) {
        const double pairs = static_cast<double>(std::popcount(h.low[0]) * std::popcount(h.high[0]) *
                                                 std::popcount(h.low[1]) * std::popcount(h.high[1]));
        passing += judgeThird ? h.passing() / 16777216.0 : pairs / 65536.0;
    }
    return passing;
}

// Whether the sweep's pair tables alone would let through more than about a hundred
// random positions a MiB: then the third byte is worth its cost in the sweep.
bool pairsPassOften(const std::array<Halves, kBuckets>& buckets) {
    return passingShare(buckets, false) > 1e-4;
}

// Whether a bucket lets through a byte from 0x80 up at index k.
bool passesHighBytes(const std::array<Halves, kBuckets>& buckets, int k) {
    return std::any_of(buckets.begin(), buckets.end(),
                       [k](const Halves& h) { return (h.high[k] & 0xFF00) != 0; });
}

}  // namespace

CandidateFilter::CandidateFilter(const SearchPatterns& patterns, CandidateSweep sweep) {
    // The exact tables: the slots of each first, second and third byte.
    for (std::size_t slot = 0; slot < patterns.size(); ++slot) {
        const SearchPattern& pattern = patterns[slot];
        if (pattern.empty()) continue;
        const SlotMask bit = SlotMask::of(slot);
        firstByteSlots_[static_cast<std::uint8_t>(pattern.bytes[0])] |= bit;
        if (pattern.size() <= 2) shortSlots_ |= bit;
        if (pattern.size() == 1) {
            oneByteSlots_ |= bit;
            continue;
        }
        forEachByteAt(pattern, 1, [&](std::uint8_t byte) { secondByteSlots_[byte] |= bit; });
        if (pattern.size() >= 3)
            forEachByteAt(pattern, 2, [&](std::uint8_t byte) { thirdByteSlots_[byte] |= bit; });
    }
    // The sweep's tables: for each half of a first, second and third byte, the buckets
    // that let it through.
    const std::array<Halves, 256> halves = halvesOfFirstBytes(patterns);
    const std::array<Halves, kBuckets> buckets = halvesOfBuckets(halves, bucketsOfFirstBytes(halves));
    std::uint8_t(*const lows[3])[16] = {&nibbles_.firstLow, &nibbles_.secondLow, &nibbles_.thirdLow};
    std::uint8_t(*const highs[3])[16] = {&nibbles_.firstHigh, &nibbles_.secondHigh, &nibbles_.thirdHigh};
    for (std::size_t b = 0; b < kBuckets; ++b) {
        const auto bucket = static_cast<std::uint8_t>(1u << b);
        for (int k = 0; k < 3; ++k) {
            for (int half = 0; half < 16; ++half) {
                if ((buckets[b].low[k] >> half & 1) != 0) (*lows[k])[half] |= bucket;
                if ((buckets[b].high[k] >> half & 1) != 0) (*highs[k])[half] |= bucket;
            }
        }
    }
    const bool judgeThird = pairsPassOften(buckets);
    sweep_ = sweepFor(sweep, passesHighBytes(buckets, 0), passesHighBytes(buckets, 1), judgeThird);
    sweepHitsPerMiB_ = passingShare(buckets, judgeThird) * 1048576.0;
}

void CandidateFilter::collect(const std::uint8_t* bytes, std::size_t count,
                              std::vector<std::uint32_t>& hits) const {
    sweep_(*this, nibbles_, bytes, count, hits);
}

}  // namespace tunedrg
