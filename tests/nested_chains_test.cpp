// Regression: a file that nests a MIDI header (or a voice header) inside every link of
// one long chain made each of those finds walk the whole rest of the chain again, so
// the scan took time quadratic in the file's size (64 KiB of nested MIDI headers took
// 15 seconds, 1 MiB about an hour). The walks now remember where a chain ends; these
// tests hold the results to a plain walk that remembers nothing, and the scale tests
// hold the work to the size.
#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <random>

#include "fixtures.hpp"
#include "formats/sequenced/midi.hpp"
#include "run/run_state.hpp"
#include "run/scan_loop.hpp"
#include "support/in_process.hpp"
#include "support/recognizer_scan.hpp"

namespace tunedrg::test {
namespace {

struct Find {
    std::int64_t start;
    std::int64_t size;
    friend bool operator==(const Find&, const Find&) = default;
    friend std::ostream& operator<<(std::ostream& out, const Find& f) {
        return out << "{" << f.start << ", " << f.size << "}";
    }
};

std::uint32_t be32At(const Bytes& d, std::size_t at) {
    return (std::uint32_t{d[at]} << 24) | (std::uint32_t{d[at + 1]} << 16) | (std::uint32_t{d[at + 2]} << 8) |
           d[at + 3];
}

// The end of the walk of a find, from the bytes alone; nothing for a field beyond the
// end of the file.
std::optional<std::int64_t> midiEnd(const Bytes& d, std::int64_t start) {
    const auto size = static_cast<std::int64_t>(d.size());
    if (start + 8 > size) return std::nullopt;
    std::int64_t chunk = start + d[start + 7] + 8;
    for (;;) {
        if (chunk + 4 > size) return chunk;  // no room for another chunk: the file is whole
        if (std::string_view(reinterpret_cast<const char*>(&d[chunk]), 4) != "MTrk") return chunk;
        if (chunk + 8 > size) return std::nullopt;
        chunk += 8 + be32At(d, static_cast<std::size_t>(chunk + 4));
        if (chunk >= size) return chunk;
    }
}

std::optional<std::int64_t> voiceEnd(const Bytes& d, std::int64_t start) {
    const auto size = static_cast<std::int64_t>(d.size());
    if (start + 22 > size) return std::nullopt;
    std::int64_t block = start + d[start + 20] + 256 * d[start + 21];
    for (;;) {
        if (block >= size) return std::nullopt;
        const std::uint8_t type = d[block];
        if (type == 0 || type > 9 || block + 1 >= size) return block + 1;  // types 1 to 9 have a body
        if (block + 4 > size) return std::nullopt;
        block += 4 + d[block + 1] + 256 * d[block + 2] + 65536 * d[block + 3];
        if (block == size) return block;  // the last body ends with the file
    }
}

std::int64_t firstAt(const Bytes& d, std::string_view pattern, std::int64_t from) {
    const auto at = std::search(d.begin() + from, d.end(), pattern.begin(), pattern.end());
    return at == d.end() ? -1 : at - d.begin();
}

// The finds of a scan with slots 15 and 16 of a file shorter than one chunk, whose
// bytes hold an "M" or a "C" only where a pattern or "MTrk" begins: every pass sees
// the rest of the file, and the pattern that occurs first in it is the find.
std::vector<Find> expectedFinds(const Bytes& d) {
    std::vector<Find> finds;
    std::int64_t position = 0;
    for (;;) {
        const std::int64_t midiAt = firstAt(d, "MThd", position);
        const std::int64_t voiceAt = firstAt(d, "Creative Voice File", position);
        const bool midi = midiAt >= 0 && (voiceAt < 0 || midiAt < voiceAt);
        const std::int64_t at = midi ? midiAt : voiceAt;
        if (at < 0) return finds;
        // A field beyond the end of the file rejects the find; the scan goes on.
        const auto end = midi ? midiEnd(d, at) : voiceEnd(d, at);
        if (end && *end <= static_cast<std::int64_t>(d.size())) finds.push_back({at, *end - at});
        position = at + (midi ? 4 : 16);
    }
}

std::vector<Find> scannedFinds(const Bytes& data) {
    const ScanTrace trace =
        scanInProcess({.data = data,
                       .answers = "a\n",
                       .table = selectSignatures(std::vector<std::string>{"/mid", "/voc"})});
    std::vector<Find> finds;
    for (const CopyRecord& copy : trace.copies) finds.push_back({copy.start, copy.size});
    return finds;
}

// Numbers whose bytes all stay below 0x40, so that no "M" or "C" turns up by chance.
std::uint32_t quietNumber(std::mt19937& random, std::uint32_t below) {
    std::uint32_t value = random() % below;
    std::uint32_t quiet = 0;
    for (int shift = 0; shift < 32; shift += 8) quiet |= (((value >> shift) & 0xFF) % 0x40) << shift;
    return quiet;
}

// Chains that cross, merge, nest and run off the end, from a few kinds of pieces.
Bytes tangledChains(unsigned seed) {
    std::mt19937 random(seed);
    ByteBuilder b;
    const int pieces = 50 + static_cast<int>(random() % 300);
    for (int i = 0; i < pieces; ++i) {
        switch (random() % 6) {
        case 0:
        case 1: {
            const std::uint32_t lengths[] = {0, 1, 8, 12, 30, quietNumber(random, 300), 0x3F3F3F30};
            b.bytes("MTrk").be32(lengths[random() % 7]).fill(random() % 20, 'a');
            break;
        }
        case 2:
            b.bytes("MThd").be32(quietNumber(random, 40));
            break;
        case 3:
            // Half of them start their walk right behind the header, at the next piece.
            b.bytes("Creative Voice File").u8(0x1A);
            b.le16(static_cast<std::uint16_t>(random() % 2 == 0 ? 26 : quietNumber(random, 60)));
            b.le16(0x010A).le16(0x1129);
            break;
        case 4: {
            const std::uint8_t types[] = {0, 1, 2, 8, 9, 10, 0x30};
            b.u8(types[random() % 7]).le24(quietNumber(random, 60));
            break;
        }
        default:
            b.bytes(Bytes(filler(random() % 30, static_cast<std::uint8_t>(random()))));
        }
    }
    return b.build();
}

Bytes nestedMidi(std::size_t links) {
    ByteBuilder b;
    for (std::size_t i = 0; i < links; ++i) b.bytes("MTrk").be32(8).bytes("MThd").be32(0);
    return b.build();
}

Bytes nestedVoice(std::size_t links) {
    ByteBuilder b;
    for (std::size_t i = 0; i < links; ++i) {
        b.u8(1).le24(26).bytes("Creative Voice File").u8(0x1A).le16(26).le16(0x010A).le16(0x1129);
    }
    return b.u8(0).build();
}

TEST(NestedChains, EveryNestedFindHasTheSizeOfAPlainWalk) {
    const struct {
        const char* name;
        Bytes data;
    } cases[] = {
        {"nested MIDI headers", nestedMidi(1000)},
        {"nested MIDI headers, the last chunk one byte short",
         [] {
             Bytes d = nestedMidi(1000);
             d.pop_back();
             return d;
         }()},
        {"nested voice headers", nestedVoice(1000)},
        {"nested voice headers without the terminator",
         [] {
             Bytes d = nestedVoice(1000);
             d.pop_back();
             return d;
         }()},
        {"both, one after the other", concat({nestedVoice(300), nestedMidi(300)})},
    };
    for (const auto& c : cases) {
        ASSERT_LT(c.data.size(), 32768u) << c.name;
        const std::vector<Find> expected = expectedFinds(c.data);
        EXPECT_EQ(scannedFinds(c.data), expected) << c.name;
    }
    // Every header is a find, the last too: its first chunk would begin at the end of
    // the file, so it is a whole file of 8 + its header length bytes.
    EXPECT_EQ(expectedFinds(nestedMidi(1000)).size(), 1000u);
}

TEST(NestedChains, TangledChainsEndWhereAPlainWalkEnds) {
    for (unsigned seed = 1; seed <= 200; ++seed) {
        const Bytes data = tangledChains(seed);
        ASSERT_LT(data.size(), 32768u);
        EXPECT_EQ(scannedFinds(data), expectedFinds(data)) << "seed " << seed;
    }
}

TEST(NestedChains, WhatOneScanLearntDoesNotCarryIntoTheNext) {
    // One run scans a file, which is then rewritten in place (same name, same size,
    // the find at the same offset) and scanned again: the second scan walks anew.
    const Bytes first = concat({makeMidi({20}), filler(100)});
    Bytes second = first;
    second[14 + 7] = 30;  // the lowest length byte of the first track: 30 bytes now
    ASSERT_EQ(expectedFinds(first), (std::vector<Find>{{0, 42}}));
    ASSERT_EQ(expectedFinds(second), (std::vector<Find>{{0, 52}}));
    const ScanTrace trace = scanInProcess({
        .data = first,
        .answers = "a\n",
        .prepare =
            [&](RunState& run) {
                scanFile(run, "scanned.bin");
                std::ofstream("scanned.bin", std::ios::binary | std::ios::in | std::ios::out)
                    .write(reinterpret_cast<const char*>(second.data()),
                           static_cast<std::streamsize>(second.size()));
            },
    });
    std::vector<Find> finds;
    for (const CopyRecord& copy : trace.copies) finds.push_back({copy.start, copy.size});
    EXPECT_EQ(finds, (std::vector<Find>{{0, 42}, {0, 52}}));
}

// The first header's walk fills the memory with a 2 MiB chain far ahead; then a
// chain nearer by holds a header in every link. The nearer links must take the place
// of the far ones, or every later walk runs to the end of its chain again.
TEST(NestedChains, AMemoryFilledWithFarLinksMakesRoomForNearerOnes) {
    constexpr std::size_t kNearLinks = 20000;
    constexpr std::size_t kFarLinks = 16 * ChainMemory::kMaxLinks;
    const std::size_t nearStart = 14 + 8;
    const std::size_t farStart = nearStart + 16 * kNearLinks + 8;
    ByteBuilder b;
    b.bytes("MThd").be32(6).be16(0).be16(1).be16(96);  // its first chunk jumps to the far chain
    b.bytes("MTrk").be32(static_cast<std::uint32_t>(farStart - nearStart));
    for (std::size_t i = 0; i < kNearLinks; ++i) b.bytes("MTrk").be32(8).bytes("MThd").be32(0);
    b.bytes("endX").be32(0);
    for (std::size_t i = 0; i < kFarLinks; ++i) b.bytes("MTrk").be32(0);
    b.bytes("endY");
    const Bytes file = b.build();
    ASSERT_EQ(farStart, 22 + 16 * kNearLinks + 8);

    ChainMemory memory;
    const RecognizerScan scan = scanWithRecognizer(recognizeMidi, file, "MThd", memory, FormatChoice{});
    ASSERT_EQ(scan.finds.size(), kNearLinks + 1);
    EXPECT_EQ(scan.finds[0], (FoundRange{0, static_cast<std::int64_t>(file.size()) - 4}));
    const auto nearEnd = static_cast<std::int64_t>(nearStart + 16 * kNearLinks);
    for (std::size_t i = 1; i < scan.finds.size(); ++i) {
        const auto header = static_cast<std::int64_t>(nearStart + 16 * (i - 1) + 8);
        ASSERT_EQ(scan.finds[i], (FoundRange{header, nearEnd - header})) << i;
    }
    EXPECT_LE(memory.remembered(), ChainMemory::kMaxLinks);
    // The far chain once, then about 16 links a find; walked afresh each time, the
    // nearer chain alone would cost 2 × 20,000² / 2 reads.
    EXPECT_LT(scan.accesses, 2 * kFarLinks + kNearLinks * (2 * (ChainMemory::kSampleEvery + 2) + 4));
}

}  // namespace
}  // namespace tunedrg::test
