// OctaMED and Oktalyzer: exact ranges at odd offsets, the size rules, cut and damaged
// modules, linear work on hostile files, and real players reading the found ranges.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "amiga_trackers.hpp"
#include "formats/trackers/octamed.hpp"
#include "formats/trackers/oktalyzer.hpp"
#include "support/cli.hpp"
#include "support/counting_source.hpp"
#include "support/recognize.hpp"
#include "support/tools.hpp"

namespace tunedrg::test {
namespace {

// What scanFor hands back. The two lists grow together, so finds[i] is the offset at which the
// pattern stood for verdicts[i]; it is the place of the letters, not the start of a found range.
// reads sums the source reads over the whole scan, which the tests of linear work hold to a bound.
struct ScanResult {
    std::vector<Verdict> verdicts;  // one per find the scan judged, in order
    std::vector<std::int64_t> finds;
    std::int64_t reads = 0;
};

// Judges every occurrence of pattern as the scan loop does: the next search starts at
// the find plus the verdict's advance. With sharedMemory false, every find gets a fresh
// memory: the plain version a memo must agree with.
ScanResult scanFor(const AnyRecognizer& recognizer, const Bytes& file, std::string_view pattern,
                   bool sharedMemory = true) {
    // Counts the reads of every find in this scan, so the total tells whether the work grows with
    // the number of finds or with its square.
    CountingSource source(file);
    // One memory for the whole scan: what an earlier find's walk left in it is there for the later
    // finds.
    const std::shared_ptr<void> shared = recognizer.newMemory();
    ScanResult result;
    const std::string_view text(reinterpret_cast<const char*>(file.data()), file.size());
    // The loop has no step of its own: at moves only by the verdict's advance at the bottom, so an
    // advance of 0 would judge the same find for ever. A rejected find advances by 1 and a found
    // module by the rest of its range, so letters inside a found module are not judged again.
    for (std::size_t at = text.find(pattern); at != std::string_view::npos;) {
        FieldReader reader(source, static_cast<std::int64_t>(at), source.size());
        // With sharedMemory false, newMemory() runs once per find and nothing carries over from
        // one walk to the next.
        const Verdict verdict = recognizer(reader, sharedMemory ? shared : recognizer.newMemory());
        result.verdicts.push_back(verdict);
        result.finds.push_back(static_cast<std::int64_t>(at));
        // Leaves before the next search, because a verdict that ends the scan allows no later
        // find; it is still recorded above.
        if (verdict.kind() == Verdict::Kind::EndsScan) break;
        at = text.find(pattern, at + static_cast<std::size_t>(verdict.advance()));
    }
    result.reads = source.reads();
    return result;
}

// Returns a copy with four bytes at offset overwritten, most significant first. The input stays as
// it was, so a table of cases can patch one good module again and again, one field at a time.
Bytes patchedBe32(const Bytes& bytes, std::size_t offset, std::uint32_t value) {
    ByteBuilder b(bytes);
    b.at(offset).be32(value);
    return b.build();
}

// As patchedBe32, for a two-byte field such as the pattern count in SLEN.
Bytes patchedBe16(const Bytes& bytes, std::size_t offset, std::uint16_t value) {
    ByteBuilder b(bytes);
    b.at(offset).be16(value);
    return b.build();
}

std::string titleOf(const Verdict& verdict) {
    if (!verdict.find().title) return "<none>";
    const auto bytes = verdict.find().title->bytes();
    return std::string(bytes.begin(), bytes.end());
}

// The module found at find, or an empty result when the find is not a find.
std::optional<Find> foundAt(const AnyRecognizer& recognizer, const Bytes& file, std::int64_t find) {
    // Besides unwrapping the verdict, this holds every find to one rule: the advance, counted from
    // the pattern, must land exactly on the end of the range. For a find and start of 333 and a
    // size of 2000 the advance is 2000. A longer one would hide a module right behind, a shorter
    // one would judge bytes of this module again.
    const Verdict verdict = recognizeInMemory(recognizer, file, find);
    if (!verdict.isFound()) return std::nullopt;
    EXPECT_EQ(verdict.advance(), verdict.find().start + verdict.find().size - find);
    return verdict.find();
}

// --- OctaMED ---------------------------------------------------------------------

TEST(MedSize, TheLengthWhenItCoversEveryStructure) {
    // A layout in which each end lies below the length of 2000. The song record ends at 840, which
    // is the 52 bytes of the header and the 788 of the record.
    const MedLayout covered{.moduleLength = 2000,
                            .songEnd = 840,
                            .blockTableEnd = 844,
                            .sampleTableEnd = 1618,
                            .expansionEnd = 1804};
    // The size is either the length field itself or 0 for no module; it is never worked out from
    // the furthest structure. An end equal to the length still fits (1804 and 1804), one byte more
    // does not (840 against 839). The last case needs a 64-bit result: FFFFFFFFh would turn
    // negative in a signed 32-bit size.
    const struct {
        const char* name;
        MedLayout layout;
        std::int64_t size;
    } cases[] = {
        {"every structure inside", covered, 2000},
        {"the expansion header ends at the length",
         {.moduleLength = 1804, .songEnd = 840, .expansionEnd = 1804},
         1804},
        {"the song record past the length", {.moduleLength = 839, .songEnd = 840}, 0},
        {"the block table past the length", {.moduleLength = 900, .songEnd = 840, .blockTableEnd = 901}, 0},
        {"the instrument table past the length",
         {.moduleLength = 900, .songEnd = 840, .sampleTableEnd = 1000},
         0},
        {"the expansion header past the length",
         {.moduleLength = 900, .songEnd = 840, .expansionEnd = 980},
         0},
        {"a length shorter than the header", {.moduleLength = 51}, 0},
        {"the largest length", {.moduleLength = 0xFFFFFFFF, .songEnd = 840}, 0xFFFFFFFF},
    };
    for (const auto& c : cases) EXPECT_EQ(medModuleSize(c.layout), c.size) << c.name;
}

TEST(MedRecognizer, EveryVersionFoundWholeAtAnOddOffset) {
    // The version digit may change how the module is laid out, so each one is built with two
    // blocks and two samples, one of an odd length (37).
    for (const char version : {'0', '1', '2', '3'}) {
        const Bytes module = makeMed({.version = version, .sampleLengths = {100, 37}, .blocks = 2});
        const Bytes file = concat({filler(333), module, filler(41)});
        const auto find = foundAt(recognizeMed, file, 333);
        ASSERT_TRUE(find) << version;
        EXPECT_EQ(find->start, 333) << version;
        // Comparing the bytes proves start and size at once: a range shifted or cut by a single
        // byte would differ from the module.
        EXPECT_EQ(slice(file, find->start, find->size), module) << version;
        EXPECT_EQ(find->shortName, "med");
        EXPECT_EQ(find->extension, ".med");
    }
}

TEST(MedRecognizer, TheSongNameAsTitle) {
    const std::string longName(70, 'n');
    const Bytes named = makeMed({.songName = "song name"});
    const Bytes nameless = makeMed({.songName = ""});
    const Bytes longNamed = makeMed({.songName = longName});
    // The name's pointer is at 44 into the expansion header, its length at 48.
    const std::size_t expansion = be32(named.data() + 32);
    // The header holds the expansion header's offset at 32, counted from the module's start. The
    // value belongs to the module called "named", so only cases patched from that one may use it.
    const struct {
        const char* name;
        Bytes module;
        std::string title;
    } cases[] = {
        {"the name up to its zero", named, "song name"},
        {"no expansion header", nameless, "<none>"},
        {"a name longer than a title: its first 64 bytes", longNamed, longName.substr(0, 64)},
        {"a name without a zero: its length", patchedBe32(named, expansion + 48, 4), "song"},
        {"a name pointer of 0", patchedBe32(named, expansion + 44, 0), "<none>"},
        {"a name running past the module", patchedBe32(named, expansion + 48, 500), "<none>"},
        {"a name of zero bytes", patchedBe32(named, expansion + 48, 0), "<none>"},
    };
    // Nine filler bytes in front make module offsets and file offsets differ, so a pointer
    // followed from the start of the file would miss the name.
    for (const auto& c : cases) {
        const Bytes file = concat({filler(9), c.module});
        const Verdict verdict = recognizeInMemory(recognizeMed, file, 9);
        ASSERT_TRUE(verdict.isFound()) << c.name;
        EXPECT_EQ(titleOf(verdict), c.title) << c.name;
        EXPECT_EQ(verdict.find().size, static_cast<std::int64_t>(c.module.size())) << c.name;
    }
}

// Two kinds of damage. The cut files keep the original length field, which then points past the
// end of the file; the patched files are complete but have one wrong header field: the length at
// 4, the song record at 8, the block table at 16, the instrument table at 24 or the expansion
// header at 32. The limits are tight: a 788-byte song record placed at size - 787 ends one byte
// past the module, as does a four-byte block table at size - 3.
TEST(MedRecognizer, DamagedAndCutModulesAreNotFound) {
    const Bytes module = makeMed();
    const std::size_t size = module.size();
    // Read from the intact module, so that the length patched below to expansion + 79 falls within
    // the expansion header itself.
    const std::size_t expansion = be32(module.data() + 32);
    const struct {
        const char* name;
        Bytes file;
    } cases[] = {
        {"cut inside the length field", cut(module, 6)},
        {"cut inside the expansion pointer", cut(module, 34)},
        {"cut behind the header", cut(module, 52)},
        {"cut inside the song record", cut(module, 600)},
        {"cut inside the song name", cut(module, size - 3)},
        {"one byte short", cut(module, size - 1)},
        {"a length one past the file", patchedBe32(module, 4, static_cast<std::uint32_t>(size + 1))},
        {"a length of 0", patchedBe32(module, 4, 0)},
        {"a length that ends inside the expansion header",
         patchedBe32(module, 4, static_cast<std::uint32_t>(expansion + 79))},
        {"a song record inside the header", patchedBe32(module, 8, 51)},
        {"a block table inside the header", patchedBe32(module, 16, 0)},
        {"an instrument table inside the header", patchedBe32(module, 24, 4)},
        {"an expansion header inside the header", patchedBe32(module, 32, 20)},
        {"a song record past the length", patchedBe32(module, 8, static_cast<std::uint32_t>(size - 787))},
        {"a block table past the length", patchedBe32(module, 16, static_cast<std::uint32_t>(size - 3))},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(recognizeInMemory(recognizeMed, c.file, 0).isFound()) << c.name;
    }
    // A rejected find moves on by one byte: no later find is hidden.
    EXPECT_EQ(recognizeInMemory(recognizeMed, patchedBe32(module, 4, 0), 0).advance(), 1);
}

// The modules touch and differ in version, so the search uses "MMD" without the digit. The second
// is reached only if the advance of the first ends at its last byte.
TEST(MedRecognizer, TwoModulesInARowAreFoundApart) {
    const Bytes first = makeMed({.songName = "first"});
    const Bytes second = makeMed({.version = '1', .songName = "second", .sampleLengths = {300}});
    const Bytes file = concat({filler(5), first, second, filler(3)});
    const ScanResult scan = scanFor(recognizeMed, file, "MMD");
    // Exactly two verdicts also means that no letters inside either module were judged. The
    // assertion must come before the indexing below.
    ASSERT_EQ(scan.verdicts.size(), 2u);
    EXPECT_EQ(scan.verdicts[0].find().size, static_cast<std::int64_t>(first.size()));
    EXPECT_EQ(scan.verdicts[1].find().start, static_cast<std::int64_t>(5 + first.size()));
    EXPECT_EQ(titleOf(scan.verdicts[1]), "second");
}

TEST(MedRecognizer, AFileOfNothingButThePatternCostsAFewReadsPerFind) {
    Bytes file;
    for (int i = 0; i < 10000; ++i) file = concat({file, ascii("MMD0")});
    // The finds lie four bytes apart in 40,000 bytes, and each rejected one moves the search on by
    // one byte, so the next "MMD0" is met at once.
    const ScanResult scan = scanFor(recognizeMed, file, "MMD0");
    // The finds in the last 36 bytes miss a header field (the scan of the file may end there).
    EXPECT_GE(scan.verdicts.size(), 10000u - 9);
    // Read as a length, "MMD0" is 4D4D4430h, about 1.3 billion, far more than the 40,000 bytes of
    // the file, so no find can hold.
    EXPECT_TRUE(std::none_of(scan.verdicts.begin(), scan.verdicts.end(),
                             [](const Verdict& v) { return v.isFound(); }));
    // Five header fields; the module length ("MMD0") then runs past the file.
    EXPECT_LE(scan.reads, 5 * static_cast<std::int64_t>(scan.verdicts.size()));
}

// --- Oktalyzer -------------------------------------------------------------------

TEST(OktalyzerChain, WholeWhenItHoldsWhatTheHeadOwes) {
    // What is held may exceed what is owed: 5 pattern bodies for 2 owed are whole. Falling short
    // by one in either count is enough to fail, and a head that owes nothing is whole with no
    // bodies at all.
    const struct {
        OktalyzerOwed owed;
        OktalyzerBodyTally held;
        bool whole;
    } cases[] = {
        {{.patterns = 2, .samplesWithData = 3}, {.patternBodies = 2, .sampleBodies = 3}, true},
        {{.patterns = 2, .samplesWithData = 3}, {.patternBodies = 5, .sampleBodies = 4}, true},
        {{.patterns = 2, .samplesWithData = 3}, {.patternBodies = 1, .sampleBodies = 3}, false},
        {{.patterns = 2, .samplesWithData = 3}, {.patternBodies = 2, .sampleBodies = 2}, false},
        {{}, {}, true},
    };
    for (const auto& c : cases) EXPECT_EQ(oktalyzerChainIsWhole(c.owed, c.held), c.whole);
}

TEST(OktalyzerRecognizer, FoundWholeAtAnOddOffset) {
    const Bytes small = makeOkt();
    // Four samples of which one has length 0: only the three with data owe a body. The odd length
    // of 51 checks that the walk steps on by a chunk's exact length.
    const Bytes split =
        makeOkt({.sampleLengths = {100, 0, 51, 7}, .patterns = 3, .channelModes = {1, 0, 0, 1}});
    // With no samples and no patterns nothing is owed, so the module may end right behind its
    // head.
    const Bytes noSamples = makeOkt({.sampleLengths = {}, .patterns = 0});
    for (const Bytes& module : {small, split, noSamples}) {
        const Bytes file = concat({filler(777), module, filler(13)});
        const auto find = foundAt(recognizeOktalyzer, file, 777);
        ASSERT_TRUE(find) << module.size();
        EXPECT_EQ(find->start, 777);
        EXPECT_EQ(slice(file, find->start, find->size), module);
        EXPECT_EQ(find->shortName, "okt");
        EXPECT_EQ(find->extension, ".okt");
        EXPECT_FALSE(find->title);
    }
}

// Once the owed bodies are there, whatever stops the walk ends the module and does not reject it.
// Known chunks behind them still count: an empty SBOD adds its 8-byte header, a PBOD of 30 bytes
// adds 38. A chunk that claims 256 bytes where 100 follow is left out whole, header included. A
// second module stops the walk because its signature, read as a chunk id, is the unknown "OKTA".
TEST(OktalyzerRecognizer, WhereTheChainEnds) {
    const Bytes module = makeOkt({.sampleLengths = {100, 60}, .patterns = 2});
    const auto size = static_cast<std::int64_t>(module.size());
    const Bytes emptySampleBody = oktChunk("SBOD", {});
    const Bytes strayPattern = oktChunk("PBOD", Bytes(30, 0));
    const struct {
        const char* name;
        Bytes file;
        std::int64_t size;
    } cases[] = {
        {"at the end of the file", module, size},
        {"at an unknown id", concat({module, ascii("LIST"), Bytes{0, 0, 0, 4}, filler(20)}), size},
        {"at the signature of a module right behind", concat({module, module}), size},
        {"at a known id whose chunk runs past the end",
         concat({module, ascii("SBOD"), Bytes{0, 0, 1, 0}, filler(100)}), size},
        {"at a chunk header cut by the end", concat({module, ascii("SBOD"), Bytes{0, 0}}), size},
        {"behind an empty sample body", concat({module, emptySampleBody, filler(9)}), size + 8},
        {"behind further known chunks", concat({module, strayPattern, emptySampleBody}), size + 38 + 8},
    };
    for (const auto& c : cases) {
        const auto find = foundAt(recognizeOktalyzer, c.file, 0);
        ASSERT_TRUE(find) << c.name;
        EXPECT_EQ(find->size, c.size) << c.name;
    }
}

// The counterpart of WhereTheChainEnds: here the chain stops while a body is still owed, or the
// head itself does not hold. The offsets follow from the chunk sizes: SAMP takes 8 + 1152 bytes
// from 24 to 1184, and PATT with its 128 bytes ends at 1350, where the first pattern body starts.
TEST(OktalyzerRecognizer, CutAndDamagedModulesAreNotFound) {
    const Bytes module = makeOkt({.sampleLengths = {100, 60}, .patterns = 2});
    const std::size_t size = module.size();
    // The last chunk is the body of the 60-byte sample behind its 8-byte header. Cutting here
    // leaves a chain of whole chunks with one sample body too few.
    const std::size_t lastSampleBody = size - 8 - 60;
    // The head: CMOD at 8, SAMP at 24, SPEE at 1184, SLEN at 1194, PLEN at 1204, PATT at 1214.
    ASSERT_EQ(std::string(module.begin() + 1194, module.begin() + 1198), "SLEN");
    // Each patch hits one field: 1202 is the pattern count, 8 bytes into SLEN, and 3 there owes
    // one body more than the two stored; 28 and 1198 are the length fields of SAMP and SLEN. The
    // case out of order keeps all bytes and only swaps the first two chunks, so it fails by their
    // order alone.
    const struct {
        const char* name;
        Bytes file;
    } cases[] = {
        {"the signature alone", cut(module, 8)},
        {"cut inside the first chunk header", cut(module, 12)},
        {"cut inside the sample records", cut(module, 500)},
        {"cut inside the order list", cut(module, 1300)},
        {"cut behind the head", cut(module, 1350)},
        {"cut inside a pattern body", cut(module, 1400)},
        {"cut before the last sample body", cut(module, lastSampleBody)},
        {"cut inside the last sample body", cut(module, size - 1)},
        {"the last sample body replaced by an unknown chunk",
         concat({cut(module, lastSampleBody), ascii("XXXX"), Bytes{0, 0, 0, 60}, Bytes(60, 0)})},
        {"more patterns owed than stored", patchedBe16(module, 1202, 3)},
        {"a head out of order: SAMP before CMOD",
         concat({ascii("OKTASONG"), slice(module, 24, 1160), slice(module, 8, 16),
                 slice(module, 1184, size - 1184)})},
        {"a head chunk running past the end", patchedBe32(module, 28, 0x7FFFFFFF)},
        {"an SLEN too short for its count", patchedBe32(module, 1198, 1)},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(recognizeInMemory(recognizeOktalyzer, c.file, 0).isFound()) << c.name;
    }
    // Even after a walk over many good chunks a rejected find advances by 1, not past the chunks
    // it read; otherwise a module nested among them would be skipped.
    EXPECT_EQ(recognizeInMemory(recognizeOktalyzer, cut(module, lastSampleBody), 0).advance(), 1);
}

TEST(OktalyzerRecognizer, AFileOfNothingButThePatternCostsOneReadPerFind) {
    Bytes file;
    for (int i = 0; i < 10000; ++i) file = concat({file, ascii("OKTASONG")});
    // The finds lie 8 bytes apart, so the place where one expects its first chunk header is the
    // signature of the next.
    const ScanResult scan = scanFor(recognizeOktalyzer, file, "OKTASONG");
    EXPECT_EQ(scan.verdicts.size(), 10000u);
    EXPECT_TRUE(std::none_of(scan.verdicts.begin(), scan.verdicts.end(),
                             [](const Verdict& v) { return v.isFound(); }));
    // The first chunk header of each find, whose id is "OKTA"; the last find's lies past the end.
    EXPECT_EQ(scan.reads, 10000 - 1);
}

// A module head nested in the data of every chunk of one long chain: each head's own
// body is the rest of that chain. With the id "PBOD", head i is followed by bodies - i
// pattern bodies (and no sample bodies). Head i owes owed(i) patterns.
template <typename Owed>
Bytes nestedHeads(int bodies, Owed owed, std::string_view id = "PBOD") {
    // Builds the smallest head with all six chunks: 70 bytes. SAMP is empty, so no sample body is
    // ever owed and only the pattern count, stored big-endian in SLEN, decides whether the chain
    // is whole.
    const auto head = [](std::uint16_t patterns) {
        const Bytes patternCount = {static_cast<std::uint8_t>(patterns >> 8),
                                    static_cast<std::uint8_t>(patterns)};
        return concat({ascii("OKTASONG"), oktChunk("CMOD", Bytes(8, 0)), oktChunk("SAMP", {}),
                       oktChunk("SPEE", Bytes(2, 0)), oktChunk("SLEN", patternCount),
                       oktChunk("PLEN", Bytes(2, 0)), oktChunk("PATT", {})});
    };
    // Head 0 stands bare at the start; each later head is the data of a body chunk. With 8 bytes
    // of chunk header and 70 of head, head i starts at 78 × i, and the chunks of the outer chain
    // follow one another without a gap.
    Bytes file = head(owed(0));
    for (int i = 1; i <= bodies; ++i) {
        const Bytes body = oktChunk(id, head(owed(i)));
        file.insert(file.end(), body.begin(), body.end());
    }
    return file;
}

TEST(OktalyzerRecognizer, NestedHeadsStayLinear) {
    // Every head owes a pattern body and the chain holds none (its chunks are order
    // lists): every find walks to the end of the chain and is rejected. Without the
    // memory that is 2,000 finds times 1,000 chunks on average; with it, a find walks
    // at most 16 chunks before it meets one an earlier walk passed.
    constexpr int kBodies = 2000;
    // PATT is a known id, so the walk goes on past it, but it is not counted as a pattern body.
    // The one owed body therefore never turns up, and no walk can stop early with a find.
    const Bytes file = nestedHeads(
        kBodies, [](int) { return 1; }, "PATT");
    const ScanResult scan = scanFor(recognizeOktalyzer, file, "OKTASONG");
    // All 2,001 heads are judged, the bare one and the 2,000 nested ones, since no find skips any
    // of them.
    ASSERT_EQ(scan.verdicts.size(), std::size_t{kBodies + 1});
    EXPECT_TRUE(std::none_of(scan.verdicts.begin(), scan.verdicts.end(),
                             [](const Verdict& v) { return v.isFound(); }));
    // Per find: six head chunk headers and the pattern count, then at most 16 body
    // chunks; the first walk reads every body chunk.
    constexpr std::int64_t kPerFind = 6 + 1 + OktalyzerChunkMemory::kSampleEvery;
    // With 16 body chunks per find this allows 23 × 2,001 + 2,000 = 48,023 reads, against some two
    // million for walks that share nothing.
    EXPECT_LE(scan.reads, kPerFind * (kBodies + 1) + kBodies);
    // The lower bound keeps the test honest: if finds were rejected before their heads were read,
    // the upper bound would hold without testing the memory.
    EXPECT_GT(scan.reads, 7 * kBodies) << "every find reads its head";
}

TEST(OktalyzerRecognizer, TheMemoryAgreesWithAFreshWalkForEveryFind) {
    const struct {
        const char* name;
        // A plain function pointer, which lambdas without captures convert to, lets one table hold
        // a different rule in each row.
        std::uint16_t (*owed)(int);
        std::optional<int> foundHead;  // the head found, when the chain is not cut short
    } cases[] = {
        {"every head owes too much", [](int) -> std::uint16_t { return 60000; }, std::nullopt},
        {"the outer head owes nothing", [](int) -> std::uint16_t { return 0; }, 0},
        {"head 100 owes exactly the 50 bodies behind it",
         [](int i) -> std::uint16_t { return i < 100 ? 60000 : 50; }, 100},
        {"head 100 owes one body more than it has",
         [](int i) -> std::uint16_t { return i < 100 ? 60000 : 51; }, std::nullopt},
    };
    // 60,000 is more than the 150 bodies could ever pay, so such heads are rejected. Head i has
    // 150 - i bodies behind it: head 100 has 50, which meets a debt of 50 and fails one of 51.
    for (const auto& c : cases) {
        for (const bool cutShort : {false, true}) {
            Bytes file = nestedHeads(150, c.owed);
            // Three bytes less break the last chunk, so every chain loses one body: head 100 is
            // left with 49 of its 50.
            if (cutShort) file.resize(file.size() - 3);  // the last pattern body runs past the end
            const ScanResult memo = scanFor(recognizeOktalyzer, file, "OKTASONG");
            const ScanResult plain = scanFor(recognizeOktalyzer, file, "OKTASONG", false);
            // The offsets must match first, or the verdicts compared by index below would belong
            // to different heads.
            ASSERT_EQ(memo.finds, plain.finds) << c.name << cutShort;
            for (std::size_t i = 0; i < memo.verdicts.size(); ++i) {
                const Verdict& a = memo.verdicts[i];
                const Verdict& b = plain.verdicts[i];
                // Asserted, not expected: the sizes below can be compared only when both verdicts
                // are finds or neither is.
                ASSERT_EQ(a.kind(), b.kind()) << c.name << cutShort << " find " << memo.finds[i];
                EXPECT_EQ(a.advance(), b.advance());
                if (a.isFound()) {
                    EXPECT_EQ(a.find().size, b.find().size);
                }
            }
            const auto found = std::find_if(memo.verdicts.begin(), memo.verdicts.end(),
                                            [](const Verdict& v) { return v.isFound(); });
            // The index of a verdict is the number of its head, because every head before the
            // first find is rejected and the search then meets the next one. The found range runs
            // to the end of the file, so the heads nested behind it are skipped.
            if (c.foundHead && !cutShort) {
                ASSERT_NE(found, memo.verdicts.end()) << c.name;
                EXPECT_EQ(found - memo.verdicts.begin(), *c.foundHead) << c.name;
                EXPECT_EQ(found->find().start + found->find().size, static_cast<std::int64_t>(file.size()));
            } else if (c.foundHead != 0) {
                EXPECT_EQ(found, memo.verdicts.end()) << c.name << cutShort;
            }
        }
    }
}

// --- Real players ------------------------------------------------------------------

std::string infoField(const std::string& info, const std::string& label) {
    // Returns the rest of the line behind the first occurrence of label. "<missing>" differs from
    // an empty value, which matters because the Oktalyzer rows expect an empty title.
    const auto at = info.find(label);
    if (at == std::string::npos) return "<missing>";
    const auto valueStart = at + label.size();
    // On a last line without a line break, find gives npos; the count is then larger than what is
    // left, and substr stops at the end of the text.
    return info.substr(valueStart, info.find('\n', valueStart) - valueStart);
}

TEST(AmigaTrackerCopies, RealPlayersReadTheFoundRanges) {
    const auto openmpt = findTool("openmpt123");
    if (!openmpt)
        GTEST_SKIP()
            << "openmpt123 is not installed: skipped the player check of the OctaMED and Oktalyzer copies";
    // Optional, unlike openmpt123: without xmp the test still runs and leaves out only the second
    // opinion.
    const auto xmp = findTool("xmp");
    // The Oktalyzer rows expect 36 samples whatever the number of bodies, since the 1152 bytes of
    // SAMP hold 36 records of 32 bytes. Each channel mode of 1 adds a channel to the four: {1, 0,
    // 1, 1} gives 7.
    const struct {
        const char* name;
        AnyRecognizer recognizer;
        Bytes module;
        const char* type;  // as openmpt123 --info names it
        const char* title;
        const char* channels;
        const char* patterns;
        const char* samples;
        const char* xmpType;  // as xmp --load-only names it
    } cases[] = {
        {"MMD0", recognizeMed, makeMed({.songName = "zero", .sampleLengths = {100, 50}}),
         "med (OctaMED (MMD0))", "zero", "4", "1", "2", "MED 2.10 MMD0"},
        {"MMD1", recognizeMed, makeMed({.version = '1', .songName = "one", .blocks = 3}),
         "med (OctaMED (MMD1))", "one", "4", "3", "1", "OctaMED 4.00 MMD1"},
        {"MMD2", recognizeMed, makeMed({.version = '2', .songName = "two", .tracks = 6}),
         "med (OctaMED (MMD2))", "two", "6", "1", "1", "OctaMED v5 MMD2"},
        {"MMD3", recognizeMed, makeMed({.version = '3', .songName = "three", .tracks = 8}),
         "med (OctaMED (MMD3))", "three", "8", "1", "1", "OctaMED Soundstudio MMD3"},
        {"OKT", recognizeOktalyzer, makeOkt({.sampleLengths = {100, 0, 40}, .patterns = 2}),
         "okt (Oktalyzer)", "", "4", "2", "36", "Oktalyzer"},
        {"OKT with split channels", recognizeOktalyzer,
         makeOkt({.patterns = 3, .channelModes = {1, 0, 1, 1}}), "okt (Oktalyzer)", "", "7", "3", "36",
         "Oktalyzer"},
    };
    for (const auto& c : cases) {
        const Bytes file = concat({filler(1001), c.module, filler(7)});
        const auto find = foundAt(c.recognizer, file, 1001);
        ASSERT_TRUE(find) << c.name;
        ScratchDir dir;
        const std::string copy = std::string("mus_0") + std::string(find->extension);
        // Only the found range is written, named with the extension the recognizer gave, so the
        // players judge the recognizer's result and not the module as it was built.
        dir.write(copy, slice(file, find->start, find->size));

        const ToolResult info = runTool(*openmpt, {"--info", (dir / copy).string()});
        // Both streams are joined, so a field is found whichever of them the player prints it to;
        // the whole text is also shown when a check fails.
        const std::string shown = info.output + info.errors;
        EXPECT_EQ(infoField(shown, "Type.......: "), c.type) << c.name << shown;
        EXPECT_EQ(infoField(shown, "Title......: "), c.title) << c.name << shown;
        EXPECT_EQ(infoField(shown, "Channels...: "), c.channels) << c.name << shown;
        EXPECT_EQ(infoField(shown, "Patterns...: "), c.patterns) << c.name << shown;
        EXPECT_EQ(infoField(shown, "Samples....: "), c.samples) << c.name << shown;
        if (xmp) {
            const ToolResult loaded = runTool(*xmp, {"--load-only", (dir / copy).string()});
            const std::string second = loaded.output + loaded.errors;
            EXPECT_EQ(infoField(second, "Module type  : "), c.xmpType) << c.name << second;
            // xmp prints more behind the channel count on the same line, so only as many
            // characters as the expected number has are compared.
            EXPECT_EQ(infoField(second, "Channels     : ").substr(0, std::string(c.channels).size()),
                      c.channels)
                << c.name << second;
        }
    }
}

}  // namespace
}  // namespace tunedrg::test
