// DSM: the Kit's DSMF modules found by their own pattern behind "RIFF" and sized by
// their RIFF length where the chunk chain ends exactly there, Dynamic Studio modules
// sized by their counts, cut and damaged modules, linear work on nested heads, and a
// real player reading the found ranges.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "formats/trackers/dsm.hpp"
#include "second_wave_dsm.hpp"
#include "support/cli.hpp"
#include "support/counting_source.hpp"
#include "support/json.hpp"
#include "support/listed_finds.hpp"
#include "support/recognize.hpp"
#include "support/recognizer_scan.hpp"
#include "support/scan_cases.hpp"
#include "support/tools.hpp"

namespace tunedrg::test {
namespace {

// The pattern "DSMFSONG" stands behind the four bytes "RIFF" and the four bytes of the length, so
// a module starting at 333 is handed to the recognizer at 341.
constexpr std::int64_t kDsmfPatternOffset = 8;
constexpr std::size_t kSongBody = 20;  // RIFF header 8, "DSMF" 4, the SONG chunk header 8

// The patch writes at absolute offsets in a copy, so one module can serve a whole table of cases
// and each case differs from it only in the bytes it names.
Bytes patched(const Bytes& bytes, const std::function<void(ByteBuilder&)>& patch) {
    ByteBuilder b(bytes);
    patch(b);
    return b.build();
}

std::string titleOf(const Find& find) {
    if (!find.title) return "<none>";
    const auto bytes = find.title->bytes();
    return std::string(bytes.begin(), bytes.end());
}

// The DSMF module starting at start, found at its pattern 8 bytes on.
std::optional<Find> dsmfAt(const Bytes& file, std::int64_t start) {
    const Verdict verdict = recognizeInMemory(recognizeDsmf, file, start + kDsmfPatternOffset);
    if (!verdict.isFound()) return std::nullopt;
    // The scan stands at the pattern, not at the module's start, so the advance has to be 8 less
    // than the module's size to land on the first byte behind it. For a 1,000-byte module starting
    // at 0, the pattern is at 8 and the advance is 992. The expectation is not fatal, so the
    // caller still gets the find.
    EXPECT_EQ(verdict.advance(), verdict.find().start + verdict.find().size - (start + kDsmfPatternOffset));
    return verdict.find();
}

std::optional<Find> dynamicStudioAt(const Bytes& file, std::int64_t start) {
    const Verdict verdict = recognizeInMemory(recognizeDynamicStudio, file, start);
    if (!verdict.isFound()) return std::nullopt;
    // Here the recognizer is called at the module's first byte, so the advance is the whole size
    // with nothing taken off.
    EXPECT_EQ(verdict.advance(), verdict.find().size);
    return verdict.find();
}

// --- DSMF ----------------------------------------------------------------------

TEST(DsmfRecognizer, FoundWholeAtAnOddOffsetByItsOwnPattern) {
    // The expected titles are the full 28-byte field: "tunedrg dsmf" is 12 characters plus 16 zero
    // bytes, "odd" is 3 plus 25.
    const struct {
        const char* name;
        Bytes module;
        std::string title;
    } cases[] = {
        {"one sample, one pattern", makeDsmf(), std::string("tunedrg dsmf").append(16, '\0')},
        {"samples of odd lengths, no pad bytes",
         makeDsmf({.title = "odd", .sampleLengths = {33, 0, 7}, .patterns = 3}),
         std::string("odd").append(25, '\0')},
        {"no samples", makeDsmf({.sampleLengths = {}}), std::string("tunedrg dsmf").append(16, '\0')},
    };
    for (const auto& c : cases) {
        // Filler on both sides and an odd start mean that neither the file's bounds nor an
        // alignment can supply the right range by chance.
        const Bytes file = concat({filler(333), c.module, filler(41)});
        const auto find = dsmfAt(file, 333);
        // This has to be the fatal form, because the lines below dereference the find.
        ASSERT_TRUE(find) << c.name;
        EXPECT_EQ(find->start, 333) << c.name;
        EXPECT_EQ(slice(file, find->start, find->size), c.module) << c.name;
        EXPECT_EQ(find->shortName, "dsm");
        EXPECT_EQ(find->extension, ".dsm");
        EXPECT_EQ(titleOf(*find), c.title) << c.name;
    }
}

// What follows the module must not change its size. The last two cases put a chunk header right
// behind it: "LIST" has a length that fits the file but an id the chain does not accept, while
// "PATT" is accepted by id but its length bytes 0, 1, 0, 0 mean 256 bytes that are not there. In
// both the chain ends where the RIFF length says.
TEST(DsmfRecognizer, TheModuleEndsAtItsRiffLength) {
    const Bytes module = makeDsmf({.sampleLengths = {21, 8}, .patterns = 2});
    const struct {
        const char* name;
        Bytes file;
    } cases[] = {
        {"at the end of the file", module},
        {"before foreign bytes", concat({module, filler(100)})},
        {"before a module right behind", concat({module, module})},
        {"before a chunk of another id", concat({module, ascii("LIST"), Bytes{4, 0, 0, 0}, filler(20)})},
        {"before a known id whose chunk runs past the end",
         concat({module, ascii("PATT"), Bytes{0, 1, 0, 0}})},
    };
    for (const auto& c : cases) {
        const auto find = dsmfAt(c.file, 0);
        ASSERT_TRUE(find) << c.name;
        EXPECT_EQ(find->size, sizeOf(module)) << c.name;
    }
}

// Each case breaks one condition of an otherwise whole module. The first drops three leading
// bytes, so the start is -3 and the pattern lies at 5, with fewer than 8 bytes before it. Offset 8
// + 4 + 8 + 192 = 212 is the header of the chunk right behind SONG, and 191 is one less than the
// 192 bytes of the SONG body.
TEST(DsmfRecognizer, CutDamagedAndForeignRiffFormsAreNotFound) {
    const Bytes module = makeDsmf({.sampleLengths = {21, 8}, .patterns = 2});
    // The RIFF length leaves out the 8 bytes of the RIFF header itself. The case that adds one to
    // it also appends a zero byte, so the declared end still lies inside the file and the
    // rejection has to come from the chunk chain ending one byte earlier.
    const auto riffLength = static_cast<std::uint32_t>(module.size() - 8);
    // A complete sample chunk with 64 zero bytes as its body. Behind a module it prolongs the
    // chunk chain past the end that the RIFF length gives.
    const Bytes inst = dsmfChunk("INST", Bytes(64, 0));
    const struct {
        const char* name;
        Bytes file;
        std::int64_t start;
    } cases[] = {
        {"the pattern too near the start of the file", slice(module, 3, sizeOf(module) - 3), -3},
        {"no RIFF before the pattern", patched(module, [](ByteBuilder& b) { b.at(0).bytes("RIFX"); }), 0},
        {"cut inside the last chunk", cut(module, module.size() - 1), 0},
        {"a RIFF length one byte short of the chunks",
         patched(module, [&](ByteBuilder& b) { b.at(4).le32(riffLength - 1); }), 0},
        {"a RIFF length one byte beyond the chunks",
         concat({patched(module, [&](ByteBuilder& b) { b.at(4).le32(riffLength + 1); }), Bytes{0}}), 0},
        {"a RIFF length past the end of the file",
         patched(module, [&](ByteBuilder& b) { b.at(4).le32(riffLength + 100); }), 0},
        {"a chunk of another id inside",
         patched(module, [&](ByteBuilder& b) { b.at(8 + 4 + 8 + 192).bytes("LIST"); }), 0},
        {"a SONG chunk shorter than its fields", patched(module, [](ByteBuilder& b) { b.at(16).le32(191); }),
         0},
        {"129 orders", patched(module, [](ByteBuilder& b) { b.at(kSongBody + 36).le16(129); }), 0},
        {"a restart past the order slots",
         patched(module, [](ByteBuilder& b) { b.at(kSongBody + 34).le16(129); }), 0},
        {"257 patterns", patched(module, [](ByteBuilder& b) { b.at(kSongBody + 40).le16(257); }), 0},
        {"17 channels", patched(module, [](ByteBuilder& b) { b.at(kSongBody + 42).le16(17); }), 0},
        // The chunk walk cannot tell these bytes from a chunk of the module: the find is
        // rejected rather than sized by the RIFF length alone.
        {"followed right behind by bytes that read as a sample chunk", concat({module, inst}), 0},
    };
    for (const auto& c : cases) {
        const Verdict verdict = recognizeInMemory(recognizeDsmf, c.file, c.start + kDsmfPatternOffset);
        EXPECT_FALSE(verdict.isFound()) << c.name;
        // A rejection may move the scan on by one byte only, since a real module can start inside
        // the bytes just looked at.
        EXPECT_EQ(verdict.advance(), 1) << c.name;
    }
}

TEST(DsmfRecognizer, AFileOfNothingButThePatternCostsOneReadPerFind) {
    Bytes file;
    for (int i = 0; i < 10000; ++i) file = concat({file, ascii("DSMFSONG")});
    const RecognizerScan scan = scanWithRecognizer(recognizeDsmf, file, "DSMFSONG");
    // Each rejection advances one byte and the next pattern starts 8 bytes after the last, so the
    // number of calls equals the number of repeats.
    EXPECT_EQ(scan.calls, 10000u);
    EXPECT_TRUE(scan.finds.empty());
    // The "RIFF" 8 bytes before each find: "DSMF" there, or the first find's out of
    // the file.
    EXPECT_LE(scan.accesses, 10000u);
}

// A module head nested in the body of every sample chunk of one long chain: each
// head's SONG chunk ends where the sample chunk does, so its chain is the rest of the
// outer one. Head i declares its RIFF length as declared(i, its offset, the file's
// size).
Bytes nestedHeads(int heads, const std::function<std::uint32_t(int, std::size_t, std::size_t)>& declared) {
    // Offset 12 is behind "RIFF", the length and "DSMF"; the 200 bytes are the SONG chunk, 8 of
    // header and 192 of body.
    const Bytes song = slice(makeDsmf(), 12, 200);
    // A nested head is 8 + 4 + 200 = 212 bytes and holds no chunk after SONG. Walking on from its
    // SONG chunk therefore leads straight to the next sample chunk of the outer chain.
    const Bytes nested = concat({ascii("RIFF"), Bytes(4, 0), ascii("DSMF"), song});
    Bytes file = concat({ascii("RIFF"), Bytes(4, 0), ascii("DSMF"), song});
    std::vector<std::size_t> headAt = {0};
    for (int i = 1; i <= heads; ++i) {
        // The 8 skips the header of the sample chunk about to be appended, so the offset is that
        // of the "RIFF" in its body. The file starts with 212 bytes and each chunk adds 220, which
        // puts head i at 220 * i: 0, 220, 440 and so on.
        headAt.push_back(file.size() + 8);
        const Bytes chunk = dsmfChunk("INST", nested);
        file.insert(file.end(), chunk.begin(), chunk.end());
    }
    // The lengths are filled in last because they depend on the final file size, which is known
    // only once the whole chain has been appended.
    ByteBuilder b(file);
    for (std::size_t i = 0; i < headAt.size(); ++i)
        b.at(headAt[i] + 4).le32(declared(static_cast<int>(i), headAt[i], file.size()));
    return b.build();
}

// Every head declares one byte less than its chain holds.
std::uint32_t oneByteShort(int, std::size_t at, std::size_t fileSize) {
    // The 8 is the RIFF header, which the length does not count. For head 1 at 220 in a file of
    // 652 bytes the chain holds 652 - 220 - 8 = 424 bytes, and 423 is declared.
    return static_cast<std::uint32_t>(fileSize - at - 8 - 1);
}

TEST(DsmfRecognizer, NestedHeadsStayLinear) {
    // Every find walks the chain to the end of the file and is rejected. Without the
    // memory that is 2,000 finds times 1,000 chunks on average; with it, a find walks
    // at most 16 chunks before it meets one an earlier walk passed.
    constexpr int kHeads = 2000;
    const Bytes file = nestedHeads(kHeads, oneByteShort);
    const RecognizerScan scan = scanWithRecognizer(recognizeDsmf, file, "DSMFSONG");
    // The outer head at offset 0 counts as well, hence one call more than there are nested heads.
    // An exact count matters here: fewer calls would make the bound on the accesses below
    // meaningless.
    ASSERT_EQ(scan.calls, std::uint64_t{kHeads + 1});
    EXPECT_TRUE(scan.finds.empty());
    // Per find: RIFF, its length, the SONG length and fields, then at most 16 chunks
    // and the chain's end; the first walk reads every chunk.
    constexpr std::uint64_t kPerFind = 4 + ChainMemory::kSampleEvery + 1;
    // With a sampling step of 16 a find may cost 4 + 16 + 1 = 21 accesses, so the bound is 21 *
    // 2,001 + 2,000 = 44,021, against about two million chunk reads if each find walked the chain
    // to its end.
    EXPECT_LE(scan.accesses, kPerFind * (kHeads + 1) + kHeads);
}

// A remembered chain end may save reads but must not alter a verdict. Each head is judged twice,
// once with a memory shared by the whole scan and once on its own, and the kind and the advance
// have to agree.
TEST(DsmfRecognizer, TheMemoryAgreesWithAFreshWalkForEveryFind) {
    const struct {
        const char* name;
        std::function<std::uint32_t(int, std::size_t, std::size_t)> declared;
        std::optional<int> foundHead;
    } cases[] = {
        {"every head one byte short", oneByteShort, std::nullopt},
        {"the outer head whole",
         [](int i, std::size_t at, std::size_t size) {
             // Without the final - 1 the declared length reaches exactly to the end of the file,
             // where the chain ends too, so this head is the one that is found.
             return i == 0 ? static_cast<std::uint32_t>(size - at - 8) : oneByteShort(i, at, size);
         },
         0},
        {"head 100 whole",
         [](int i, std::size_t at, std::size_t size) {
             // Heads 0 to 99 are rejected first and leave their trace in the shared memory, so
             // head 100 has to be accepted on the strength of what earlier walks recorded.
             return i == 100 ? static_cast<std::uint32_t>(size - at - 8) : oneByteShort(i, at, size);
         },
         100},
        {"head 100 ending at the end of its own chunk",
         [](int i, std::size_t at, std::size_t size) {
             // The length covers "DSMF" (4) and the SONG chunk (200), which ends head 100 together
             // with the sample chunk around it. That is a plausible end, but the next sample chunk
             // follows directly and the chain does not stop there.
             return i == 100 ? std::uint32_t{4 + 200} : oneByteShort(i, at, size);
         },
         std::nullopt},  // the chain goes on behind it
    };
    for (const auto& c : cases) {
        const Bytes file = nestedHeads(150, c.declared);
        CountingSource source(file);
        // One memory lives through the whole loop over a file and a new one is made for the next
        // case, since what it holds refers to offsets in this file.
        ChainMemory shared;
        std::optional<int> foundHead;
        int head = 0;
        const std::string_view text(reinterpret_cast<const char*>(file.data()), file.size());
        // The loop imitates a scan: it searches for the next pattern from where the verdict's
        // advance leads. Rejections advance one byte and so skip no head, which keeps the counter
        // equal to the head's index up to the first find. A find that reaches the end of the file
        // ends the loop.
        for (std::size_t at = text.find("DSMFSONG"); at != std::string_view::npos; ++head) {
            FieldReader reader(source, static_cast<std::int64_t>(at), source.size());
            const Verdict memo = recognizeDsmf(reader, shared);
            const Verdict plain = recognizeInMemory(recognizeDsmf, file, static_cast<std::int64_t>(at));
            // Fatal, because the loop goes on by the advance of the shared verdict; after a
            // disagreement the later heads would be compared on a wrong path.
            ASSERT_EQ(memo.kind(), plain.kind()) << c.name << " head " << head;
            EXPECT_EQ(memo.advance(), plain.advance()) << c.name << " head " << head;
            if (memo.isFound() && !foundHead) foundHead = head;
            at = text.find("DSMFSONG", at + static_cast<std::size_t>(memo.advance()));
        }
        EXPECT_EQ(foundHead, c.foundHead) << c.name;
    }
}

// --- Dynamic Studio --------------------------------------------------------------

TEST(DynamicStudioSize, TheSumOfItsParts) {
    // The factor 4 in the first case is 1 pattern * 4 channels and 4096 in the second is 256 * 16.
    // Each such pair costs 8 bytes ahead of the sample headers and 256 bytes of pattern data; each
    // sample has a 32-byte header, each channel and each order one byte. The first case adds up to
    // 64 + 4 + 1 + 32 + 32 + 1024 + 100 = 1257.
    const struct {
        DynamicStudioLayout layout;
        std::int64_t size;
    } cases[] = {
        {{.channels = 4, .samples = 1, .orders = 1, .patterns = 1, .sampleDataBytes = 100},
         64 + 4 + 1 + 8 * 4 + 32 + 256 * 4 + 100},
        {{.channels = 16, .samples = 255, .orders = 255, .patterns = 256, .sampleDataBytes = 255 * 131070},
         64 + 16 + 255 + 8 * 4096 + 32 * 255 + 256 * 4096 + std::int64_t{255} * 131070},
    };
    for (const auto& c : cases) EXPECT_EQ(dynamicStudioSize(c.layout), c.size);
}

// The number of patterns follows from the orders: in 1, 3, 0, 3 the highest entry is 3, and as
// patterns count from 0 that makes four. Taking the number of distinct entries instead would give
// three and cut the module short.
TEST(DynamicStudioRecognizer, FoundWholeAtAnOddOffset) {
    const struct {
        const char* name;
        Bytes module;
    } cases[] = {
        {"one 8-bit sample", makeDynamicStudio()},
        {"a 16-bit sample and a sample of type 0 with a length",
         makeDynamicStudio(
             {.channels = 6, .samples = {{.length = 50, .type = 16}, {.length = 9, .type = 0}}})},
        {"four patterns by the highest order entry",
         makeDynamicStudio({.title = "orders", .orders = {1, 3, 0, 3}, .samples = {{}, {.length = 0}}})},
        {"sixteen channels", makeDynamicStudio({.channels = 16, .globalVolume = 100})},
    };
    for (const auto& c : cases) {
        const Bytes file = concat({filler(555), c.module, filler(3)});
        const auto find = dynamicStudioAt(file, 555);
        ASSERT_TRUE(find) << c.name;
        EXPECT_EQ(find->start, 555) << c.name;
        EXPECT_EQ(slice(file, find->start, find->size), c.module) << c.name;
        EXPECT_EQ(find->shortName, "dsm");
        EXPECT_EQ(find->extension, ".dsm");
        // The title is the 20 bytes from offset 5 to 24 of the module, compared with their
        // padding.
        EXPECT_EQ(titleOf(*find), std::string(c.module.begin() + 5, c.module.begin() + 25)) << c.name;
    }
}

// The cuts follow the layout: 64 bytes of header, 4 channel bytes, then the orders, so a cut at 68
// leaves no order at all. The cut at 64 + 4 + 1 + 32 + 40 keeps one 32-byte sample header and 8
// bytes of the second. The patches then set single header bytes to values outside their range:
// channels at 45, samples at 46, orders at 47 and global volume at 49.
TEST(DynamicStudioRecognizer, CutAndImplausibleModulesAreNotFound) {
    const Bytes module = makeDynamicStudio({.samples = {{.length = 20}, {.length = 30, .type = 16}}});
    const struct {
        const char* name;
        Bytes file;
    } cases[] = {
        {"the header cut", cut(module, 63)},
        {"cut inside the order list", cut(module, 64 + 4)},
        {"cut inside the sample headers", cut(module, 64 + 4 + 1 + 32 + 40)},
        {"cut inside the last sample", cut(module, module.size() - 1)},
        {"no channels", patched(module, [](ByteBuilder& b) { b.at(45).u8(0); })},
        {"17 channels", patched(module, [](ByteBuilder& b) { b.at(45).u8(17); })},
        {"no samples", patched(module, [](ByteBuilder& b) { b.at(46).u8(0); })},
        {"no orders", patched(module, [](ByteBuilder& b) { b.at(47).u8(0); })},
        {"a global volume above 100", patched(module, [](ByteBuilder& b) { b.at(49).u8(101); })},
    };
    for (const auto& c : cases) {
        const Verdict verdict = recognizeInMemory(recognizeDynamicStudio, c.file, 0);
        EXPECT_FALSE(verdict.isFound()) << c.name;
        EXPECT_EQ(verdict.advance(), 1) << c.name;
    }
    // Foreign bytes behind: the module still ends at its last sample.
    const auto find = dynamicStudioAt(concat({module, filler(64), module}), 0);
    ASSERT_TRUE(find);
    // A second whole module lies behind the filler, so a size that ran on beyond the counts of the
    // first would show here.
    EXPECT_EQ(find->size, sizeOf(module));
}

// --- Real players ------------------------------------------------------------------

std::string field(const std::map<std::string, std::string>& fields, const std::string& name) {
    // A field the player did not print becomes a readable mismatch in the test's output, where a
    // bare at() would throw.
    return fields.contains(name) ? fields.at(name) : "(missing)";
}

// The copy is cut from the surrounding file by the recognizer's own range, so the player judges
// what was found and not what the builder made. When nothing is found, the expectation fails and
// an empty file is written; a fatal assertion is not possible in a function that returns a value.
std::filesystem::path writtenCopy(const ScratchDir& dir, const Bytes& module, bool dsmf) {
    const Bytes file = concat({filler(1001, 3), module, filler(777, 5)});
    const auto find = dsmf ? dsmfAt(file, 1001) : dynamicStudioAt(file, 1001);
    EXPECT_TRUE(find);
    dir.write("mus_0.dsm", find ? slice(file, find->start, find->size) : Bytes{});
    return dir / "mus_0.dsm";
}

TEST(DsmCopies, OpenMpt123ReadsTheFoundDsmfRanges) {
    const auto player = findTool("openmpt123");
    // The player is an optional tool, so its absence skips the test and does not fail it.
    if (!player) GTEST_SKIP() << "openmpt123 is not installed: skipped the player check of the DSMF copies";
    const struct {
        const char* name;
        Bytes module;
        const char* title;
        const char* channels;
        const char* patterns;
        const char* samples;
    } cases[] = {
        {"one sample, one pattern", makeDsmf(), "tunedrg dsmf", "4", "1", "1"},
        {"three samples, eight channels, three patterns",
         makeDsmf({.title = "three", .sampleLengths = {33, 0, 7}, .patterns = 3, .channels = 8}), "three",
         "8", "3", "3"},
    };
    for (const auto& c : cases) {
        ScratchDir dir;
        // The last argument picks the recognizer: true for DSMF, false for Dynamic Studio.
        const auto shown = openmptInfo(*player, writtenCopy(dir, c.module, true));
        // The type shows that the player took the copy for a DSIK module; the counts below then
        // show that it read the same patterns and samples as the builder wrote.
        EXPECT_EQ(field(shown, "Type"), "dsm (DSIK Format)") << c.name;
        EXPECT_EQ(field(shown, "Title"), c.title) << c.name;
        EXPECT_EQ(field(shown, "Channels"), c.channels) << c.name;
        EXPECT_EQ(field(shown, "Patterns"), c.patterns) << c.name;
        EXPECT_EQ(field(shown, "Samples"), c.samples) << c.name;
    }
}

TEST(DsmCopies, OpenMpt123ReadsTheFoundDynamicStudioRanges) {
    const auto player = findTool("openmpt123");
    if (!player)
        GTEST_SKIP() << "openmpt123 is not installed: skipped the player check of the Dynamic Studio copies";
    // libopenmpt reads Dynamic Studio modules from version 0.7 on.
    const ToolResult version = runTool(*player, {"--version"});
    // Both output streams are joined, so it does not matter which of them carries the version.
    const std::string shownVersion = version.output + version.errors;
    const std::size_t minorAt = shownVersion.find("libopenmpt 0.");
    // The searched text is 13 characters long, so the number read starts right behind "0.":
    // "libopenmpt 0.6.1" gives 6 and skips, "libopenmpt 0.7.3" gives 7 and goes on. If the text
    // does not occur, as with a major version other than 0, the test runs.
    if (minorAt != std::string::npos && std::stoi(shownVersion.substr(minorAt + 13)) < 7) {
        GTEST_SKIP()
            << "openmpt123 of libopenmpt 0.6 and older does not read Dynamic Studio modules: skipped the "
               "player check of their copies";
    }
    // The orders 0 and 2 leave pattern 1 unplayed, yet the module holds three patterns, which is
    // the count expected from the player below.
    const Bytes module = makeDynamicStudio(
        {.title = "dynamic", .channels = 6, .orders = {0, 2}, .samples = {{}, {.length = 40, .type = 16}}});
    ScratchDir dir;
    const auto shown = openmptInfo(*player, writtenCopy(dir, module, false));
    EXPECT_EQ(field(shown, "Title"), "dynamic");
    EXPECT_EQ(field(shown, "Channels"), "6");
    EXPECT_EQ(field(shown, "Patterns"), "3");
    EXPECT_EQ(field(shown, "Samples"), "2");
}

// --- Through the command line ---------------------------------------------------------

// The finds of a run with /LIST /Y over the data file GAME.DAT of dir, with the switches.
std::vector<ListedFind> listedFinds(const ScratchDir& dir, std::vector<std::string> switches) {
    std::vector<std::string> arguments = {"GAME.DAT", "/LIST", "/Y"};
    arguments.insert(arguments.end(), switches.begin(), switches.end());
    const CliResult result = runCli({.arguments = arguments, .workDir = dir.path()});
    // The program's error text is attached, since a failed run would otherwise show only as an
    // empty or short list.
    EXPECT_EQ(result.exitCode, 0) << result.errors;
    return listedFindsOf(result.output);
}

TEST(DsmCli, FoundWithItsSwitchAndWithAllWhileTheWaveSlotDecidesAsBefore) {
    const Bytes dsmf = makeDsmf({.title = "cli", .sampleLengths = {33, 7}, .patterns = 2});
    const Bytes dynamic = makeDynamicStudio({.orders = {0, 1}, .samples = {{}, {.length = 9, .type = 16}}});
    ScratchDir dir;
    dir.write("GAME.DAT", concat({filler(40001), dsmf, filler(333), dynamic, filler(77)}));
    // The filler of 40001 bytes, the first module and the 333 bytes between them come before the
    // second one.
    const std::int64_t dynamicAt = 40001 + sizeOf(dsmf) + 333;
    EXPECT_EQ(listedFinds(dir, {"/DSM"}),
              (std::vector<ListedFind>{{"dsm", 40001, sizeOf(dsmf), "mus_0.dsm"},
                                       {"dsm", dynamicAt, sizeOf(dynamic), "mus_1.dsm"}}));
    // The listed ranges alone would not prove the copies, so the written files are compared byte
    // for byte with the modules.
    EXPECT_EQ(dir.read("mus_0.dsm"), dsmf);
    EXPECT_EQ(dir.read("mus_1.dsm"), dynamic);

    // The table's wave slot takes the DSMF's RIFF as it always did, with and without /ALL.
    ScratchDir plain;
    // The same data goes into a directory of its own, so copies from the run before cannot be
    // mistaken for those of this one.
    plain.write("GAME.DAT", dir.read("GAME.DAT"));
    // Without a switch neither module is listed as dsm; the Dynamic Studio one does not appear at
    // all.
    EXPECT_EQ(listedFinds(plain, {}), (std::vector<ListedFind>{{"wav", 40001, sizeOf(dsmf), "mus_0.wav"}}));
    ScratchDir all;
    all.write("GAME.DAT", dir.read("GAME.DAT"));
    // The same range at 40001 is listed twice, as wav and as dsm. The file numbers run on across
    // the types, so the first dsm copy is mus_1 here and not mus_0.
    EXPECT_EQ(listedFinds(all, {"/all"}),
              (std::vector<ListedFind>{{"wav", 40001, sizeOf(dsmf), "mus_0.wav"},
                                       {"dsm", 40001, sizeOf(dsmf), "mus_1.dsm"},
                                       {"dsm", dynamicAt, sizeOf(dynamic), "mus_2.dsm"}}));
    EXPECT_EQ(all.read("mus_1.dsm"), dsmf);

    // The lookup comes after the checks of the command line, so those still run on a machine
    // without the player and only the last part is skipped.
    const auto openmpt = findTool("openmpt123");
    if (!openmpt)
        GTEST_SKIP() << "openmpt123 is not installed: skipped the player check of the DSM copy of the CLI";
    const auto shown = openmptInfo(*openmpt, all / "mus_1.dsm");
    EXPECT_EQ(field(shown, "Type"), "dsm (DSIK Format)");
    EXPECT_EQ(field(shown, "Title"), "cli");
    EXPECT_EQ(field(shown, "Patterns"), "2");
    EXPECT_EQ(field(shown, "Samples"), "2");
}

}  // namespace
}  // namespace tunedrg::test
