// The memory of counted walks: every walk through it ends where the plain walk over
// the same bytes ends, and a walk that re-enters a known run takes few steps.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <random>
#include <vector>

#include "byte_builder.hpp"
#include "formats/core/counted_chain_memory.hpp"

namespace tunedrg::test {
namespace {

using Kind = CountedStep::Kind;

// Records behind a length byte (1 to 13 bytes on); FFh is no record.
constexpr std::uint8_t kNotARecord = 0xFF;

CountedStep recordStep(FieldReader& reader, std::int64_t link) {
    const auto length = reader.u8(link);
    if (length && *length == kNotARecord) return {Kind::Broken};
    return countedStepOf(reader, length ? std::optional(link + 1 + *length % 13) : std::nullopt);
}

// How a plain walk ends: its end (for Next), or why it broke.
struct PlainWalk {
    enum class Ending { Reached, NotARecord, BeyondEnd } ending;
    std::int64_t end = 0;
};

// The plain walk: count steps from link, each read from the bytes.
PlainWalk plainWalk(const Bytes& bytes, std::int64_t link, std::int64_t count) {
    const auto size = static_cast<std::int64_t>(bytes.size());
    for (; count > 0; --count) {
        if (link >= size) return {PlainWalk::Ending::BeyondEnd};
        if (bytes[static_cast<std::size_t>(link)] == kNotARecord) return {PlainWalk::Ending::NotARecord};
        link += 1 + bytes[static_cast<std::size_t>(link)] % 13;
        if (link > size) return {PlainWalk::Ending::BeyondEnd};
    }
    return {PlainWalk::Ending::Reached, link};
}

Bytes randomRecords(std::mt19937& random, std::size_t size, unsigned breakEvery) {
    Bytes bytes(size);
    for (std::uint8_t& byte : bytes) {
        byte = static_cast<std::uint8_t>(random() % 0xFF);
        if (random() % breakEvery == 0) byte = kNotARecord;
    }
    return bytes;
}

TEST(CountedChainMemory, WalksThroughTheMemoryEndAsThePlainWalk) {
    // Walks from sorted starts of 1 to 200,000 steps, some running into no record or
    // past the end, with one memory across two files (the second of another size),
    // also once the memory is full: each ends as the plain walk does, a record that is
    // none and one beyond the end of the file alike broken.
    std::mt19937 random(27);
    CountedChainMemory memory;
    for (const std::size_t size : {std::size_t{3} << 20, std::size_t{1} << 20}) {
        const Bytes bytes = randomRecords(random, size, 400'000);
        MemoryByteSource source(bytes);
        std::vector<std::int64_t> starts;
        for (int i = 0; i < 400; ++i) starts.push_back(static_cast<std::int64_t>(random() % size));
        std::sort(starts.begin(), starts.end());
        int reached = 0, broken = 0, beyond = 0;
        for (const std::int64_t start : starts) {
            const std::int64_t count = random() % 4 == 0 ? 1 + random() % 40 : 1 + random() % 200'000;
            FieldReader reader(source, start, source.size());
            memory.beginFind(reader.generation(), start);
            const CountedStep walked =
                memory.walk(0, start, count, [&](std::int64_t link) { return recordStep(reader, link); });
            const PlainWalk plain = plainWalk(bytes, start, count);
            ASSERT_EQ(walked.kind, plain.ending == PlainWalk::Ending::Reached ? Kind::Next : Kind::Broken)
                << start << " + " << count;
            if (plain.ending == PlainWalk::Ending::Reached) {
                ASSERT_EQ(walked.next, plain.end) << start << " + " << count;
            }
            reached += plain.ending == PlainWalk::Ending::Reached;
            broken += plain.ending == PlainWalk::Ending::NotARecord;
            beyond += plain.ending == PlainWalk::Ending::BeyondEnd;
        }
        EXPECT_GT(reached, 50);
        EXPECT_GT(broken, 5);
        EXPECT_GT(beyond, 5);
        EXPECT_LE(memory.remembered(), CountedChainMemory::kMaxLinks);
    }
}

TEST(CountedChainMemory, KindsOfEverySpacingEndAsPlainWalks) {
    // Random chains: links whose step is 4 to 19 bytes, some broken; walks of random
    // counts from random links, in the order a scan meets them, each walked as two
    // kinds through one memory (one sampled every 16th link, one every link): each
    // ends where a plain walk of the same count ends.
    std::uint32_t state = 99;
    const auto next = [&] { return state = state * 1664525u + 1013904223u, state >> 8; };
    std::vector<std::int64_t> stepOf(200000);
    for (std::int64_t& step : stepOf) step = next() % 1000 == 0 ? 0 : 4 + next() % 16;
    const auto plainStep = [&](std::int64_t at) -> CountedStep {
        if (at >= static_cast<std::int64_t>(stepOf.size()) || stepOf[static_cast<std::size_t>(at)] == 0)
            return {Kind::Broken};
        return {Kind::Next, at + stepOf[static_cast<std::size_t>(at)]};
    };
    CountedChainMemory memory;
    int ended = 0;
    int broken = 0;
    for (std::int64_t first = 0; first < 190000; first += 1 + static_cast<std::int64_t>(next() % 400)) {
        const auto count = static_cast<std::int64_t>(next() % 3000);
        CountedStep plain{Kind::Next, first};
        for (std::int64_t i = 0; i < count && plain.reached(); ++i) plain = plainStep(plain.next);
        memory.beginFind(1, first);
        for (const auto& [kind, every] :
             {std::pair<int, std::int64_t>{0, CountedChainMemory::kSampleEvery}, {1, 1}}) {
            const CountedStep walked = memory.walk(kind, first, count, plainStep, every);
            ASSERT_EQ(walked.kind, plain.kind) << first << " + " << count << ", kind " << kind;
            if (plain.reached()) {
                ASSERT_EQ(walked.next, plain.next) << first << " + " << count << ", kind " << kind;
            }
        }
        ++(plain.reached() ? ended : broken);
    }
    EXPECT_GT(ended, 50);
    EXPECT_GT(broken, 50);
}

TEST(CountedChainMemory, HeadersNestedInOneRunWalkItOnce) {
    // One run of 100,000 records of 8 bytes, a walk from each of its first 10,000
    // records to the run's end: the first walks the run, the others jump.
    ByteBuilder b;
    for (int i = 0; i < 100'000; ++i) b.u8(7).fill(7, 0);
    const Bytes bytes = b.build();
    MemoryByteSource source(bytes);
    CountedChainMemory memory;
    for (std::int64_t record = 0; record < 10'000; ++record) {
        FieldReader reader(source, 8 * record, source.size());
        memory.beginFind(reader.generation(), 8 * record);
        const CountedStep walked = memory.walk(0, 8 * record, 100'000 - record,
                                               [&](std::int64_t link) { return recordStep(reader, link); });
        ASSERT_EQ(walked.kind, Kind::Next);
        ASSERT_EQ(walked.next, 800'000);
    }
    // One walk of the run, then at most 15 steps into a sample and 15 out of one.
    EXPECT_LE(memory.stepsTaken(), 100'000u + 10'000u * 30);
    // A walk one record longer runs past the end, from any record, and is told so.
    FieldReader reader(source, 8 * 20'000, source.size());
    memory.beginFind(reader.generation(), 8 * 20'000);
    const std::uint64_t before = memory.stepsTaken();
    EXPECT_EQ(
        memory.walk(0, 8 * 20'000, 80'001, [&](std::int64_t link) { return recordStep(reader, link); }).kind,
        Kind::Broken);
    EXPECT_LE(memory.stepsTaken() - before, 16u);
}

TEST(CountedChainMemory, ABrokenStepIsRememberedAnInputErrorIsNot) {
    // Links one apart; the step from 100 is broken, the one from 50 fails as an input
    // error the first time it is read (a read that came up short) and holds after.
    std::map<std::int64_t, int> readsAt;
    const auto step = [&](std::int64_t at) -> CountedStep {
        const int reads = ++readsAt[at];
        if (at == 100) return {Kind::Broken};
        if (at == 50 && reads == 1) return {Kind::InputError};
        return {Kind::Next, at + 1};
    };
    CountedChainMemory memory;
    memory.beginFind(1, 0);
    EXPECT_EQ(memory.walk(0, 0, 80, step).kind, Kind::InputError);
    // The next walk steps again where the input error was, and learns the rest.
    memory.beginFind(1, 3);
    const CountedStep reached = memory.walk(0, 3, 77, step);
    ASSERT_EQ(reached.kind, Kind::Next);
    EXPECT_EQ(reached.next, 80);
    EXPECT_EQ(readsAt[50], 2);
    EXPECT_EQ(memory.walk(0, 3, 200, step).kind, Kind::Broken);
    EXPECT_EQ(readsAt[100], 1);
    // Later walks that need the broken step, and meet a sample on their way, are told
    // so without taking it.
    for (const std::int64_t first : {5, 20, 64, 80}) {
        memory.beginFind(1, first);
        EXPECT_EQ(memory.walk(0, first, 150, step).kind, Kind::Broken) << first;
        EXPECT_EQ(readsAt[100], 1) << first;
    }
    // One that stops short of it reaches its link.
    const CountedStep shortOfIt = memory.walk(0, 99, 1, step);
    ASSERT_EQ(shortOfIt.kind, Kind::Next);
    EXPECT_EQ(shortOfIt.next, 100);
}

// Outer records whose step walks the inner records behind them through the same
// memory, as an instrument steps over its samples: a count byte (its value modulo
// 40), then that many records of recordStep, each sampled (as every Velvet Studio
// instrument is): the inner walks fill the memory, and its furthest samples give way.
TEST(CountedChainMemory, StepsThatWalkAnotherKindThroughTheMemoryEndAsPlainWalks) {
    std::mt19937 random(5);
    const Bytes bytes = randomRecords(random, std::size_t{2} << 20, 300'000);
    MemoryByteSource source(bytes);
    const auto size = static_cast<std::int64_t>(bytes.size());
    const auto plainOuter = [&](std::int64_t link, std::int64_t count) -> PlainWalk {
        for (; count > 0; --count) {
            if (link >= size) return {PlainWalk::Ending::BeyondEnd};
            const PlainWalk inner = plainWalk(bytes, link + 1, bytes[static_cast<std::size_t>(link)] % 40);
            if (inner.ending != PlainWalk::Ending::Reached) return inner;
            link = inner.end;
        }
        return {PlainWalk::Ending::Reached, link};
    };
    CountedChainMemory memory;
    std::vector<std::int64_t> starts;
    for (int i = 0; i < 300; ++i) starts.push_back(static_cast<std::int64_t>(random() % bytes.size()));
    std::sort(starts.begin(), starts.end());
    int reached = 0;
    for (const std::int64_t start : starts) {
        const std::int64_t count = 1 + random() % 4'000;
        FieldReader reader(source, start, source.size());
        memory.beginFind(reader.generation(), start);
        const CountedStep walked = memory.walk(1, start, count, [&](std::int64_t link) -> CountedStep {
            const auto inner = reader.u8(link);
            if (!inner) return countedStepOf(reader, std::nullopt);
            return memory.walk(
                2, link + 1, *inner % 40, [&](std::int64_t at) { return recordStep(reader, at); }, 1);
        });
        const PlainWalk plain = plainOuter(start, count);
        ASSERT_EQ(walked.kind, plain.ending == PlainWalk::Ending::Reached ? Kind::Next : Kind::Broken)
            << start << " + " << count;
        if (plain.ending == PlainWalk::Ending::Reached) {
            ASSERT_EQ(walked.next, plain.end) << start << " + " << count;
            ++reached;
        }
    }
    EXPECT_GT(reached, 30);
    EXPECT_LE(memory.remembered(), CountedChainMemory::kMaxLinks);
}

}  // namespace
}  // namespace tunedrg::test
