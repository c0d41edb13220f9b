// The scan context's reads, served from the read-ahead window: every read answers
// as a read of the file itself would, wherever it lands (inside the window, behind
// or far ahead of it, across the end of the file), and the console shows what was
// written before the program waits for the disk.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "byte_builder.hpp"
#include "formats/core/field_reader.hpp"
#include "scan/scan_context.hpp"
#include "support/cli.hpp"
#include "support/descriptors.hpp"

namespace tunedrg::test {
namespace {

Bytes randomBytes(std::size_t size, std::mt19937& random) {
    Bytes bytes(size);
    std::uniform_int_distribution<int> any(0, 255);
    for (std::uint8_t& byte : bytes) byte = static_cast<std::uint8_t>(any(random));
    return bytes;
}

// A scan context over a file in a scratch directory, with the console in memory.
class ReadsFixture {
public:
    explicit ReadsFixture(const Bytes& data)
        : output_(memoryFile()), console_(ConsoleEncoding::Utf8, output_, output_), scan(console_) {
        dir_.write("data.bin", data);
        open("data.bin");
    }
    ~ReadsFixture() { ::close(output_); }

    void open(const std::string& name) {
        if (!scan.source.open((dir_ / name).string())) throw std::runtime_error("cannot open " + name);
    }
    const ScratchDir& dir() const { return dir_; }
    Console& console() { return console_; }
    std::string output() { return readAll(output_); }

private:
    ScratchDir dir_;
    int output_;
    Console console_;

public:
    ScanContext scan;
};

// What a read of count bytes at offset gives from the file itself.
Bytes expectedRead(const Bytes& data, std::int64_t offset, std::size_t count) {
    if (offset < 0 || offset >= static_cast<std::int64_t>(data.size())) return {};
    const auto from = static_cast<std::size_t>(offset);
    return Bytes(data.begin() + static_cast<std::ptrdiff_t>(from),
                 data.begin() + static_cast<std::ptrdiff_t>(std::min(data.size(), from + count)));
}

// Reads as the copy (through the window) and a recognizer (through a field reader)
// make them, and checks everything a read promises.
void expectReadLikeTheFile(ReadsFixture& f, const Bytes& data, std::int64_t offset, std::size_t count,
                           const std::string& what) {
    const Bytes expected = expectedRead(data, offset, count);
    const std::int64_t positionBefore = f.scan.position;
    Bytes got(count, 0xEE);
    const std::size_t arrived = f.scan.window().read(offset, got.data(), count);
    ASSERT_EQ(arrived, expected.size()) << what;
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), got.begin())) << what;

    // A field reader gives the field only when it lies wholly inside the file, and is
    // spent after one that does not.
    FieldReader reader(f.scan.window(), positionBefore, f.scan.fileSize);
    Bytes field(count, 0xEE);
    const bool inside = offset >= 0 && expected.size() == count;
    ASSERT_EQ(reader.read(offset, field), inside) << what;
    if (inside) {
        EXPECT_EQ(field, expected) << what;
    } else {
        EXPECT_EQ(reader.shortfall(), Shortfall::BeyondEnd) << what;
        EXPECT_FALSE(reader.u8(positionBefore)) << what;
    }
    EXPECT_EQ(f.scan.position, positionBefore) << what;  // reads never move the scan
}

// A stretch held as a walk holds it: the file's bytes there, or nothing where they do
// not all lie inside the file.
void expectHeldLikeTheFile(ReadsFixture& f, const Bytes& data, std::int64_t offset, std::size_t count,
                           const std::string& what) {
    const std::uint8_t* held = f.scan.window().hold(offset, count);
    const Bytes expected = expectedRead(data, offset, count);
    if (offset < 0 || expected.size() < count) {
        EXPECT_EQ(held, nullptr) << what;
    } else {
        ASSERT_NE(held, nullptr) << what;
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), held)) << what;
    }
}

TEST(ScanContextReads, EveryReadAnswersAsTheFileDoes) {
    std::mt19937 random(31);
    const Bytes data = randomBytes(3 * SourceWindow::kCapacity + 12345, random);
    const auto size = static_cast<std::int64_t>(data.size());
    ReadsFixture f(data);
    f.scan.position = 0;
    ASSERT_TRUE(f.scan.beginPass());
    ASSERT_EQ(f.scan.fileSize, size);
    std::uniform_int_distribution<int> kind(0, 11);
    std::uniform_int_distribution<std::int64_t> near(-6000, 6000);
    std::uniform_int_distribution<std::int64_t> far(-2 * static_cast<std::int64_t>(SourceWindow::kCapacity),
                                                    3 * static_cast<std::int64_t>(SourceWindow::kCapacity));
    std::uniform_int_distribution<std::size_t> small(1, 300);
    std::uniform_int_distribution<std::size_t> large(1, 200000);
    std::int64_t chunkStart = 0;
    for (int step = 0; step < 4000 && chunkStart < size; ++step) {
        const std::string what = "step " + std::to_string(step);
        switch (kind(random)) {
        case 0: {  // the scan loop's next chunk
            const auto count =
                static_cast<std::size_t>(std::min<std::int64_t>(kChunkSize + kLookAhead, size - chunkStart));
            f.scan.seekSource(chunkStart);
            ASSERT_TRUE(f.scan.loadChunk(count)) << what;
            EXPECT_TRUE(std::equal(data.begin() + chunkStart,
                                   data.begin() + chunkStart + static_cast<std::int64_t>(count),
                                   f.scan.window().at(chunkStart)))
                << what;
            // The next pass a few bytes on, or a jump past the window (a find far ahead).
            const auto furthest =
                static_cast<std::int64_t>(step % 10 == 0 ? 2 * SourceWindow::kCapacity : kChunkSize);
            chunkStart += std::uniform_int_distribution<std::int64_t>(1, furthest)(random);
            break;
        }
        case 1:
        case 2:
        case 3:
        case 4:  // a field near the scan
            expectReadLikeTheFile(f, data, chunkStart + near(random), small(random), what + " near");
            break;
        case 5:
        case 6:  // a field anywhere
            expectReadLikeTheFile(f, data, chunkStart + far(random), small(random), what + " far");
            break;
        case 7:  // a copy block or a long read
            expectReadLikeTheFile(f, data, chunkStart + near(random), large(random), what + " long");
            break;
        case 10: {  // a recognizer that asks the window to hold the stretch ahead of its find
            const std::int64_t find = std::min(size - 1, chunkStart + std::abs(near(random)));
            const std::int64_t count = std::min<std::int64_t>(size - find, 768 << 10);
            FieldReader reader(f.scan.window(), find, f.scan.fileSize);
            reader.holdAhead(find, count);
            const std::uint8_t* held = reader.held(find, count);
            ASSERT_NE(held, nullptr) << what << " hold";
            EXPECT_TRUE(std::equal(held, held + count, data.begin() + find)) << what << " hold";
            break;
        }
        case 11: {  // a walk that holds a stretch anywhere, often near the end of the file
            const std::size_t count = large(random) % ByteSource::kMostHeld + 1;
            const std::int64_t offset =
                step % 2 == 0 ? chunkStart + far(random) : size - static_cast<std::int64_t>(large(random));
            expectHeldLikeTheFile(f, data, offset, count, what + " stretch");
            break;
        }
        case 8:  // across the end of the file
            expectReadLikeTheFile(f, data, size - static_cast<std::int64_t>(small(random)), 2 * small(random),
                                  what + " across the end");
            break;
        default:  // behind the start of the file
            expectReadLikeTheFile(f, data, -static_cast<std::int64_t>(small(random)), small(random),
                                  what + " before the start");
            break;
        }
        if (::testing::Test::HasFailure()) return;
    }
}

TEST(ScanContextReads, StretchesHeldAnywhereHoldTheFilesBytes) {
    // Stretches asked of the window anywhere, most within 200,000 bytes of the end of
    // the file (where it reads the stretch so that it ends there), between loads of
    // the scan's chunks: each holds what the file holds, or nothing past the end.
    std::mt19937 random(47);
    const Bytes data = randomBytes(2 * SourceWindow::kCapacity + 777, random);
    const auto size = static_cast<std::int64_t>(data.size());
    ReadsFixture f(data);
    f.scan.position = 0;
    ASSERT_TRUE(f.scan.beginPass());
    std::uniform_int_distribution<std::int64_t> anywhere(-100, size);
    std::uniform_int_distribution<std::int64_t> nearTheEnd(0, 200000);
    std::uniform_int_distribution<std::size_t> count(1, ByteSource::kMostHeld);
    for (int step = 0; step < 2000; ++step) {
        if (step % 100 == 0) {
            f.scan.seekSource(std::min<std::int64_t>(size - 1, step * 1000));
            ASSERT_TRUE(f.scan.loadChunk(1));
        }
        const std::int64_t offset = step % 4 == 0 ? anywhere(random) : size - nearTheEnd(random);
        const std::size_t wanted = count(random);
        expectHeldLikeTheFile(f, data, offset, wanted, "step " + std::to_string(step));
        if (::testing::Test::HasFailure()) return;
    }
}

TEST(ScanContextReads, AChangedSizeOrAnotherFileIsReadAfresh) {
    std::mt19937 random(37);
    const Bytes first = randomBytes(100000, random);
    ReadsFixture f(first);
    f.scan.position = 0;
    ASSERT_TRUE(f.scan.beginPass());
    expectReadLikeTheFile(f, first, 50000, 100, "first file");

    // The file grows: the next pass reads the size anew and sees the new bytes.
    Bytes grown = first;
    const Bytes more = randomBytes(5000, random);
    grown.insert(grown.end(), more.begin(), more.end());
    f.dir().write("data.bin", grown);
    ASSERT_TRUE(f.scan.beginPass());
    EXPECT_EQ(f.scan.fileSize, 105000);
    expectReadLikeTheFile(f, grown, 99990, 100, "grown");

    // It shrinks below position: the pass does not begin and fileSize stays.
    f.scan.position = 90000;
    f.dir().write("data.bin", Bytes(first.begin(), first.begin() + 80000));
    EXPECT_FALSE(f.scan.beginPass());
    EXPECT_EQ(f.scan.fileSize, 105000);

    // Another file of the same size in the same context: its own bytes.
    const Bytes other = randomBytes(100000, random);
    f.dir().write("other.bin", other);
    f.open("other.bin");
    f.scan.position = 0;
    ASSERT_TRUE(f.scan.beginPass());
    expectReadLikeTheFile(f, other, 50000, 100, "other file");
}

TEST(ScanContextReads, ThePassAsksTheSizeAgainAfterAnyContactWithTheOutside) {
    // A pass that follows nothing but computation takes the size last read: another
    // process's change in that stretch is seen at the next pass after the program
    // reads, writes or shows anything. Each case cuts the file below the next pass
    // behind the program's back, then makes one contact.
    const struct {
        const char* name;
        void (*contact)(ReadsFixture& f);
    } cases[] = {
        {"the console shows text",
         [](ReadsFixture& f) {
             f.console().text("x");
             f.console().flush();
         }},
        {"a read outside the window",
         [](ReadsFixture& f) {
             std::uint8_t byte;
             f.scan.window().read(static_cast<std::int64_t>(3 * SourceWindow::kCapacity), &byte, 1);
         }},
        {"an answer is read", [](ReadsFixture& f) { f.console().readAnswer(); }},
    };
    std::mt19937 random(47);
    const Bytes data = randomBytes(4 * SourceWindow::kCapacity, random);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ReadsFixture f(data);
        f.scan.position = 0;
        ASSERT_TRUE(f.scan.beginPass());
        ASSERT_EQ(::truncate((f.dir() / "data.bin").c_str(), 1000), 0);

        f.scan.position = 2000;
        ASSERT_TRUE(f.scan.beginPass());  // only computation since the size was read
        EXPECT_EQ(f.scan.fileSize, static_cast<std::int64_t>(data.size()));
        c.contact(f);
        EXPECT_FALSE(f.scan.beginPass());  // shrunk below position
    }
}

TEST(ScanContextReads, AChunkCutShortByTheFileWritesTheReadError) {
    std::mt19937 random(41);
    const Bytes data = randomBytes(100000, random);
    ReadsFixture f(data);
    f.scan.position = 0;
    ASSERT_TRUE(f.scan.beginPass());
    ASSERT_EQ(::truncate((f.dir() / "data.bin").c_str(), 40000), 0);  // after the size was read
    f.scan.seekSource(0);
    EXPECT_TRUE(f.scan.loadChunk(kChunkSize + kLookAhead));
    f.scan.seekSource(static_cast<std::int64_t>(kChunkSize));
    EXPECT_FALSE(f.scan.loadChunk(kChunkSize + kLookAhead));
    EXPECT_EQ(f.scan.position, f.scan.fileSize);
    f.console().flush();
    EXPECT_EQ(f.output(), "\aОшибка чтения\n");
}

TEST(ScanContextReads, WhatWasWrittenShowsBeforeTheFileIsRead) {
    std::mt19937 random(43);
    const Bytes data = randomBytes(4 * SourceWindow::kCapacity, random);
    ReadsFixture f(data);
    f.scan.position = 0;
    ASSERT_TRUE(f.scan.beginPass());
    f.console().text("path  ");
    EXPECT_EQ(f.output(), "");  // held while nothing waits
    f.scan.seekSource(0);
    ASSERT_TRUE(f.scan.loadChunk(kChunkSize + kLookAhead));
    EXPECT_EQ(f.output(), "path  ");
    f.console().text("\b-");
    std::uint8_t field[4];
    // far from the window
    ASSERT_EQ(
        f.scan.window().read(3 * static_cast<std::int64_t>(SourceWindow::kCapacity), field, sizeof field),
        sizeof field);
    EXPECT_EQ(f.output(), "path  \b-");
}

}  // namespace
}  // namespace tunedrg::test
