// The workers that search ahead of the scan: the occurrences they hand over are those
// a plain look at every position finds, and where they cannot vouch for a range
// (the file's last block, a block dense with patterns, the end of the data) they say
// so and the scan searches itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "fixtures.hpp"
#include "platform/console.hpp"
#include "platform/files.hpp"
#include "run/signature_table.hpp"
#include "scan/chunk_search.hpp"
#include "scan/sweep_ahead.hpp"
#include "support/cli.hpp"

namespace tunedrg::test {
namespace {

constexpr auto kBlock = static_cast<std::int64_t>(SweepAhead::kBlockSize);

// The lowest slot whose whole pattern occurs at each position of [from, to).
std::vector<std::pair<std::int64_t, std::size_t>> plainOccurrences(const SearchPatterns& patterns,
                                                                   const Bytes& data, std::int64_t from,
                                                                   std::int64_t to) {
    std::vector<std::pair<std::int64_t, std::size_t>> found;
    for (std::int64_t at = from; at < to; ++at) {
        for (std::size_t slot = 0; slot < patterns.size(); ++slot) {
            if (patterns[slot].empty() || !patternAt(patterns[slot], data, static_cast<std::size_t>(at)))
                continue;
            found.emplace_back(at, slot);
            break;
        }
    }
    return found;
}

struct Fixture {
    // Random bytes over the letters of the patterns, with every pattern planted here
    // and there, and one block built of nothing but "MTM".
    Fixture() {
        std::mt19937 random(5);
        const std::string letters = "!SCRMTZ .K0123456HNhdIFe";
        data.resize(static_cast<std::size_t>(7 * kBlock + 5000));
        for (auto& byte : data) byte = static_cast<std::uint8_t>(letters[random() % letters.size()]);
        const char* planted[] = {"!Scream!", "SCRM", "M.K.", "6CHN", "12CH",
                                 "TZ ",      "MTM",  "RIFF", "MThd", "Creative Voice File"};
        for (int k = 0; k < 400; ++k) {
            const std::string_view pattern = planted[k % std::size(planted)];
            const auto at = static_cast<std::size_t>(random() % (data.size() - pattern.size()));
            std::copy(pattern.begin(), pattern.end(), data.begin() + static_cast<std::ptrdiff_t>(at));
        }
        for (std::int64_t at = denseBlock * kBlock; at < (denseBlock + 1) * kBlock; at += 3)
            std::copy_n("MTM", 3, data.begin() + at);
        dir.write("scanned.bin", data);
        file.open((dir / "scanned.bin").string());
    }
    static constexpr std::int64_t denseBlock = 3;
    Bytes data;
    ScratchDir dir;
    SourceFile file;
    // The default table's search, as the scan would hand it to the workers.
    const SearchPatterns patterns = patternsOf(defaultSignatureTable());
    const CandidateFilter filter{patterns};
    Console console{ConsoleEncoding::Utf8, -1, -1};
};

TEST(SweepAhead, HandsOverWhatAPlainLookFindsAndNothingItCannotVouchFor) {
    Fixture f;
    const SearchPatterns& patterns = f.patterns;
    SweepAhead ahead(f.file, f.patterns, f.filter, f.console, 3);
    const auto size = static_cast<std::int64_t>(f.data.size());
    const std::int64_t lastWholeBlock = (size - static_cast<std::int64_t>(SweepAhead::kTail)) / kBlock - 1;

    // Chunks in order, then a jump back (the workers start over) and ahead again.
    std::vector<std::int64_t> starts;
    for (std::int64_t at = 0; at < size; at += 0x8000) starts.push_back(at);
    for (std::int64_t at = 2 * kBlock - 70000; at < 5 * kBlock; at += 0x8000 - 7) starts.push_back(at);
    std::size_t vouched = 0;
    for (const std::int64_t from : starts) {
        const std::int64_t to = std::min(from + 0x8000, size);
        std::vector<Occurrence> handed;
        const bool known = ahead.occurrencesIn(from, to, size, 1, handed);
        const bool inDenseBlock =
            from / kBlock <= Fixture::denseBlock && (to - 1) / kBlock >= Fixture::denseBlock;
        const bool mayVouch = !inDenseBlock && (to - 1) / kBlock <= lastWholeBlock &&
                              to + static_cast<std::int64_t>(kMaxPatternLength) <= size;
        EXPECT_EQ(known, mayVouch) << from;
        if (!known) {
            EXPECT_TRUE(handed.empty()) << from;
            continue;
        }
        ++vouched;
        std::vector<std::pair<std::int64_t, std::size_t>> got;
        for (const Occurrence& o : handed) got.emplace_back(o.at, o.slot);
        EXPECT_EQ(got, plainOccurrences(patterns, f.data, from, to)) << from;
    }
    EXPECT_GT(vouched, starts.size() / 2);
}

TEST(SweepAhead, ASmallerPassOrOtherBytesAreNotVouchedForFromEarlierReads) {
    Fixture f;
    const SearchPatterns& patterns = f.patterns;
    SweepAhead ahead(f.file, f.patterns, f.filter, f.console, 2);
    std::vector<Occurrence> handed;
    const auto size = static_cast<std::int64_t>(f.data.size());
    ASSERT_TRUE(ahead.occurrencesIn(0, 0x8000, size, 1, handed));
    // A pass that ends just behind the range: its last positions are the scan's own.
    EXPECT_FALSE(ahead.occurrencesIn(0x8000, 0x10000, 0x10000 + 31, 1, handed));
    // Bytes of another generation (the window forgot its own): read afresh, vouched again.
    handed.clear();
    ASSERT_TRUE(ahead.occurrencesIn(0x8000, 0x10000, size, 2, handed));
    std::vector<std::pair<std::int64_t, std::size_t>> got;
    for (const Occurrence& o : handed) got.emplace_back(o.at, o.slot);
    EXPECT_EQ(got, plainOccurrences(patterns, f.data, 0x8000, 0x10000));
}

// Where the system gives the program no thread (a limit on processes), a large file is
// scanned as it is with threads: the same finds and reports, nothing left out.
TEST(SweepAhead, WithoutThreadsTheScanIsTheSame) {
    if (const auto why = whyAnotherUserCannotRun()) GTEST_SKIP() << *why;
    std::mt19937 random(11);
    Bytes data(9 << 20);
    for (auto& byte : data) byte = static_cast<std::uint8_t>(random());
    for (const std::size_t at : {1000001u, 4000003u, 8500007u}) {
        const Bytes wave = makeRiff(200, 208);
        std::copy(wave.begin(), wave.end(), data.begin() + static_cast<std::ptrdiff_t>(at));
    }
    ScratchDir dir;
    dir.write("big.dat", data);
    // The leak check of a sanitizer build needs a thread of its own at exit: off here.
    const std::vector<std::string> environment = {"LC_ALL=C.UTF-8", "ASAN_OPTIONS=detect_leaks=0"};
    const CliResult threaded = runCli({.arguments = {"big.dat"},
                                       .workDir = dir.path(),
                                       .environment = environment,
                                       .dropPrivileges = true});
    const CliResult alone = runCli({.arguments = {"big.dat"},
                                    .workDir = dir.path(),
                                    .environment = environment,
                                    .dropPrivileges = true,
                                    .processLimit = 1});
    EXPECT_EQ(threaded.exitCode, 0);
    EXPECT_EQ(alone.exitCode, 0) << alone.errors;
    EXPECT_EQ(alone.output, threaded.output);
    std::size_t finds = 0;
    for (std::size_t at = 0; (at = threaded.output.find("Найден Windows waveform", at)) != std::string::npos;
         ++at)
        ++finds;
    EXPECT_EQ(finds, 3u) << threaded.output;
}

}  // namespace
}  // namespace tunedrg::test
