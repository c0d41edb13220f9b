// The S3M record walks against a plain walk that reads one record after the other:
// the same largest end, the same short reads, the same position and read offset,
// whatever the records hold, wherever they end and however the finds follow each
// other; and on a file of nothing but finds the work grows with the file, not with
// the file times the record count.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "byte_builder.hpp"
#include "formats/core/byte_order.hpp"
#include "formats/trackers/s3m_record_walk.hpp"
#include "formats/trackers/scream_tracker.hpp"
#include "run/run_state.hpp"
#include "run/scan_loop.hpp"
#include "scan/scan_context.hpp"
#include "support/cli.hpp"

namespace tunedrg::test {
namespace {

constexpr std::int64_t kRecord = 80;

// A scan context over a file in a scratch directory, the console written to memory.
class WalkFixture {
public:
    explicit WalkFixture(const Bytes& data)
        : output_(::memfd_create("tunedrg-s3m", 0)),
          console_(ConsoleEncoding::Utf8, output_, output_),
          run(console_) {
        replace(data);
        if (!run.scan.source.open((dir_ / "data.bin").string())) throw std::runtime_error("cannot open");
        beginPass();
    }
    ~WalkFixture() { ::close(output_); }

    // Rewrites the file in place (the open descriptor sees the new bytes and size).
    void replace(const Bytes& data) {
        const int fd = ::open((dir_ / "data.bin").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0 || ::pwrite(fd, data.data(), data.size(), 0) != static_cast<ssize_t>(data.size())) {
            throw std::runtime_error("cannot write");
        }
        ::close(fd);
        bytes_ = data;
    }
    void beginPass() {
        run.scan.position = 0;
        ASSERT_TRUE(run.scan.beginPass());
    }
    ScanContext& scan() { return run.scan; }
    const Bytes& bytes() const { return bytes_; }

private:
    ScratchDir dir_;
    int output_;
    Console console_;
    Bytes bytes_;

public:
    RunState run;
};

std::int64_t plainEnd(const std::uint8_t* record) {
    return s3mSampleEnd(std::span<const std::uint8_t, kS3mRecordSize>(record, kS3mRecordSize));
}

struct Outcome {
    std::optional<std::int64_t> largestEnd;
    Shortfall shortfall;  // why a record was missing
    bool operator==(const Outcome&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Outcome& o) {
    return out << "{end " << (o.largestEnd ? std::to_string(*o.largestEnd) : "short") << ", shortfall "
               << static_cast<int>(o.shortfall) << "}";
}

FieldReader readerAt(ScanContext& scan) { return FieldReader(scan.window(), scan.position, scan.fileSize); }

// The first look as one field read per record.
Outcome plainFirstLook(ScanContext& scan, std::int64_t first, int count) {
    FieldReader reader = readerAt(scan);
    std::int64_t largestEnd = 0;
    std::array<std::uint8_t, kS3mRecordSize> record;
    for (int i = 0; i < count; ++i) {
        if (!reader.read(first + kRecord * i, record)) return {std::nullopt, reader.shortfall()};
        largestEnd = std::max(largestEnd, plainEnd(record.data()));
    }
    return {largestEnd, reader.shortfall()};
}

Outcome fastFirstLook(WalkFixture& fixture, std::int64_t first, int count) {
    FieldReader reader = readerAt(fixture.scan());
    const auto end = s3mLargestEndOfRecordRun(
        reader, fixture.run.formatMemories.of<S3mWalkMemory>(kS3mFormat), first, count);
    return {end, reader.shortfall()};
}

std::optional<std::int64_t> fastSecondLook(WalkFixture& fixture, std::int64_t start, std::uint16_t orders,
                                           int count) {
    FieldReader reader = readerAt(fixture.scan());
    return s3mLargestEndByPositionTable(reader, fixture.run.formatMemories.of<S3mWalkMemory>(kS3mFormat),
                                        start, orders, count);
}

S3mWalkCounters countersOf(WalkFixture& fixture) {
    return fixture.run.formatMemories.of<S3mWalkMemory>(kS3mFormat).counters;
}

// The recognizer on the find at position, and the scan loop's move behind it.
void recognizeAtPosition(WalkFixture& fixture) {
    FieldReader reader = readerAt(fixture.scan());
    actOnVerdict(fixture.run, recognizeS3m(reader, fixture.run.formatMemories.of<S3mWalkMemory>(kS3mFormat),
                                           FormatChoice{}));
}

// The second look as one read of the file per table and per record.
std::optional<std::int64_t> plainSecondLook(const ScanContext& scan, std::int64_t start, std::uint16_t orders,
                                            int count) {
    std::vector<std::uint8_t> table(2 * static_cast<std::size_t>(count));
    if (scan.source.readAt(start + 96 + orders, table.data(), table.size()) != table.size())
        return std::nullopt;
    std::int64_t largestEnd = 0;
    std::array<std::uint8_t, kS3mRecordSize> record;
    for (std::size_t i = 0; i < table.size(); i += 2) {
        if (scan.source.readAt(start + 16 * le16(&table[i]), record.data(), record.size()) != record.size()) {
            return std::nullopt;
        }
        largestEnd = std::max(largestEnd, plainEnd(record.data()));
    }
    return largestEnd;
}

// What the recognizer makes of a second look: no module (a short read, or a largest
// end beyond the file, where the fast walk may stop at the first such end it meets),
// or the module's end.
std::optional<std::int64_t> moduleEnd(std::optional<std::int64_t> end, std::int64_t start,
                                      const ScanContext& scan) {
    if (end && start + *end > scan.fileSize) return std::nullopt;
    return end;
}

void expectSameFirstLook(WalkFixture& fixture, std::int64_t first, int count) {
    ScanContext& scan = fixture.scan();
    const std::int64_t entry = scan.position;
    const Outcome fast = fastFirstLook(fixture, first, count);
    scan.position = entry;
    const Outcome plain = plainFirstLook(scan, first, count);
    scan.position = entry;
    EXPECT_EQ(fast, plain) << "first look at " << first << ", " << count << " records";
}

// Both looks at one find; the fast walks run first, so that a plain read cannot warm
// anything for them.
void expectSameLooks(WalkFixture& fixture, std::int64_t first, int count, std::int64_t start,
                     std::uint16_t orders) {
    expectSameFirstLook(fixture, first, count);  // leaves position where it was
    if (count < 1) return;
    ScanContext& scan = fixture.scan();
    const std::int64_t entry = scan.position;
    const auto fastListed = fastSecondLook(fixture, start, orders, count);
    EXPECT_EQ(scan.position, entry);
    EXPECT_EQ(moduleEnd(fastListed, start, scan),
              moduleEnd(plainSecondLook(scan, start, orders, count), start, scan))
        << "second look at start " << start << ", orders " << orders << ", " << count << " entries";
}

Bytes record(bool marked, std::uint16_t paragraph, std::uint16_t length, bool sixteenBit) {
    ByteBuilder b;
    b.at(0).bytes(Bytes(kRecord, 0x20));
    b.at(13).u8(0).le16(paragraph).le32(length);
    b.at(31).bytes(Bytes{static_cast<std::uint8_t>(sixteenBit ? 0x04 : 0x00)});
    if (marked) b.at(76).bytes("SCRS");
    return b.build();
}

// Records of a grid from first, each marked or not as chosen, behind filler.
Bytes gridFile(std::int64_t first, int count, std::int64_t tail, const std::function<bool(int)>& marked) {
    ByteBuilder b;
    b.at(0).bytes(filler(static_cast<std::size_t>(first)));
    for (int i = 0; i < count; ++i) {
        b.at(static_cast<std::size_t>(first + kRecord * i))
            .bytes(record(marked(i), static_cast<std::uint16_t>(i * 7 + 1),
                          static_cast<std::uint16_t>(1000 - i % 1000), i % 3 == 0));
    }
    Bytes bytes = b.build();
    if (tail < 0)
        bytes.resize(bytes.size() - static_cast<std::size_t>(-tail));
    else
        bytes.resize(bytes.size() + static_cast<std::size_t>(tail), 0x55);
    return bytes;
}

TEST(S3mRecordWalk, AdversarialGridsAnswerAsThePlainWalk) {
    struct Case {
        const char* name;
        int count;
        std::int64_t tail;  // bytes beyond the last record; negative: the last record is cut short
        std::function<bool(int)> marked;
    };
    const std::vector<Case> cases = {
        {"every record marked", 4000, 0, [](int) { return true; }},
        {"no record marked", 4000, 0, [](int) { return false; }},
        {"only the last marked", 4000, 3, [](int i) { return i == 3999; }},
        {"only the first marked", 4000, 3, [](int i) { return i == 0; }},
        {"last record one byte short", 4000, -1, [](int i) { return i % 97 == 0; }},
        {"a single record", 1, 0, [](int) { return true; }},
        {"a single record one byte short", 1, -1, [](int) { return true; }},
        {"the most records", 32767, 0, [](int i) { return i == 20000 || i == 32766; }},
        {"the most records, one byte short", 32767, -1, [](int i) { return i == 5; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::int64_t first = 777;
        WalkFixture fixture(gridFile(first, c.count, c.tail, c.marked));
        // The walk itself, then finds whose walks begin 4 and 80 bytes on (other grids,
        // the same grid one record on), and walks one record longer and shorter.
        for (const std::int64_t shift : {0, 4, 80, 160, 8, 0}) {
            for (const int delta : {0, -1, 1}) {
                const int count = std::clamp(c.count - static_cast<int>(shift / kRecord) + delta, -3, 32767);
                expectSameLooks(fixture, first + shift, count, first + shift - 200, 0);
            }
        }
        for (const int negative : {0, -1, -32768}) expectSameLooks(fixture, first, negative, 0, 0);
    }
}

// Random files of records and stray markers, with finds that follow each other as a
// scan makes them, 4 or 80 bytes apart, and position tables that point anywhere.
TEST(S3mRecordWalk, RandomRecordsAndTablesAnswerAsThePlainWalks) {
    std::mt19937 random(20240611);
    for (int file = 0; file < 40; ++file) {
        const auto size = std::uniform_int_distribution<std::size_t>(0, 400000)(random);
        Bytes bytes(size);
        std::uniform_int_distribution<int> anyByte(0, 255);
        for (std::uint8_t& byte : bytes) byte = static_cast<std::uint8_t>(anyByte(random));
        const int markerEvery = std::uniform_int_distribution<int>(1, 4000)(random);
        for (std::size_t at = 0; at + 4 <= size; at += static_cast<std::size_t>(markerEvery) * 4 + 76) {
            std::copy_n("SCRS", 4, bytes.begin() + static_cast<std::ptrdiff_t>(at));
        }
        WalkFixture fixture(bytes);
        std::int64_t find = std::uniform_int_distribution<std::int64_t>(0, 2000)(random);
        for (int i = 0; i < 60; ++i) {
            find += std::array<std::int64_t, 4>{4, 80, 4, 1204}[static_cast<std::size_t>(i % 4)];
            const int count = std::uniform_int_distribution<int>(-2, 6000)(random);
            const auto orders =
                static_cast<std::uint16_t>(std::uniform_int_distribution<int>(0, 65535)(random) % 400);
            const std::int64_t start = std::max<std::int64_t>(0, find - 44);
            expectSameLooks(fixture, find + 112, count, start, orders);
        }
    }
}

// Records of a grid from first whose ends are drawn at random (half of them unmarked,
// so 0), behind filler: the largest end of a walk lies in its head, its middle or
// its tail by turns, and a walk that skips or repeats a part is caught.
Bytes randomRecords(std::int64_t first, int count, std::uint32_t seed) {
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> word(0, 65535);
    ByteBuilder b;
    b.at(0).bytes(filler(static_cast<std::size_t>(first)));
    for (int i = 0; i < count; ++i) {
        b.at(static_cast<std::size_t>(first + kRecord * i))
            .bytes(record(word(random) % 2 == 0, static_cast<std::uint16_t>(word(random)),
                          static_cast<std::uint16_t>(word(random)), word(random) % 2 == 0));
    }
    return b.build();
}

// The walks are taken in blocks of 64 records and superblocks of 64 blocks, whose
// ends the walks cross in every way: inside one block, across one boundary or two,
// beside a superblock boundary, over whole superblocks, and up to and beyond the
// last record of a file whose last block and superblock are cut off by its end.
constexpr int kBlock = 64;
constexpr int kSuperblock = 64 * kBlock;

TEST(S3mRecordWalk, ShortWalksAtEveryAlignmentToTheBlocksAnswerAsThePlainWalk) {
    constexpr int kRecords = 2 * kSuperblock;
    for (const std::int64_t first : {std::int64_t{0}, std::int64_t{333}}) {
        SCOPED_TRACE(first);
        WalkFixture fixture(randomRecords(first, kRecords, 7 + static_cast<std::uint32_t>(first)));
        // 1..127 records from each place in a block: at most two partial blocks, or
        // two partial blocks and one whole; once in a superblock and once across
        // the end of one.
        for (const int base : {kBlock, kSuperblock - 2 * kBlock}) {
            for (int offset = 0; offset < kBlock; ++offset) {
                for (int count = 1; count < 2 * kBlock; ++count) {
                    expectSameFirstLook(fixture, first + kRecord * (base + offset), count);
                }
            }
        }
        // The other grids of the same bytes: records that begin inside these.
        for (const std::int64_t shift : {4, 40, 79}) {
            for (const int count : {1, 63, 64, 65, 127, kSuperblock + 65, 2 * kSuperblock + 1}) {
                expectSameFirstLook(fixture, first + shift + kRecord * (kBlock - 3), count);
            }
        }
    }
}

// Long walks from and to the places around block and superblock boundaries, in files
// whose only marked record (the only end above 0) lies in the walk's first partial
// block, its first partial superblock, a whole superblock, its last partial
// superblock or block, or just outside it.
TEST(S3mRecordWalk, LongWalksAcrossSuperblocksFindTheOneMarkedRecordWhereverItLies) {
    constexpr int kRecords = 3 * kSuperblock + 100;
    const std::vector<int> places = {0,
                                     1,
                                     kBlock - 1,
                                     kBlock,
                                     kBlock + 1,
                                     kSuperblock - kBlock - 1,
                                     kSuperblock - kBlock,
                                     kSuperblock - 1,
                                     kSuperblock,
                                     kSuperblock + 1,
                                     kSuperblock + kBlock};
    // Below 80: the records' places are their places on the grid of blocks, which
    // starts at the first record of a grid.
    const std::int64_t first = 13;
    for (const int peak : {0, 70, kSuperblock - 1, kSuperblock + 5, kSuperblock + 3000, 2 * kSuperblock - 1,
                           2 * kSuperblock + 1, 2 * kSuperblock + kBlock + 1, 3 * kSuperblock + 99}) {
        SCOPED_TRACE(peak);
        WalkFixture fixture(gridFile(first, kRecords, 0, [peak](int i) { return i == peak; }));
        for (const int from : places) {
            for (const int step : {0, kSuperblock, 2 * kSuperblock}) {
                for (const int to : places) {
                    if (to + step > from)
                        expectSameFirstLook(fixture, first + kRecord * from, to + step - from);
                }
            }
            // Short of the last record by one, up to it, and beyond the file's end.
            for (const int pastEnd : {-1, 0, 39, 99, 100}) {
                expectSameFirstLook(fixture, first + kRecord * from, kRecords - from + pastEnd);
            }
        }
    }
}

// A position table whose largest entry, the only one that points at a marked record,
// lies anywhere among the table's blocks and superblocks of 2-byte entries: a table
// maximum that misses it bounds the marker search short of the record and answers 0.
TEST(S3mRecordWalk, TheLargestPositionIsFoundWhereverItLiesInTheTable) {
    for (const std::uint16_t orders : {std::uint16_t{0}, std::uint16_t{1}, std::uint16_t{7}}) {
        for (const int count : {1, 63, 64, 65, 127, kSuperblock + 65, 3 * kSuperblock + 100}) {
            // The first and last entries, and the places around the boundaries of the
            // grid of 2-byte entries, which begins at the start of the file.
            const int firstPlace = (96 + orders) / 2;
            std::vector<int> peaks = {0, count - 1};
            for (const int place : {kBlock - 1, kBlock, 2 * kBlock - 1, kSuperblock - 1, kSuperblock,
                                    2 * kSuperblock - 1, 2 * kSuperblock, 3 * kSuperblock + 99}) {
                if (place >= firstPlace) peaks.push_back(place - firstPlace);
            }
            for (const int peak : peaks) {
                if (peak >= count) continue;
                SCOPED_TRACE(testing::Message()
                             << "orders " << orders << ", " << count << " entries, largest at " << peak);
                const std::size_t tableEnd = 96 + orders + 2 * static_cast<std::size_t>(count);
                const auto paragraph = static_cast<std::uint16_t>(tableEnd / 16 + 3);
                ByteBuilder b;
                b.at(0).bytes(filler(16 * std::size_t{paragraph}));
                for (int i = 0; i < count; ++i) {
                    b.at(96 + orders + 2 * static_cast<std::size_t>(i)).le16(i == peak ? paragraph : 1);
                }
                b.at(16 * std::size_t{paragraph}).bytes(record(true, 77, 500, false));
                WalkFixture fixture(b.build());
                ScanContext& scan = fixture.scan();
                const auto expected = plainSecondLook(scan, 0, orders, count);
                ASSERT_EQ(expected, std::optional<std::int64_t>{16 * 77 + 500});
                EXPECT_EQ(fastSecondLook(fixture, 0, orders, count), expected);
            }
        }
    }
}

// Position tables of small entries, so that every listed record lies in the file,
// among marked records planted on all sixteen grids, some of them ending at 0 and
// some beyond the file: finds that move on as a scan makes them (and now and then
// back, as in another pass) ask each grid's search for records in reach, listed or
// not, and stop at the first listed record that ends beyond the file.
TEST(S3mRecordWalk, ListedRecordsOnEveryGridAnswerAsThePlainWalk) {
    std::mt19937 random(20261222);
    for (int file = 0; file < 12; ++file) {
        constexpr std::size_t kSize = 200000;
        constexpr std::size_t kTables = 180000;  // small entries from here to the end
        std::uniform_int_distribution<int> anyByte(0, 255);
        Bytes bytes(kSize);
        for (std::uint8_t& byte : bytes) byte = static_cast<std::uint8_t>(anyByte(random));
        const int reach = std::uniform_int_distribution<int>(1, 800)(random);
        for (std::size_t at = kTables; at + 2 <= kSize; at += 2) {
            const auto position =
                static_cast<std::uint16_t>(std::uniform_int_distribution<int>(0, reach)(random));
            bytes[at] = static_cast<std::uint8_t>(position);
            bytes[at + 1] = static_cast<std::uint8_t>(position >> 8);
        }
        const int plantEvery = std::uniform_int_distribution<int>(40, 2000)(random);
        for (std::size_t at = 0; at + kRecord < kTables;
             at += std::uniform_int_distribution<std::size_t>(1, 2 * plantEvery)(random)) {
            const int kind = std::uniform_int_distribution<int>(0, 3)(random);
            const auto paragraph = static_cast<std::uint16_t>(
                kind == 0 ? 0 : std::uniform_int_distribution<int>(0, kind == 3 ? 14000 : 2000)(random));
            const auto length = static_cast<std::uint16_t>(kind == 0 ? 0 : anyByte(random));
            const Bytes planted = record(true, paragraph, length, kind == 2);
            std::copy(planted.begin(), planted.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
        }
        WalkFixture fixture(bytes);
        std::int64_t start = std::uniform_int_distribution<std::int64_t>(0, 100)(random);
        for (int i = 0; i < 300 && start < 150000; ++i) {
            const std::array<std::int64_t, 6> steps = {1, 4, 16, 80, 300, -2000};
            start = std::max<std::int64_t>(
                0, start + steps[std::uniform_int_distribution<std::size_t>(0, steps.size() - 1)(random)]);
            const int count = std::uniform_int_distribution<int>(1, 2000)(random);
            const std::int64_t table =
                std::uniform_int_distribution<std::int64_t>(kTables, kSize - 4000)(random);
            const auto orders = static_cast<std::uint16_t>(table - start - 96);
            SCOPED_TRACE(testing::Message() << "file " << file << ", start " << start);
            expectSameLooks(fixture, start + 96, count, start, orders);
        }
    }
}

// A table of the most entries, all listing one record that ends beyond the file,
// behind a record that ends inside it: the look stops at the first. (Asked twice: the
// first look at a table also finds its largest entry, a walk of its own.)
TEST(S3mRecordWalk, TheSecondLookStopsAtTheFirstListedRecordEndingBeyondTheFile) {
    constexpr int kCount = 32767;
    constexpr std::uint16_t kInside = 5000;  // paragraphs behind the table
    constexpr std::uint16_t kBeyond = 5001;
    ByteBuilder b;
    b.at(96).le16(kInside);
    for (int i = 1; i < kCount; ++i) b.at(96 + 2 * static_cast<std::size_t>(i)).le16(kBeyond);
    b.at(16 * std::size_t{kInside}).bytes(record(true, 10, 10, false));
    b.at(16 * std::size_t{kBeyond}).bytes(record(true, 60000, 10, false));
    WalkFixture fixture(b.build());
    ScanContext& scan = fixture.scan();
    ASSERT_EQ(moduleEnd(plainSecondLook(scan, 0, 0, kCount), 0, scan), std::nullopt);
    fastSecondLook(fixture, 0, 0, kCount);
    const S3mWalkCounters before = countersOf(fixture);
    const auto end = fastSecondLook(fixture, 0, 0, kCount);
    EXPECT_LT(countersOf(fixture).wordsEvaluated - before.wordsEvaluated, 1000u);  // not 32,767
    EXPECT_EQ(end, std::optional<std::int64_t>{16 * 60000 + 10});
}

TEST(S3mRecordWalk, AFileThatShrinksBetweenPassesIsNotAnsweredFromItsOldBytes) {
    const std::int64_t first = 100;
    WalkFixture fixture(gridFile(first, 3000, 0, [](int i) { return i == 2500; }));
    expectSameLooks(fixture, first, 3000, 0, 0);
    expectSameLooks(fixture, first, 2000, 0, 0);
    // Shorter now, and its marked record elsewhere: walks inside both sizes must see it.
    fixture.replace(gridFile(first, 2600, 0, [](int i) { return i == 1200; }));
    fixture.beginPass();
    expectSameLooks(fixture, first, 2600, 0, 0);
    expectSameLooks(fixture, first, 2000, 0, 0);
    expectSameLooks(fixture, first, 3000, 0, 0);
    // The same size again but other bytes: another file takes its place.
    fixture.replace(gridFile(first, 2600, 0, [](int) { return false; }));
    fixture.beginPass();
    expectSameLooks(fixture, first, 2000, 0, 0);
}

// A file of finds 16 bytes apart, each header naming count instruments: every find's
// records overlap those of the finds around it.
Bytes denseFinds(std::size_t size, std::uint16_t count) {
    ByteBuilder unit;
    unit.at(0).bytes("SCRM").le16(4).le16(count).le16(2).bytes(Bytes(6, 0x11));
    Bytes bytes;
    while (bytes.size() < size) bytes.insert(bytes.end(), unit.build().begin(), unit.build().end());
    bytes.resize(size);
    return bytes;
}

std::uint64_t recordsEvaluatedScanning(const Bytes& bytes) {
    WalkFixture fixture(bytes);
    ScanContext& scan = fixture.scan();
    const S3mWalkCounters before = countersOf(fixture);
    for (std::int64_t find = 48; find < scan.fileSize; find += 16) {
        scan.position = find;
        recognizeAtPosition(fixture);
        if (scan.position == scan.fileSize) break;
        EXPECT_EQ(scan.position, find + 4);
    }
    const S3mWalkCounters after = countersOf(fixture);
    return after.recordsEvaluated - before.recordsEvaluated + after.wordsEvaluated - before.wordsEvaluated;
}

// Every "SCRM" of a file of nothing but "SCRMSCRS" as the scan finds them: each
// header names about 20,000 instruments, and its position table lists records whose
// markers all stand 8 bytes off the find's grid, so every end is 0.
TEST(S3mRecordWalk, MarkersOffTheGridOfAFindCostItsSecondLookNothing) {
    Bytes bytes;
    while (bytes.size() < (std::size_t{3} << 20))
        bytes.insert(bytes.end(), {'S', 'C', 'R', 'M', 'S', 'C', 'R', 'S'});
    WalkFixture fixture(bytes);
    ScanContext& scan = fixture.scan();
    const S3mWalkCounters before = countersOf(fixture);
    std::uint64_t finds = 0;
    for (std::int64_t find = 48; find < scan.fileSize; find += 8, ++finds) {
        scan.position = find;
        recognizeAtPosition(fixture);
        if (scan.position == scan.fileSize) break;
        ASSERT_EQ(scan.position, find + 4);
    }
    const S3mWalkCounters after = countersOf(fixture);
    ASSERT_GT(finds, 100000u);
    // Walked entry by entry, the tables alone hold 20,000 × finds entries; their
    // largest entries take a few dozen each.
    EXPECT_LT(after.wordsEvaluated - before.wordsEvaluated, 64 * finds);
    EXPECT_LT(after.bytesSearched - before.bytesSearched, 4 * bytes.size());
}

TEST(S3mRecordWalk, WorkOnAFileOfFindsGrowsWithTheFileNotWithTheRecordCount) {
    constexpr std::uint16_t kCount = 4000;  // 320,000 bytes of records per find
    const std::uint64_t small = recordsEvaluatedScanning(denseFinds(std::size_t{1} << 20, kCount));
    const std::uint64_t large = recordsEvaluatedScanning(denseFinds(std::size_t{4} << 20, kCount));
    const std::uint64_t smallFinds = ((std::size_t{1} << 20) - 330000) / 16;
    const std::uint64_t largeFinds = ((std::size_t{4} << 20) - 330000) / 16;
    // A walk record by record judges 2 × 4,000 records and entries per find.
    EXPECT_LT(small, smallFinds * 2 * kCount / 10);
    EXPECT_LT(large, largeFinds * 2 * kCount / 10);
    EXPECT_LT(static_cast<double>(large) / static_cast<double>(largeFinds),
              1.2 * static_cast<double>(small) / static_cast<double>(smallFinds));
}

}  // namespace
}  // namespace tunedrg::test
