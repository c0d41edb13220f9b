// How the search's candidate filter copes with more patterns: throughput of the
// search over random bytes with a few planted patterns, for 16, 32, 64 and 96
// synthetic 4-byte literals (and the default table), and, when built against
// vectorscan, the same search done by that multi-pattern matcher as a reference.
//
// The search's semantics, for both: for every chunk of 32 KiB, the smallest position
// in it where any pattern occurs (the pattern may reach into the bytes behind the
// chunk, not beyond the end of the data). Both answers are compared; a difference
// fails the run.
//
//   filter_scaling [--size BYTES] [--runs N]     (default 1 GiB, 5 runs; the median)
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "run/signature_table.hpp"
#include "scan/candidate_filter.hpp"
#include "scan/search_patterns.hpp"
#include "splitmix.hpp"

#ifdef TUNEDRG_BENCH_VECTORSCAN
#include <hs/hs.h>
#endif

namespace {

using tunedrg::SearchPattern;
using tunedrg::SearchPatterns;

constexpr std::size_t kChunk = 32 * 1024;
constexpr std::size_t kLookAhead = 64;  // readable padding behind the data

using Random = tunedrg::bench::SplitMix;

// 96 literals of 4 bytes, two per first byte, so that the first n have n / 2
// distinct first bytes: like real signatures, printable, their first bytes spread
// over letters, digits and punctuation.
std::vector<std::string> syntheticLiterals() {
    constexpr std::string_view kFirst = "MSRC1!T2E3FOPNLXDIABGHJKUVWYZ04567#$%&@*+-.=?_89Q";
    constexpr std::string_view kRest = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 .!-";
    Random random(96);
    std::vector<std::string> literals;
    for (std::size_t k = 0; k < 96; ++k) {
        std::string literal(1, kFirst[k / 2]);
        for (int i = 0; i < 3; ++i) literal += kRest[random.next() % kRest.size()];
        literals.push_back(literal);
    }
    return literals;
}

struct Answer {
    std::uint64_t chunksWithFind = 0;
    std::uint64_t positionSum = 0;
    std::uint64_t filterHits = 0;  // own filter only: positions handed to the exact check
    friend bool operator==(const Answer& a, const Answer& b) {
        return a.chunksWithFind == b.chunksWithFind && a.positionSum == b.positionSum;
    }
};

// The own filter: one sweep per chunk, then the hits judged in order.
Answer searchOwn(const std::vector<std::uint8_t>& data, std::size_t size,
                 const std::vector<std::string>& literals) {
    SearchPatterns patterns;
    for (std::size_t k = 0; k < literals.size(); ++k) patterns[k] = SearchPattern(literals[k]);
    const tunedrg::CandidateFilter filter(patterns);
    std::vector<std::uint32_t> hits;
    Answer answer;
    for (std::size_t chunk = 0; chunk < size; chunk += kChunk) {
        const std::size_t end = std::min(size, chunk + kChunk);
        const std::size_t pairs = std::min(end, size - 2) - chunk;  // positions with two bytes behind
        const std::uint8_t* bytes = data.data() + chunk;
        hits.clear();
        filter.collect(bytes, pairs, hits);
        answer.filterHits += hits.size();
        for (const std::uint32_t hit : hits) {
            bool found = false;
            filter.slotsStartingAt(bytes[hit], bytes[hit + 1], bytes[hit + 2]).forEach([&](std::size_t slot) {
                if (found) return;
                const std::string& literal = literals[slot];
                if (chunk + hit + literal.size() > size) return;
                found = std::equal(literal.begin(), literal.end(), bytes + hit);
            });
            if (found) {
                ++answer.chunksWithFind;
                answer.positionSum += chunk + hit;
                break;
            }
        }
    }
    return answer;
}

#ifdef TUNEDRG_BENCH_VECTORSCAN

class Matcher {
public:
    explicit Matcher(const std::vector<std::string>& literals) {
        std::vector<const char*> expressions;
        std::vector<std::size_t> lengths;
        std::vector<unsigned> flags(literals.size(), 0);
        std::vector<unsigned> ids;
        for (std::size_t k = 0; k < literals.size(); ++k) {
            expressions.push_back(literals[k].data());
            lengths.push_back(literals[k].size());
            ids.push_back(static_cast<unsigned>(k));
            lengths_.push_back(static_cast<std::int64_t>(literals[k].size()));
            maxLength_ = std::max(maxLength_, lengths_.back());
        }
        hs_compile_error_t* error = nullptr;
        if (hs_compile_lit_multi(expressions.data(), flags.data(), ids.data(), lengths.data(),
                                 static_cast<unsigned>(literals.size()), HS_MODE_BLOCK, nullptr, &database_,
                                 &error) != HS_SUCCESS) {
            std::fprintf(stderr, "filter_scaling: vectorscan: %s\n", error->message);
            std::exit(1);
        }
        if (hs_alloc_scratch(database_, &scratch_) != HS_SUCCESS) std::exit(1);
    }
    ~Matcher() {
        hs_free_scratch(scratch_);
        hs_free_database(database_);
    }
    Matcher(const Matcher&) = delete;
    Matcher& operator=(const Matcher&) = delete;

    Answer search(const std::vector<std::uint8_t>& data, std::size_t size) {
        Answer answer;
        for (std::size_t chunk = 0; chunk < size; chunk += kChunk) {
            const std::size_t end = std::min(size, chunk + kChunk);
            const std::size_t scanned =
                std::min(size, end + static_cast<std::size_t>(maxLength_) - 1) - chunk;
            State state{this, static_cast<std::int64_t>(end - chunk), -1};
            hs_scan(database_, reinterpret_cast<const char*>(data.data() + chunk),
                    static_cast<unsigned>(scanned), 0, scratch_, onMatch, &state);
            if (state.best >= 0) {
                ++answer.chunksWithFind;
                answer.positionSum += chunk + static_cast<std::uint64_t>(state.best);
            }
        }
        return answer;
    }

private:
    struct State {
        Matcher* matcher;
        std::int64_t chunkLength;
        std::int64_t best;
    };

    // Matches come by their end; one that starts earlier may end later, by less than
    // the longest pattern. So the scan stops only once no later match can start
    // before the best start, or inside the chunk at all.
    static int onMatch(unsigned id, unsigned long long, unsigned long long to, unsigned, void* context) {
        auto& state = *static_cast<State*>(context);
        const auto end = static_cast<std::int64_t>(to);
        const std::int64_t start = end - state.matcher->lengths_[id];
        if (start < state.chunkLength && (state.best < 0 || start < state.best)) state.best = start;
        const std::int64_t earliestLater = end - state.matcher->maxLength_ + 1;
        const std::int64_t bound = state.best >= 0 ? state.best : state.chunkLength;
        return earliestLater >= bound ? 1 : 0;
    }

    hs_database_t* database_ = nullptr;
    hs_scratch_t* scratch_ = nullptr;
    std::vector<std::int64_t> lengths_;
    std::int64_t maxLength_ = 0;
};

#endif

template <typename Search>
double medianSeconds(int runs, Search search, Answer& answer) {
    std::vector<double> seconds;
    for (int run = 0; run < runs; ++run) {
        const auto start = std::chrono::steady_clock::now();
        answer = search();
        seconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(seconds.begin(), seconds.end());
    return seconds.size() % 2 ? seconds[seconds.size() / 2]
                              : (seconds[seconds.size() / 2 - 1] + seconds[seconds.size() / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::size_t size = std::size_t{1} << 30;
    int runs = 5;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--size")
            size = std::stoull(argv[i + 1]);
        else if (option == "--runs")
            runs = std::max(1, std::stoi(argv[i + 1]));
    }

    const std::vector<std::string> synthetic = syntheticLiterals();
    std::vector<std::string> defaults;
    for (const auto& slot : tunedrg::defaultSignatureTable()) {
        if (!slot.pattern.empty() && !slot.pattern.hasClasses()) defaults.emplace_back(slot.pattern.bytes);
    }

    // Random bytes; every 4 MiB one of the literals, in turn (the default table's too).
    std::vector<std::uint8_t> data(size + kLookAhead, 0);
    Random random(20260103);
    for (std::size_t at = 0; at < size; at += 8) {
        const std::uint64_t word = random.next();
        for (std::size_t k = 0; k < 8 && at + k < size; ++k)
            data[at + k] = static_cast<std::uint8_t>(word >> (8 * k));
    }
    std::size_t planted = 0;
    for (std::size_t at = 4096; at + 64 < size; at += std::size_t{4} << 20, ++planted) {
        const std::string& literal = planted % 4 == 3 ? defaults[planted / 4 % defaults.size()]
                                                      : synthetic[planted % synthetic.size()];
        std::copy(literal.begin(), literal.end(), data.begin() + static_cast<std::ptrdiff_t>(at));
    }

    struct Case {
        std::string name;
        std::vector<std::string> literals;
        std::size_t firstBytes;
    };
    std::vector<Case> cases;
    for (const std::size_t count : {std::size_t{16}, std::size_t{32}, std::size_t{64}, std::size_t{96}}) {
        cases.push_back({std::to_string(count) + " synthetic",
                         std::vector<std::string>(synthetic.begin(),
                                                  synthetic.begin() + static_cast<std::ptrdiff_t>(count)),
                         count / 2});
    }
    {
        std::vector<char> firsts;
        for (const auto& literal : defaults) firsts.push_back(literal[0]);
        std::sort(firsts.begin(), firsts.end());
        const auto distinct =
            static_cast<std::size_t>(std::unique(firsts.begin(), firsts.end()) - firsts.begin());
        cases.push_back({"default table", defaults, distinct});
    }

    std::printf(
        "search of %.2f GiB of random bytes (%zu planted literals), 32 KiB chunks, median of %d runs\n",
        static_cast<double>(size) / (1 << 30), planted, runs);
#ifdef TUNEDRG_BENCH_VECTORSCAN
    std::printf("%-14s %8s %11s %13s %12s %16s %10s\n", "patterns", "first_b", "own_GB/s", "hits_per_MiB",
                "ref_GB/s", "ref/own", "finds");
#else
    std::printf("%-14s %8s %11s %13s %10s   (built without vectorscan: no reference)\n", "patterns",
                "first_b", "own_GB/s", "hits_per_MiB", "finds");
#endif
    bool agree = true;
    for (const Case& c : cases) {
        Answer own;
        const double ownSeconds = medianSeconds(
            runs, [&] { return searchOwn(data, size, c.literals); }, own);
        const double ownRate = static_cast<double>(size) / ownSeconds / 1e9;
        const double hitsPerMiB =
            static_cast<double>(own.filterHits) / (static_cast<double>(size) / (1 << 20));
#ifdef TUNEDRG_BENCH_VECTORSCAN
        Matcher matcher(c.literals);
        Answer reference;
        const double refSeconds = medianSeconds(
            runs, [&] { return matcher.search(data, size); }, reference);
        const double refRate = static_cast<double>(size) / refSeconds / 1e9;
        const bool same = own == reference;
        agree = agree && same;
        std::printf("%-14s %8zu %11.2f %13.1f %12.2f %16.2f %10llu%s\n", c.name.c_str(), c.firstBytes,
                    ownRate, hitsPerMiB, refRate, refRate / ownRate,
                    static_cast<unsigned long long>(own.chunksWithFind), same ? "" : "  DIFFERENT ANSWERS");
#else
        std::printf("%-14s %8zu %11.2f %13.1f %10llu\n", c.name.c_str(), c.firstBytes, ownRate, hitsPerMiB,
                    static_cast<unsigned long long>(own.chunksWithFind));
#endif
    }
    return agree ? 0 : 1;
}
