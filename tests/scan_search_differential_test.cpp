// The scan loop's search held to the straightforward one: for every pass start the
// same find (slot and position) or the same "no find", the same chunk reads and
// the same console bytes, over random and adversarial data and many tables. The
// program's search keeps what earlier passes learned, so each sequence of pass
// starts runs on one searcher, the way a file's scan does.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "byte_builder.hpp"
#include "fixtures.hpp"
#include "run/run_state.hpp"
#include "scan/candidate_filter.hpp"
#include "scan/chunk_searcher.hpp"
#include "scan/pass.hpp"
#include "support/cli.hpp"
#include "support/descriptors.hpp"
#include "support/in_process.hpp"
#include "support/reference_scan.hpp"

namespace tunedrg::test {
namespace {

constexpr std::int64_t kChunk = static_cast<std::int64_t>(kChunkSize);

const std::vector<std::string> kDefaultPatterns = {
    "!Scream!", "SCRM", "M.K.", "CHN",  "10CH", "TZ ",  "MTM",  "11CH",
    "12CH",     "13CH", "14CH", "15CH", "16CH", "RIFF", "MThd", "Creative Voice File"};

// The slots of the table as built, which every test here searches with.
constexpr std::size_t kTableSlots = 16;

// The slots each format switch turns on.
const std::vector<std::vector<int>> kSwitchSlots = {{1},  {2}, {3, 4, 5, 6, 8, 9, 10, 11, 12, 13}, {7}, {14},
                                                    {15}, {16}};

// A table whose patterns it owns; an empty pattern is an inactive slot.
struct PatternTable {
    explicit PatternTable(std::vector<std::string> slotPatterns) : patterns(std::move(slotPatterns)) {
        patterns.resize(kSlotCount);
        for (std::size_t k = 0; k < kSlotCount; ++k) table[k].pattern = std::string_view(patterns[k]);
    }
    PatternTable(const PatternTable& other) : PatternTable(other.patterns) {}

    std::vector<std::string> patterns;
    SignatureTable table{};
};

PatternTable defaultPatterns() { return PatternTable(kDefaultPatterns); }

PatternTable switchedOn(unsigned switches) {
    std::vector<std::string> patterns(kTableSlots);
    for (std::size_t s = 0; s < kSwitchSlots.size(); ++s) {
        if ((switches & (1u << s)) == 0) continue;
        for (const int slot : kSwitchSlots[s]) patterns[slot - 1] = kDefaultPatterns[slot - 1];
    }
    return PatternTable(patterns);
}

struct PassRecord {
    PassEnd end;
    std::size_t slot;         // on a find
    std::int64_t position;    // on a find
    std::int64_t chunksRead;  // spinner steps
    bool operator==(const PassRecord&) const = default;
};

std::ostream& operator<<(std::ostream& out, const PassRecord& r) {
    const char* end = r.end == PassEnd::Found           ? "found"
                      : r.end == PassEnd::FileExhausted ? "exhausted"
                                                        : "read failed";
    out << end;
    if (r.end == PassEnd::Found) out << " slot " << r.slot + 1 << " at " << r.position;
    return out << ", " << r.chunksRead << " chunks";
}

// Passes over one file with a scan context and a spinner of its own: the program's
// search when a sweep is given, the reference otherwise.
class PassRunner {
public:
    PassRunner(const std::filesystem::path& file, const SignatureTable& table,
               std::optional<CandidateSweep> sweep)
        : output_(memoryFile()),
          console_(ConsoleEncoding::Utf8, output_, output_),
          scan_(console_),
          table_(table) {
        if (sweep) searcher_.emplace(patternsOf(table), *sweep);
        if (!scan_.source.open(file)) throw std::runtime_error("cannot open " + file.string());
    }
    ~PassRunner() { ::close(output_); }

    PassRecord pass(std::int64_t start) {
        scan_.position = start;
        if (!scan_.beginPass()) return {PassEnd::ReadFailed, 0, -1, -1};
        const PassOutcome outcome = searcher_ ? runPass(scan_, *searcher_, spinner_, console_)
                                              : referencePass(scan_, table_, spinner_, console_);
        const bool found = outcome.end == PassEnd::Found;
        return {outcome.end, found ? outcome.slot : 0, found ? scan_.position : -1, outcome.chunksRead};
    }

    std::string output() {
        console_.flush();
        return readAll(output_);
    }

private:
    int output_;
    Console console_;
    ScanContext scan_;
    const SignatureTable& table_;
    std::optional<ChunkSearcher> searcher_;
    Spinner spinner_;
};

// The reference and both sweeps of the program's search, over one file.
class ThreeWay {
public:
    ThreeWay(const Bytes& data, const SignatureTable& table)
        : file_(writeFile(dir_, data)),
          reference_(file_, table, std::nullopt),
          vector_(file_, table, CandidateSweep::Fastest),
          bytes_(file_, table, CandidateSweep::ByteLoop) {}

    // The reference's record, after asserting that the others agree.
    PassRecord pass(std::int64_t start, const std::string& what) {
        const PassRecord expected = reference_.pass(start);
        EXPECT_EQ(vector_.pass(start), expected) << what << ", pass from " << start;
        EXPECT_EQ(bytes_.pass(start), expected) << what << ", pass from " << start << " (byte loop)";
        return expected;
    }

    void expectSameOutput(const std::string& what) {
        const std::string expected = reference_.output();
        EXPECT_EQ(vector_.output(), expected) << what;
        EXPECT_EQ(bytes_.output(), expected) << what;
    }

private:
    static std::filesystem::path writeFile(const ScratchDir& dir, const Bytes& data) {
        dir.write("data.bin", data);
        return dir / "data.bin";
    }

    ScratchDir dir_;
    std::filesystem::path file_;
    PassRunner reference_;
    PassRunner vector_;
    PassRunner bytes_;
};

// Every start of the list, in its order.
void expectSamePasses(const Bytes& data, const SignatureTable& table, const std::vector<std::int64_t>& starts,
                      const std::string& what) {
    ThreeWay runs(data, table);
    for (const std::int64_t start : starts) {
        runs.pass(start, what);
        if (::testing::Test::HasFailure()) return;
    }
    runs.expectSameOutput(what);
}

// Pass starts as a scan makes them: after a find, 1 to 17 bytes behind it (the
// recognizers' advances, one more after the answer "S"); after a pass that found
// nothing (where the scan would end) 1 to maxGap bytes behind the last start.
void expectSameScanPasses(const Bytes& data, const SignatureTable& table, std::mt19937& random,
                          std::int64_t maxGap, const std::string& what) {
    ThreeWay runs(data, table);
    const auto size = static_cast<std::int64_t>(data.size());
    std::uniform_int_distribution<std::int64_t> advance(1, 17);
    std::uniform_int_distribution<std::int64_t> gap(1, maxGap);
    for (std::int64_t start = 0;;) {
        const PassRecord record = runs.pass(start, what);
        if (::testing::Test::HasFailure()) return;
        if (start == size) break;
        start = std::min(
            size, record.end == PassEnd::Found ? record.position + advance(random) : start + gap(random));
    }
    runs.expectSameOutput(what);
}

// Ascending pass starts from 0 to the end, with steps of 1 to maxStep; plus every
// start in each window.
std::vector<std::int64_t> passStarts(std::int64_t size, std::mt19937& random, std::int64_t maxStep,
                                     const std::vector<std::pair<std::int64_t, std::int64_t>>& windows = {}) {
    std::set<std::int64_t> starts;
    std::uniform_int_distribution<std::int64_t> step(1, maxStep);
    for (std::int64_t at = 0; at <= size; at += step(random)) starts.insert(at);
    for (const auto& [from, to] : windows) {
        for (std::int64_t at = std::max<std::int64_t>(0, from); at <= std::min(to, size); ++at)
            starts.insert(at);
    }
    starts.insert(size);
    return {starts.begin(), starts.end()};
}

Bytes randomBytes(std::size_t size, std::mt19937& random, std::string_view alphabet = {}) {
    Bytes bytes(size);
    std::uniform_int_distribution<int> any(0, 255);
    std::uniform_int_distribution<std::size_t> pick(0, alphabet.empty() ? 0 : alphabet.size() - 1);
    for (std::uint8_t& byte : bytes) {
        byte = alphabet.empty() ? static_cast<std::uint8_t>(any(random))
                                : static_cast<std::uint8_t>(alphabet[pick(random)]);
    }
    return bytes;
}

void plant(Bytes& data, std::size_t at, std::string_view bytes) {
    for (std::size_t k = 0; k < bytes.size() && at + k < data.size(); ++k)
        data[at + k] = static_cast<std::uint8_t>(bytes[k]);
}

std::string allPatternBytes() {
    std::string alphabet;
    for (const std::string& pattern : kDefaultPatterns) alphabet += pattern;
    return alphabet;
}

TEST(ScanSearchDifferential, RandomBytesWithPlantedPatterns) {
    std::mt19937 random(4);
    const PatternTable patterns = defaultPatterns();
    for (int round = 0; round < 3; ++round) {
        Bytes data = randomBytes(3 * kChunk + 1000 * round, random);
        std::uniform_int_distribution<std::size_t> where(0, data.size() - 1);
        std::uniform_int_distribution<std::size_t> which(0, kTableSlots - 1);
        for (int k = 0; k < 60; ++k) plant(data, where(random), kDefaultPatterns[which(random)]);
        const std::string what = "random bytes, round " + std::to_string(round);
        expectSameScanPasses(data, patterns.table, random, 400, what);
        expectSamePasses(data, patterns.table,
                         passStarts(static_cast<std::int64_t>(data.size()), random, 400),
                         what + ", ascending starts");
    }
}

TEST(ScanSearchDifferential, DensePartialMatchesOfEveryPattern) {
    // Bytes drawn from the patterns themselves: a partial match or a find every few bytes.
    std::mt19937 random(7);
    const PatternTable patterns = defaultPatterns();
    const std::string alphabet = allPatternBytes();
    Bytes data = randomBytes(2 * kChunk + 5000, random, alphabet);
    std::uniform_int_distribution<std::size_t> where(0, data.size() - 1);
    for (int k = 0; k < 300; ++k)
        plant(data, where(random), kDefaultPatterns[static_cast<std::size_t>(k) % kTableSlots]);
    const auto size = static_cast<std::int64_t>(data.size());
    expectSameScanPasses(data, patterns.table, random, 17, "pattern bytes");
    expectSamePasses(data, patterns.table,
                     passStarts(size, random, 17, {{kChunk - 64, kChunk + 8}, {size - 80, size}}),
                     "pattern bytes, ascending starts");
}

// Runs of a pattern's first byte and overlapping near-matches: a failed partial
// match hides an occurrence that begins inside it, so two searches that start one
// byte apart can go different ways for a whole run.
Bytes adversarialRuns() {
    const std::vector<std::string> pieces = {
        "RRRIFF",
        "RRIFF",
        "RIRIFF",
        "RIFRIFF",
        "MMTM",
        "MMMTM",
        "MTMTM",
        "MMThd",
        "MM.K.",
        "M.M.K.",
        "!Scr!Scream!",
        "!!Scream!",
        "!Scream!Scream!",
        "SSCRM",
        "SCSCRM",
        "CCHN",
        "CHCHN",
        "CCreative Voice File",
        "Creative Creative Voice File",
        "TTZ ",
        "TZTZ ",
        "1111CH",
        "110CH",
        "1016CH",
        "11CH12CH",
        "MTMThd",
        "RIFFRIFF",
        "MThMThd",
        "CHNCHN",
    };
    Bytes data;
    std::size_t k = 0;
    while (data.size() < 3 * static_cast<std::size_t>(kChunk)) {
        const std::string& piece = pieces[k % pieces.size()];
        // Long runs of the first byte too, across chunk ends.
        const std::size_t run = (k % 7 == 0) ? 40 + k % 300 : 0;
        data.insert(data.end(), run, static_cast<std::uint8_t>(piece[0]));
        data.insert(data.end(), piece.begin(), piece.end());
        const Bytes gap = filler(k % 23, static_cast<std::uint8_t>(k));
        data.insert(data.end(), gap.begin(), gap.end());
        ++k;
    }
    return data;
}

TEST(ScanSearchDifferential, RunsOfAFirstByteAndOverlappingNearMatches) {
    std::mt19937 random(11);
    const PatternTable patterns = defaultPatterns();
    const Bytes data = adversarialRuns();
    const auto size = static_cast<std::int64_t>(data.size());
    expectSameScanPasses(data, patterns.table, random, 9, "runs");
    expectSamePasses(
        data, patterns.table,
        passStarts(size, random, 9, {{0, 2000}, {kChunk - 300, kChunk + 300}, {size - 400, size}}),
        "runs, ascending starts");
    // A run of each first byte alone, long enough to span a chunk end, ending in the pattern.
    for (const std::string& pattern : kDefaultPatterns) {
        const std::size_t runLength = kChunk + 700;
        Bytes run = filler(runLength + pattern.size() + 50);
        std::fill_n(run.begin(), runLength, static_cast<std::uint8_t>(pattern[0]));
        plant(run, runLength, pattern);
        const auto runSize = static_cast<std::int64_t>(run.size());
        const std::string what = "a run of '" + pattern.substr(0, 1) + "' before " + pattern;
        // Starts up to 700 meet the pattern in their second chunk, later ones in their first.
        expectSameScanPasses(run, patterns.table, random, 97, what);
        expectSamePasses(run, patterns.table,
                         passStarts(runSize, random, 97, {{0, 40}, {690, 720}, {runSize - 100, runSize}}),
                         what + ", ascending starts");
    }
}

// Runs of one byte of every length around the point where the search holds a run as
// a whole rather than position by position, and runs longer than a chunk, ending in
// the rest of a pattern, in a near-match or in other bytes; with the default
// patterns and with patterns that repeat their first byte or consist of it alone.
TEST(ScanSearchDifferential, RunsOfEveryLength) {
    std::mt19937 random(47);
    std::vector<std::size_t> lengths;
    for (std::size_t length = 1; length <= 40; ++length) lengths.push_back(length);
    for (const std::size_t length : {47, 63, 64, 65, 100, 1000, 33000}) lengths.push_back(length);
    const std::vector<std::string> tails = {
        "IFF", "TM", "Thd", "HN", "reative Voice File", "CH", "0CH", "6CH", "Z ", "CRM", "Scream!", "ab",
        "aab", "",   "IF",  "x"};
    Bytes data;
    std::size_t k = 0;
    for (const std::size_t length : lengths) {
        for (const char first : std::string("RMC1!STa")) {
            data.insert(data.end(), length, static_cast<std::uint8_t>(first));
            const std::string& tail = tails[k++ % tails.size()];
            data.insert(data.end(), tail.begin(), tail.end());
            const Bytes gap = filler(1 + k % 5, static_cast<std::uint8_t>(k));
            data.insert(data.end(), gap.begin(), gap.end());
        }
    }
    std::vector<std::string> runPatterns = kDefaultPatterns;
    runPatterns[1] = "aaab";
    runPatterns[2] = "aaaa";
    runPatterns[6] = std::string(32, 'a');
    runPatterns[9] = "a";
    runPatterns[11] = "RRIF";
    runPatterns[12] = "11";
    for (const PatternTable& table : {defaultPatterns(), PatternTable(runPatterns)}) {
        expectSameScanPasses(data, table.table, random, 300, "runs of every length");
    }
}

// Every pattern with its first byte at every offset around the end of a chunk
// (its other bytes in the look-ahead), around the end of the file, and cut off by
// the end of the file; with the pattern's own slot alone and with all slots.
TEST(ScanSearchDifferential, EveryPatternAtEveryOffsetNearAChunkEndAndTheFileEnd) {
    const PatternTable all = defaultPatterns();
    for (std::size_t slot = 0; slot < kTableSlots; ++slot) {
        const std::string& pattern = kDefaultPatterns[slot];
        std::vector<std::string> alone(kTableSlots);
        alone[slot] = pattern;
        const PatternTable own(alone);
        const std::int64_t at = 40000;  // the pattern's first byte
        const auto length = static_cast<std::int64_t>(pattern.size());
        for (const std::int64_t size : {at + length + 3000, at + length, at + length - 1, at + 1}) {
            Bytes data = filler(static_cast<std::size_t>(size));
            plant(data, static_cast<std::size_t>(at), pattern);
            std::vector<std::int64_t> starts;
            // The find's byte is the chunk's last, or lies 1 to 40 bytes before or after the chunk end.
            for (std::int64_t before = -40; before <= 40; ++before) {
                if (at - kChunk + before >= 0) starts.push_back(at - kChunk + before);
            }
            // The pass's last chunk ends at the end of the file, with a look-ahead of 0 to 32 bytes.
            for (std::int64_t short_ = 0; short_ <= 33; ++short_) {
                const std::int64_t start = size - kChunk - short_;
                if (start >= 0) starts.push_back(start);
            }
            for (std::int64_t near = at - 5; near <= std::min(size, at + 2); ++near) starts.push_back(near);
            std::sort(starts.begin(), starts.end());
            starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
            const std::string what =
                pattern + " at " + std::to_string(at) + " in " + std::to_string(size) + " bytes";
            expectSamePasses(data, own.table, starts, what + ", its slot alone");
            expectSamePasses(data, all.table, starts, what + ", all slots");
        }
    }
}

TEST(ScanSearchDifferential, EveryCombinationOfTheFormatSwitches) {
    std::mt19937 random(13);
    const std::string alphabet = allPatternBytes();
    Bytes data = randomBytes(kChunk + 3000, random, alphabet);
    std::uniform_int_distribution<std::size_t> where(0, data.size() - 1);
    for (int k = 0; k < 64; ++k)
        plant(data, where(random), kDefaultPatterns[static_cast<std::size_t>(k) % kTableSlots]);
    const auto size = static_cast<std::int64_t>(data.size());
    const std::vector<std::int64_t> starts = passStarts(size, random, 150, {{size - 40, size}});
    for (unsigned switches = 0; switches < (1u << kSwitchSlots.size()); ++switches) {
        const PatternTable table = switchedOn(switches);
        const std::string what = "switch set " + std::to_string(switches);
        expectSameScanPasses(data, table.table, random, 150, what);
        expectSamePasses(data, table.table, starts, what + ", ascending starts");
    }
}

// Tables the program never builds, to hold the search to its rules in general:
// patterns of 1 to 32 bytes over a small alphabet, repeated first bytes (more than
// eight distinct ones too), a second byte equal to the first, bytes from 0x80 up,
// the same pattern in two slots, empty slots.
TEST(ScanSearchDifferential, RandomTablesOverASmallAlphabet) {
    std::mt19937 random(17);
    for (int round = 0; round < 40; ++round) {
        const std::string alphabet = round % 4 == 3   ? "abcdefghijklmnopqrs"
                                     : round % 4 == 1 ? "\x80\xC1\xFE\x7F"
                                                      : "abcd";
        std::uniform_int_distribution<std::size_t> letter(0, alphabet.size() - 1);
        std::uniform_int_distribution<int> length(1, round % 2 == 0 ? 32 : 4);
        std::uniform_int_distribution<int> coin(0, 3);
        std::vector<std::string> patterns(kTableSlots);
        for (std::string& pattern : patterns) {
            if (coin(random) == 0) continue;  // an inactive slot
            const int size = length(random);
            for (int k = 0; k < size; ++k) pattern += alphabet[letter(random)];
            if (size > 1 && coin(random) == 0) pattern[1] = pattern[0];
        }
        if (coin(random) == 0) patterns[9] = patterns[2];
        const PatternTable table(patterns);
        // One-byte patterns would find at every other byte; keep them rare in the data.
        Bytes data = randomBytes(kChunk + 2000 + 100 * static_cast<std::size_t>(round), random,
                                 alphabet + "xyzxyzxyzxyzxyz");
        std::uniform_int_distribution<std::size_t> where(0, data.size() - 1);
        for (int k = 0; k < 40; ++k)
            plant(data, where(random), patterns[static_cast<std::size_t>(k) % kTableSlots]);
        const auto size = static_cast<std::int64_t>(data.size());
        const std::string what = "random table " + std::to_string(round);
        expectSameScanPasses(data, table.table, random, 60, what);
        expectSamePasses(data, table.table,
                         passStarts(size, random, 60, {{kChunk - 40, kChunk + 40}, {size - 40, size}}),
                         what + ", ascending starts");
    }
}

TEST(ScanSearchDifferential, StartsThatJumpAheadAndAFreshSearcherForEachStart) {
    std::mt19937 random(19);
    const PatternTable patterns = defaultPatterns();
    Bytes data = randomBytes(5 * kChunk, random, allPatternBytes() + std::string(64, '.'));
    const auto size = static_cast<std::int64_t>(data.size());
    // Jumps of more than a chunk leave nothing to reuse.
    std::vector<std::int64_t> starts;
    for (std::int64_t at = 0; at < size; at += (starts.size() % 3 == 0) ? kChunk + 17 : 5)
        starts.push_back(at);
    expectSamePasses(data, patterns.table, starts, "jumps");
    ScratchDir dir;
    dir.write("data.bin", data);
    for (int k = 0; k < 40; ++k) {
        const std::int64_t start = std::uniform_int_distribution<std::int64_t>(0, size)(random);
        PassRunner fresh(dir / "data.bin", patterns.table, CandidateSweep::Fastest);
        PassRunner reference(dir / "data.bin", patterns.table, std::nullopt);
        EXPECT_EQ(fresh.pass(start), reference.pass(start)) << "fresh searcher from " << start;
    }
}

// The sweep's hits are a superset of the exact candidates, and the byte loop finds
// exactly those.
TEST(CandidateSweep, HitsCoverEveryCandidate) {
    std::mt19937 random(23);
    for (int round = 0; round < 30; ++round) {
        // Random bytes, the patterns' own bytes, and tables of many first bytes with
        // bytes from 0x80 up among them (as first bytes, second bytes or both).
        const std::string alphabet = round % 3 == 0   ? ""
                                     : round % 3 == 1 ? allPatternBytes()
                                                      : "abcdefghijklmnop\x80\x9A\xC3\xFF";
        std::vector<std::string> patterns = kDefaultPatterns;
        if (round % 3 == 2) {
            for (std::size_t k = 0; k < kTableSlots; ++k) {
                patterns[k] = std::string(1 + k % 3, alphabet[(k + static_cast<std::size_t>(round)) % 20]) +
                              alphabet[(3 * k + 1) % 20] + "y";
            }
            if (round % 2 == 0) patterns[5] = "p";  // one byte: every second byte counts
        }
        const PatternTable table(patterns);
        const Bytes data = randomBytes(5000 + static_cast<std::size_t>(round), random, alphabet);
        const std::size_t count =
            data.size() - 2 - static_cast<std::size_t>(round);  // bytes[count + 1] is read
        const CandidateFilter vector(patternsOf(table.table), CandidateSweep::Fastest);
        const CandidateFilter bytes(patternsOf(table.table), CandidateSweep::ByteLoop);
        std::vector<std::uint32_t> exact;
        for (std::size_t i = 0; i < count; ++i) {
            if (bytes.slotsStartingAt(data[i], data[i + 1], data[i + 2]).any())
                exact.push_back(static_cast<std::uint32_t>(i));
        }
        std::vector<std::uint32_t> byteHits;
        bytes.collect(data.data(), count, byteHits);
        EXPECT_EQ(byteHits, exact) << round;
        std::vector<std::uint32_t> vectorHits;
        vector.collect(data.data(), count, vectorHits);
        EXPECT_TRUE(std::is_sorted(vectorHits.begin(), vectorHits.end())) << round;
        EXPECT_TRUE(std::includes(vectorHits.begin(), vectorHits.end(), exact.begin(), exact.end())) << round;
        EXPECT_TRUE(std::all_of(vectorHits.begin(), vectorHits.end(), [&](std::uint32_t hit) {
            return hit < count;
        })) << round;
    }
}

// Whole scans with the recognizers, reference loop against the program's, the program
// also with workers searching ahead of it: the same console bytes, pass starts and
// copies, also when the file shrinks under the scan.
TEST(ScanSearchDifferential, WholeScansWithRecognizers) {
    std::mt19937 random(29);
    Bytes sounds;
    for (int k = 0; k < 40; ++k) {
        const Bytes gap = randomBytes(std::uniform_int_distribution<std::size_t>(0, 3000)(random), random,
                                      k % 2 == 0 ? "" : allPatternBytes());
        sounds.insert(sounds.end(), gap.begin(), gap.end());
        const Bytes sound = k % 3 == 0   ? makeWave(100 + 37 * static_cast<std::uint32_t>(k))
                            : k % 3 == 1 ? makeMidi({20, static_cast<std::uint32_t>(k)})
                                         : makeVoc(50 + static_cast<std::uint32_t>(k));
        sounds.insert(sounds.end(), sound.begin(), sound.end());
    }
    // Many blocks of the workers' reads, finds in some of them and none in others.
    Bytes manySounds;
    for (int k = 0; k < 24; ++k) {
        const Bytes gap = randomBytes(std::uniform_int_distribution<std::size_t>(0, 400000)(random), random);
        manySounds.insert(manySounds.end(), gap.begin(), gap.end());
        manySounds.insert(manySounds.end(), sounds.begin() + k * 1000, sounds.begin() + k * 1000 + 3000);
    }
    // Longer than the window: a copy that reaches past it, and passes that move it.
    const Bytes longSounds =
        concat({randomBytes(700000, random), filler(1), makeWave(2500000), filler(1), makeMidi({900000, 30}),
                randomBytes(1200000, random), filler(1), makeVoc(70000)});
    const auto truncateTo = [](std::int64_t size) {
        return [size](RunState& run) {
            auto copied = run.observer.copyFinished;
            run.observer.copyFinished = [size, copied](const std::string& name, std::int64_t start,
                                                       std::int64_t length, bool written) {
                copied(name, start, length, written);
                if (::truncate("scanned.bin", size) != 0) throw std::runtime_error("truncate failed");
            };
        };
    };
    const auto shrinkAtFirstPass = [](std::int64_t size) {
        return [size](RunState& run) {
            auto started = run.observer.passStarted;
            run.observer.passStarted = [size, started](std::int64_t position) {
                if (position == 0 && ::truncate("scanned.bin", size) != 0)
                    throw std::runtime_error("truncate failed");
                started(position);
            };
        };
    };
    const struct {
        const char* name;
        Bytes data;
        std::string answers;
        std::function<void(RunState&)> prepare;
        std::string message;  // a line the run must show
    } cases[] = {
        {"sounds, all written", sounds, "a\n", nullptr, "Пишем в файл: mus_"},
        {"sounds, all declined", sounds, std::string(200, 'n'), nullptr, "Найден"},
        {"sounds, stop asking", sounds, "n\ns\n", nullptr, "Найден"},
        {"runs", adversarialRuns(), "a\n", nullptr, ""},
        {"longer than the window", longSounds, "a\n", nullptr, "Размер: 2500044"},
        {"shrinks while the first pass reads", sounds, "a\n", shrinkAtFirstPass(1000), "\aОшибка чтения\n"},
        {"shrinks below the next pass after the first copy", sounds, "a\n", truncateTo(1000),
         "\aкритическая ошибка\n"},
        {"shrinks to the middle of a later chunk", sounds, "a\n",
         truncateTo(static_cast<std::int64_t>(sounds.size()) - 5000), "Пишем в файл: mus_0"},
        {"many blocks, all written", manySounds, "a\n", nullptr, "Пишем в файл: mus_"},
        {"many blocks, shrinks below the next pass", manySounds, "a\n", truncateTo(1000),
         "\aкритическая ошибка\n"},
        {"many blocks, shrinks to the middle of a later block", manySounds, "a\n",
         truncateTo(static_cast<std::int64_t>(manySounds.size()) - 700000), "Пишем в файл: mus_0"},
    };
    // The workers ahead of the scan, on any file, however many cores the machine has.
    const auto searchingAhead = [](const std::function<void(RunState&)>& prepare) {
        return [prepare](RunState& run) {
            if (prepare) prepare(run);
            run.sweepAheadWorkers = 3;
            run.sweepAheadFromSize = 0;
        };
    };
    for (const auto& c : cases) {
        ScratchDir referenceDir;
        const ScanTrace expected = scanInProcess({.data = c.data,
                                                  .answers = c.answers,
                                                  .prepare = c.prepare,
                                                  .workDir = referenceDir.path(),
                                                  .scanner = referenceScanFile});
        EXPECT_NE(expected.output.find(c.message), std::string::npos) << c.name;
        for (const bool ahead : {false, true}) {
            ScratchDir programDir;
            const ScanTrace actual = scanInProcess({.data = c.data,
                                                    .answers = c.answers,
                                                    .prepare = ahead ? searchingAhead(c.prepare) : c.prepare,
                                                    .workDir = programDir.path()});
            const std::string name = std::string(c.name) + (ahead ? ", searched ahead" : "");
            EXPECT_EQ(actual.output, expected.output) << name;
            EXPECT_EQ(actual.passStarts, expected.passStarts) << name;
            EXPECT_EQ(actual.copies.size(), expected.copies.size()) << name;
            EXPECT_EQ(programDir.list(), referenceDir.list()) << name;
            for (const std::string& file : referenceDir.list()) {
                EXPECT_EQ(programDir.read(file), referenceDir.read(file)) << name << ": " << file;
            }
        }
    }
}

}  // namespace
}  // namespace tunedrg::test
