// The memory of counted walks: every walk through it ends where the plain walk over
// the same bytes ends, and a walk that re-enters a known run takes few steps.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <random>
#include <vector>

#include "byte_builder.hpp"
#include "formats/core/counted_chain_memory.hpp"

namespace tunedrg::test {
namespace {

// Records behind a length byte (1 to 13 bytes on); FFh is no record.
constexpr std::uint8_t kNotARecord = 0xFF;

std::optional<std::int64_t> recordStep(FieldReader& reader, std::int64_t link) {
    const auto length = reader.u8(link);
    if (!length || *length == kNotARecord) return std::nullopt;
    return link + 1 + *length % 13;
}

// The plain walk: count steps from link, each read from the bytes.
CountedWalk plainWalk(const Bytes& bytes, std::int64_t link, std::int64_t count) {
    const auto size = static_cast<std::int64_t>(bytes.size());
    for (; count > 0; --count) {
        if (link >= size) return {CountedOutcome::BeyondEnd};
        if (bytes[static_cast<std::size_t>(link)] == kNotARecord) return {CountedOutcome::NotARecord};
        link += 1 + bytes[static_cast<std::size_t>(link)] % 13;
        if (link > size) return {CountedOutcome::BeyondEnd};
    }
    return {CountedOutcome::Reached, link};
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
    // also once the memory is full: each ends as the plain walk does.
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
            const CountedWalk walked = memory.walk(
                reader, 0, start, count, [&](std::int64_t link) { return recordStep(reader, link); });
            const CountedWalk plain = plainWalk(bytes, start, count);
            ASSERT_EQ(walked.outcome, plain.outcome) << start << " + " << count;
            if (plain.outcome == CountedOutcome::Reached) {
                ASSERT_EQ(walked.end, plain.end) << start << " + " << count;
            }
            reached += plain.outcome == CountedOutcome::Reached;
            broken += plain.outcome == CountedOutcome::NotARecord;
            beyond += plain.outcome == CountedOutcome::BeyondEnd;
        }
        EXPECT_GT(reached, 50);
        EXPECT_GT(broken, 5);
        EXPECT_GT(beyond, 5);
        EXPECT_LE(memory.remembered(), CountedChainMemory::kMaxLinks);
    }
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
        const CountedWalk walked = memory.walk(reader, 0, 8 * record, 100'000 - record,
                                               [&](std::int64_t link) { return recordStep(reader, link); });
        ASSERT_EQ(walked.outcome, CountedOutcome::Reached);
        ASSERT_EQ(walked.end, 800'000);
    }
    // One walk of the run, then at most 15 steps into a sample and 15 out of one.
    EXPECT_LE(memory.stepsTaken(), 100'000u + 10'000u * 30);
    // A walk one record longer runs past the end, from any record, and is told so.
    FieldReader reader(source, 8 * 20'000, source.size());
    memory.beginFind(reader.generation(), 8 * 20'000);
    const std::uint64_t before = memory.stepsTaken();
    EXPECT_EQ(
        memory
            .walk(reader, 0, 8 * 20'000, 80'001, [&](std::int64_t link) { return recordStep(reader, link); })
            .outcome,
        CountedOutcome::BeyondEnd);
    EXPECT_LE(memory.stepsTaken() - before, 16u);
}

}  // namespace
}  // namespace tunedrg::test
