// Scale: a file beyond 4 GiB, a mask that matches 10,000 files, long and non-ASCII
// names, and inputs made of nothing but pattern bytes, whose cost must grow only in
// proportion to their size.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "fixtures.hpp"
#include "run/run_state.hpp"
#include "support/cli.hpp"
#include "support/in_process.hpp"
#include "support/scanned_file_guard.hpp"
#include "support/transcript.hpp"

namespace tunedrg::test {
namespace {

namespace fs = std::filesystem;

constexpr std::int64_t kChunk = 32768;
constexpr std::int64_t kGiB = std::int64_t{1} << 30;

// Spinner steps of a pass from `from` that finds a pattern whose first byte is at `find`.
int chunksUntil(std::int64_t from, std::int64_t find) { return static_cast<int>((find - from) / kChunk + 1); }
// Spinner steps of a pass from `from` that runs to the end of the file.
int chunksToEnd(std::int64_t from, std::int64_t size) {
    return static_cast<int>((size - from + kChunk - 1) / kChunk);
}

struct Placed {
    std::int64_t at;
    Bytes bytes;
};

// A sparse file of `size` bytes: holes (zeros, which hold no pattern) around the parts.
void writeSparse(const fs::path& path, std::int64_t size, const std::vector<Placed>& parts) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, size), 0);
    for (const Placed& part : parts) {
        ASSERT_EQ(::pwrite(fd, part.bytes.data(), part.bytes.size(), part.at),
                  static_cast<ssize_t>(part.bytes.size()));
    }
    ::close(fd);
}

struct SparseFind {
    std::int64_t at;
    const Bytes& bytes;
    std::int64_t size;            // as reported
    std::string_view header;      // of the report
    char answer;                  // to the offer
    std::string_view fileName;    // of the copy, when written
    int advance;                  // of the recognizer, from the pattern
    std::int64_t patternAt = 0;   // within the find
    std::string_view title = "";  // the title line of a module, "" for none
};

TEST(LargeFile, FindsBeyondFourGibibytesHaveExactOffsetsSizesAndCopies) {
    const std::int64_t fileSize = 5 * kGiB;
    const std::int64_t fourGiB = 4 * kGiB;
    const Bytes hugeWave = makeRiff(0xFFFFFFF8, 8);  // claims 2^32 bytes
    const Bytes wave = makeWave(64);
    const Bytes laterWave = makeWave(1000);
    const Bytes module = makeMod();
    const Bytes midi = makeMidi({20});
    const auto sizeOf = [](const Bytes& bytes) { return static_cast<std::int64_t>(bytes.size()); };
    const SparseFind finds[] = {
        // A wave of exactly 2^32 bytes: reported, not copied.
        {kGiB / 2, hugeWave, fourGiB, kWaveHeader, 'n', "", 4},
        // Starts below 2^32 and ends above it.
        {fourGiB - 20, wave, sizeOf(wave), kWaveHeader, 'y', "mus_0.wav", 4},
        {fourGiB + 12345, laterWave, sizeOf(laterWave), kWaveHeader, 'y', "mus_1.wav", 4},
        // A module, found by its tag 1080 bytes in.
        {fourGiB + (1 << 20) + 3, module, sizeOf(module), kStandardModHeader, 'y', "mus_2.mod", 4, 1080,
         "tunedrg module"},
        // Ends exactly at the end of the file.
        {fileSize - sizeOf(midi), midi, sizeOf(midi), kMidiHeader, 'y', "mus_3.mid", 4},
    };
    ScratchDir dir;
    std::vector<Placed> parts;
    for (const SparseFind& find : finds) parts.push_back({find.at, find.bytes});
    writeSparse(dir / "DISK.IMG", fileSize, parts);
    const ScannedFileGuard guard({dir / "DISK.IMG"});

    std::string answers;
    for (const SparseFind& find : finds) answers += {find.answer, '\n'};
    const CliResult result =
        runCli({.arguments = {"DISK.IMG"}, .input = answers, .workDir = dir.path(), .timeoutSeconds = 900});

    Transcript expected;
    expected.file("DISK.IMG");
    std::int64_t pass = 0;
    for (const SparseFind& find : finds) {
        expected.spin(chunksUntil(pass, find.at + find.patternAt)).erase().header(find.header);
        if (!find.title.empty()) expected.paddedTitle(find.title, 20);
        expected.sizeAndOffset(find.size, find.at).ask();
        if (!find.fileName.empty()) expected.writing(find.fileName);
        pass = find.at + find.patternAt + find.advance;
    }
    expected.spin(chunksToEnd(pass, fileSize)).endFile();
    ASSERT_FALSE(result.timedOut);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_TRUE(result.output == expected.str()) << "the report lines differ";
    // The hexadecimal forms take a ninth digit from 2^32 on.
    EXPECT_NE(result.output.find("Размер: 4294967296 (100000000h)"), std::string::npos);
    EXPECT_NE(result.output.find("Смещение от начала файла: 4294967276 (FFFFFFECh)"), std::string::npos);
    EXPECT_NE(result.output.find("Смещение от начала файла: 4294979641 (100003039h)"), std::string::npos);
    EXPECT_NE(result.output.find("Смещение от начала файла: 4296015875 (100100003h)"), std::string::npos);
    EXPECT_NE(result.output.find("Смещение от начала файла: 5368709078 (13FFFFFD6h)"), std::string::npos);
    for (const SparseFind& find : finds) {
        if (!find.fileName.empty()) {
            EXPECT_EQ(dir.read(std::string(find.fileName)), find.bytes) << find.fileName;
        }
    }
    EXPECT_EQ(guard.changes(), "");
}

TEST(ManyFiles, AMaskMatchingTenThousandFilesScansEachOnce) {
    ScratchDir dir;
    const int count = 10000;
    std::set<std::string> expectedLines;
    for (int i = 0; i < count; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "F%05d.DAT", i);
        dir.write(name, filler(3, static_cast<std::uint8_t>(i)));
        expectedLines.insert(std::string(name) + "  \b-\b ");
    }
    dir.write("OTHER.BIN", filler(3));  // not matched
    const ScannedFileGuard guard = ScannedFileGuard::allFilesIn(dir.path());

    const CliResult result = runCli({.arguments = {"*.dat"}, .workDir = dir.path(), .timeoutSeconds = 300});

    ASSERT_EQ(result.output.substr(0, kBannerLine.size()), kBannerLine);
    std::istringstream lines(result.output.substr(kBannerLine.size()));
    std::multiset<std::string> seen;
    for (std::string line; std::getline(lines, line);) seen.insert(line);
    EXPECT_EQ(seen.size(), expectedLines.size());
    EXPECT_TRUE(std::equal(seen.begin(), seen.end(), expectedLines.begin(), expectedLines.end()))
        << "every matching file once, no other";
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(guard.changes(), "");
}

TEST(Names, LongAndNonAsciiNamesAreWrittenAsTheirBytes) {
    const struct {
        const char* name;
        std::string directory;  // created inside the scratch directory, "" for none
        std::string fileName;
    } cases[] = {
        {"a name of 255 bytes", "", std::string(251, 'N') + ".DAT"},
        {"UTF-8", "", "музыка.dat"},
        {"CP866 bytes", "", "\x8C\x93\x87\x9B\x8A\x80.DAT"},
        {"bytes that are no UTF-8", "", "\xC0\xFF\x80.DAT"},
        {"a non-ASCII directory part", "папка\xFF", "GAME.DAT"},
        {"a long directory part", std::string(200, 'D') + "/" + std::string(200, 'E'),
         std::string(250, 'F') + ".DAT"},
    };
    for (const auto& c : cases) {
        ScratchDir dir;
        const fs::path home = c.directory.empty() ? dir.path() : dir / c.directory;
        fs::create_directories(home);
        const fs::path file = home / c.fileName;
        {
            std::ofstream out(file, std::ios::binary);
            const Bytes wave = makeRiff(100, 108);
            out.write(reinterpret_cast<const char*>(wave.data()), static_cast<std::streamsize>(wave.size()));
        }
        const ScannedFileGuard guard({file});
        const std::string prefix = c.directory.empty() ? "" : c.directory + "/";

        const CliResult result =
            runCli({.arguments = {prefix + "*.dat"}, .input = "y\n", .workDir = dir.path()});

        Transcript expected;
        expected.file(prefix + c.fileName).spin().soundFind(kWaveHeader, 108, 0).writing("mus_0.wav");
        expected.spin().endFile();
        EXPECT_EQ(result.output, expected.str()) << c.name;
        EXPECT_EQ(dir.read("mus_0.wav"), makeRiff(100, 108)) << c.name;
        EXPECT_EQ(guard.changes(), "") << c.name;
    }
}

// What this process has read so far, from the kernel's accounting: bytes through
// read-type calls, and the number of such calls.
struct ReadCounts {
    std::int64_t bytes = 0;
    std::int64_t calls = 0;
};

ReadCounts readCountsNow() {
    std::ifstream io("/proc/self/io");
    ReadCounts counts;
    for (std::string key; io >> key;) {
        std::int64_t value = 0;
        io >> value;
        if (key == "rchar:") counts.bytes = value;
        if (key == "syscr:") counts.calls = value;
    }
    return counts;
}

// The work a scan of one input did, counted in units that do not depend on timing.
struct ScanWork {
    std::int64_t passes;
    std::int64_t chunkReads;  // one spinner step per chunk read
    std::int64_t readsAsked;  // chunks and fields, until the last pass began
    std::int64_t bytesRead;   // by the process, from the kernel's accounting
    std::int64_t readCalls;
};

ScanWork measureScan(const Bytes& data) {
    std::int64_t readsAsked = 0;
    const ReadCounts before = readCountsNow();
    const ScanTrace trace = scanInProcess({.data = data, .answers = "", .prepare = [&](RunState& run) {
                                               auto record = run.observer.passStarted;
                                               run.observer.passStarted = [&, record](std::int64_t position) {
                                                   record(position);
                                                   readsAsked =
                                                       static_cast<std::int64_t>(run.scan.readsAsked());
                                               };
                                           }});
    const ReadCounts after = readCountsNow();
    std::int64_t spins = 0;
    for (std::size_t at = 0; (at = trace.output.find('\b', at)) != std::string::npos; ++at) {
        if (at + 1 < trace.output.size() &&
            std::string_view("-\\|/").find(trace.output[at + 1]) != std::string::npos) {
            ++spins;
        }
    }
    return {static_cast<std::int64_t>(trace.passStarts.size()), spins, readsAsked, after.bytes - before.bytes,
            after.calls - before.calls};
}

Bytes repeated(const Bytes& unit, std::size_t size) {
    Bytes all;
    while (all.size() < size) all.insert(all.end(), unit.begin(), unit.end());
    all.resize(size);
    return all;
}

Bytes text(std::string_view bytes) { return Bytes(bytes.begin(), bytes.end()); }

// Track chunks of 8 data bytes, each holding a MIDI header whose first chunk is the
// next track chunk: every header's walk runs over all the chunks behind it.
Bytes nestedMidi(std::size_t size) {
    ByteBuilder unit;
    unit.bytes("MTrk").be32(8).bytes("MThd").be32(0);
    return repeated(unit.build(), size / 16 * 16);
}

// Voice blocks of 26 bytes, each holding a voice header whose data offset points to
// the next block; a terminator ends the chain.
Bytes nestedVoice(std::size_t size) {
    ByteBuilder unit;
    unit.u8(1).le24(26).bytes("Creative Voice File").u8(0x1A).le16(26).le16(0x010A).le16(0x1129);
    Bytes all = repeated(unit.build(), (size - 1) / 30 * 30);
    all.push_back(0);
    return all;
}

TEST(PatternOnlyInput, WorkGrowsInProportionToTheSize) {
    const struct {
        const char* name;
        Bytes (*make)(std::size_t size);
    } cases[] = {
        {"RIFF repeated: every find rejected", [](std::size_t size) { return repeated(text("RIFF"), size); }},
        {"MThd repeated: every find reported", [](std::size_t size) { return repeated(text("MThd"), size); }},
        {"one first byte repeated: every position a candidate",
         [](std::size_t size) { return repeated(text("M"), size); }},
        {"RIFF with the last byte missing repeated",
         [](std::size_t size) { return repeated(text("RIF"), size); }},
        {"all sixteen patterns repeated",
         [](std::size_t size) {
             std::string all;
             for (const std::string_view pattern :
                  {"!Scream!", "SCRM", "M.K.", "CHN", "10CH", "TZ ", "MTM", "11CH", "12CH", "13CH", "14CH",
                   "15CH", "16CH", "RIFF", "MThd", "Creative Voice File"}) {
                 all += pattern;
             }
             return repeated(text(all), size);
         }},
        {"MIDI headers nested in track chunks", nestedMidi},
        {"voice headers nested in voice blocks", nestedVoice},
    };
    // Work that grows in proportion to the size grows by the same amount from each
    // size to the next; quadratic work would grow 5/3 times as much from the second
    // to the third as from the first to the second. The sizes hold several chunks
    // each, so that what a pass reads no longer depends on the size.
    const std::size_t step = 64 * 1024;
    for (const auto& c : cases) {
        const ScanWork one = measureScan(c.make(step));
        const ScanWork two = measureScan(c.make(2 * step));
        const ScanWork three = measureScan(c.make(3 * step));
        const auto proportional = [](std::int64_t a, std::int64_t b, std::int64_t c) {
            return c - b <= (b - a) * 5 / 4 + 64;  // 64: what does not depend on the size
        };
        const auto show = [](std::int64_t a, std::int64_t b, std::int64_t c) {
            return std::to_string(a) + ", " + std::to_string(b) + ", " + std::to_string(c);
        };
        EXPECT_TRUE(proportional(one.passes, two.passes, three.passes))
            << c.name << ": passes " << show(one.passes, two.passes, three.passes);
        EXPECT_TRUE(proportional(one.chunkReads, two.chunkReads, three.chunkReads))
            << c.name << ": chunk reads " << show(one.chunkReads, two.chunkReads, three.chunkReads);
        EXPECT_TRUE(proportional(one.readsAsked, two.readsAsked, three.readsAsked))
            << c.name << ": reads asked " << show(one.readsAsked, two.readsAsked, three.readsAsked);
        EXPECT_TRUE(proportional(one.bytesRead, two.bytesRead, three.bytesRead))
            << c.name << ": bytes read " << show(one.bytesRead, two.bytesRead, three.bytesRead);
        EXPECT_TRUE(proportional(one.readCalls, two.readCalls, three.readCalls))
            << c.name << ": read calls " << show(one.readCalls, two.readCalls, three.readCalls);
    }
}

}  // namespace
}  // namespace tunedrg::test
