// DigiBooster Pro: exact ranges at odd offsets, where the chunk chain ends, cut and
// damaged modules, linear work on nested heads, and real players reading the found
// ranges of constructed modules and of a real one.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "formats/trackers/dbm.hpp"
#include "second_wave_dbm.hpp"
#include "support/cli.hpp"
#include "support/corpus.hpp"
#include "support/counting_source.hpp"
#include "support/json.hpp"
#include "support/listed_finds.hpp"
#include "support/recognize.hpp"
#include "support/recognizer_scan.hpp"
#include "support/scan_cases.hpp"
#include "support/tools.hpp"

namespace tunedrg::test {
namespace {

// The corpus file checks the recognizer against a module that makeDbm did not build, so both
// cannot share one mistaken idea of the layout.
Bytes realModule() { return corpusFile("libxmp-testdata__dbm_smpl_setpan.dbm"); }

// Works on a copy, so one base module can serve several damaged cases. The value goes in
// big-endian, the byte order of the counts and chunk lengths in these modules.
Bytes patchedBe16(const Bytes& bytes, std::size_t offset, std::uint16_t value) {
    ByteBuilder b(bytes);
    b.at(offset).be16(value);
    return b.build();
}

Bytes patchedText(const Bytes& bytes, std::size_t offset, std::string_view text) {
    ByteBuilder b(bytes);
    b.at(offset).bytes(text);
    return b.build();
}

// The offset of the first chunk with this id in a module built by makeDbm.
std::size_t chunkAt(const Bytes& module, std::string_view id) {
    // This is a text search, not a walk along the chain. It starts at 8 to pass the file header,
    // and it would stop early at a title that happened to contain the id. An absent id gives npos,
    // so ask only for ids that makeDbm writes.
    const std::string_view text(reinterpret_cast<const char*>(module.data()), module.size());
    return text.find(id, 8);
}

// Runs the recognizer with the signature at offset find and gives nullopt when it rejects. For
// each success it also checks that the scan would resume exactly behind the range: a find at 333
// of 1,000 bytes must advance by 1,000. It uses EXPECT because the ASSERT macros need a function
// that returns void.
std::optional<Find> foundAt(const Bytes& file, std::int64_t find) {
    const Verdict verdict = recognizeInMemory(recognizeDbm, file, find);
    if (!verdict.isFound()) return std::nullopt;
    EXPECT_EQ(verdict.advance(), verdict.find().start + verdict.find().size - find);
    return verdict.find();
}

// The expected titles keep their NUL padding and are 44 bytes long: 22 letters and 22 NULs for the
// real module, 5 and 39 for "three".
TEST(DbmRecognizer, FoundWholeAtAnOddOffset) {
    const struct {
        const char* name;
        Bytes module;
        std::string title;
    } cases[] = {
        {"the real module", realModule(), std::string("Sample Default Panning").append(22, '\0')},
        {"one sample", makeDbm(), std::string("tunedrg dbm").append(33, '\0')},
        {"three samples, one of odd length, two patterns",
         makeDbm({.name = "three", .sampleFrames = {100, 0, 33}, .patterns = 2}),
         std::string("three").append(39, '\0')},
        {"no samples", makeDbm({.sampleFrames = {}}), std::string("tunedrg dbm").append(33, '\0')},
        {"DigiBooster 3", makeDbm({.majorVersion = 3}), std::string("tunedrg dbm").append(33, '\0')},
    };
    for (const auto& c : cases) {
        // Filler on both sides shows that the range neither starts early nor takes in bytes behind
        // the last chunk.
        const Bytes file = concat({filler(333), c.module, filler(41)});
        const auto find = foundAt(file, 333);
        ASSERT_TRUE(find) << c.name;
        EXPECT_EQ(find->start, 333) << c.name;
        EXPECT_EQ(slice(file, find->start, find->size), c.module) << c.name;
        EXPECT_EQ(find->shortName, "dbm");
        EXPECT_EQ(find->extension, ".dbm");
        ASSERT_TRUE(find->title) << c.name;
        const auto title = find->title->bytes();
        // Building the string from iterators keeps the NULs in the comparison; a C string would
        // end at the first one.
        EXPECT_EQ(std::string(title.begin(), title.end()), c.title) << c.name;
    }
}

// A chunk belongs to the module only if its id is known and its whole body lies within the file.
// "LIST" and "smpl" are followed by enough bytes for their length of 4, so the id alone ends the
// chain there. The last SMPL claims 256 bytes with only 100 behind it and is left out whole,
// header included.
TEST(DbmRecognizer, WhereTheChainEnds) {
    const Bytes module = makeDbm({.sampleFrames = {100, 61}, .patterns = 2});
    const auto size = static_cast<std::int64_t>(module.size());
    // Seven bytes of body make a chunk of 15 bytes, with no padding after the odd length. With the
    // empty DSPE chunk of 8 bytes, the last case grows by 23.
    const Bytes patternNames = dbmChunk("PNAM", Bytes(7, 1));
    const struct {
        const char* name;
        Bytes file;
        std::int64_t size;
    } cases[] = {
        {"at the end of the file", module, size},
        {"at foreign bytes", concat({module, filler(100)}), size},
        {"at an unknown id", concat({module, ascii("LIST"), Bytes{0, 0, 0, 4}, filler(20)}), size},
        {"at the signature of a module right behind", concat({module, module}), size},
        {"at a lower-case known id", concat({module, ascii("smpl"), Bytes{0, 0, 0, 4}, filler(20)}), size},
        {"at a known id whose chunk runs past the end",
         concat({module, ascii("SMPL"), Bytes{0, 0, 1, 0}, filler(100)}), size},
        {"at a chunk header cut by the end", concat({module, ascii("SMPL"), Bytes{0, 0}}), size},
        {"behind further known chunks", concat({module, patternNames, dbmChunk("DSPE", {})}), size + 15 + 8},
    };
    for (const auto& c : cases) {
        const auto find = foundAt(c.file, 0);
        ASSERT_TRUE(find) << c.name;
        EXPECT_EQ(find->size, c.size) << c.name;
    }
}

// Reversing the chunks puts those that INFO asks for in front of it, so the recognizer must judge
// the chain only after it has seen all of it, not while reading each chunk.
TEST(DbmRecognizer, ChunksInAnyOrder) {
    const DbmModuleLayout layout{.name = "shuffled", .sampleFrames = {50, 7}};
    const Bytes module = makeDbm(layout);
    // The chunks of makeDbm, from the last to the first.
    std::vector<Bytes> chunks;
    // The first chunk starts behind the 8 header bytes. Each has a 4-byte id and a big-endian
    // 32-bit length that does not count those 8 bytes, hence the step of 8 + length.
    for (std::size_t at = 8; at < module.size();) {
        const std::size_t length = (std::size_t{module[at + 4]} << 24) | (std::size_t{module[at + 5]} << 16) |
                                   (std::size_t{module[at + 6]} << 8) | module[at + 7];
        chunks.push_back(slice(module, static_cast<std::int64_t>(at), static_cast<std::int64_t>(8 + length)));
        at += 8 + length;
    }
    // Guards the split itself: a wrong length would give another number of chunks and make the
    // shuffled module meaningless.
    ASSERT_EQ(chunks.size(), 6u);
    // The signature and version must stay in front; only the chunks behind them change places.
    Bytes reversed = slice(module, 0, 8);
    for (auto chunk = chunks.rbegin(); chunk != chunks.rend(); ++chunk) reversed = concat({reversed, *chunk});

    const Bytes file = concat({filler(77), reversed, filler(5)});
    const auto find = foundAt(file, 77);
    ASSERT_TRUE(find);
    EXPECT_EQ(find->size, sizeOf(module));
    const auto title = find->title->bytes();
    EXPECT_EQ(std::string(title.begin(), title.begin() + 8), "shuffled");
}

// Each case takes away one thing the module needs. Renaming an id to an unknown one ends the chain
// at that chunk, so the chunks behind it are lost too. The short INFO case replaces the 18-byte
// chunk (8 of header, 10 of counts) with one of 16 bytes and resumes at info + 18, so the rest of
// the chain stays intact. The count patched at info + 8 is the first in the body, the instruments.
TEST(DbmRecognizer, CutAndDamagedModulesAreNotFound) {
    const Bytes module = makeDbm({.sampleFrames = {100, 61}, .patterns = 2});
    const std::size_t info = chunkAt(module, "INFO");
    const std::size_t smpl = chunkAt(module, "SMPL");
    const struct {
        const char* name;
        Bytes file;
    } cases[] = {
        {"the signature alone", cut(module, 4)},
        {"cut inside the first chunk header", cut(module, 12)},
        {"cut inside the name", cut(module, 30)},
        {"cut right before the INFO chunk", cut(module, info)},
        {"cut right before the SMPL chunk", cut(module, smpl)},
        {"cut inside the SMPL chunk", cut(module, module.size() - 1)},
        {"no chunk with a known id at 8", patchedText(module, 8, "name")},
        {"no INFO chunk", patchedText(module, info, "INFX")},
        {"an INFO chunk too short for its counts",
         concat({cut(module, info), dbmChunk("INFO", Bytes(8, 0)),
                 slice(module, info + 18, sizeOf(module) - info - 18)})},
        {"no SONG chunk for its song", patchedText(module, chunkAt(module, "SONG"), "XONG")},
        {"more instruments than the INST chunk holds", patchedBe16(module, info + 8, 3)},
        {"the version of a later tracker", patchedText(module, 4, "\x04")},
    };
    for (const auto& c : cases) EXPECT_FALSE(recognizeInMemory(recognizeDbm, c.file, 0).isFound()) << c.name;
    // A rejected module advances by a single byte even though its chain was walked to the end, so
    // a signature inside the walked chunks can still be tried.
    EXPECT_EQ(recognizeInMemory(recognizeDbm, cut(module, smpl), 0).advance(), 1);
}

TEST(DbmRecognizer, AFileOfNothingButThePatternCostsOneReadPerFind) {
    Bytes file;
    for (int i = 0; i < 10000; ++i) file = concat({file, ascii("DBM0")});
    const RecognizerScan scan = scanWithRecognizer(recognizeDbm, file, "DBM0");
    // One call for each 4-byte repeat shows that no rejection skips the signature directly behind
    // it.
    EXPECT_EQ(scan.calls, 10000u);
    EXPECT_TRUE(scan.finds.empty());
    EXPECT_FALSE(scan.ended);
    // The version byte ('D': no version) of each find, the last one's past the end.
    EXPECT_LE(scan.accesses, 10000u);
}

// A module head nested in the body of every chunk of one long chain: each head's
// chain is an empty NAME chunk of its own and then the rest of the outer chain, so
// every head sees what lies behind it. Before the chunk of head i, inserted[i] is
// placed into the chain; behind the last head, tail.
Bytes nestedHeads(int heads, const std::map<int, Bytes>& inserted, const Bytes& tail) {
    // The head is 16 bytes: 8 of signature and version, then an empty NAME chunk. As the body of
    // an outer NAME chunk it ends exactly where that chunk ends, so the nested chain goes on at
    // the next outer chunk. With nothing inserted, head 1 stands at 16 and its chain runs from 24
    // to 32, where outer chunk 2 starts.
    const Bytes head = concat({ascii("DBM0"), Bytes{2, 0x21, 0, 0}, dbmChunk("NAME", {})});
    // Head 0 has no empty NAME chunk of its own; its chain begins with the outer chunks at offset
    // 8.
    Bytes file = slice(head, 0, 8);
    for (int i = 1; i <= heads; ++i) {
        // A chunk inserted at i is seen by heads 0 to i - 1 only, since head i lies behind it. An
        // INFO at 50 therefore counts for head 49 but not for head 50.
        if (inserted.contains(i)) file = concat({file, inserted.at(i)});
        file = concat({file, dbmChunk("NAME", head)});
    }
    return concat({file, tail});
}

// Five big-endian counts make a body of 10 bytes. The four parameters decide which other chunks
// the module owes; the fifth count is fixed at 4.
Bytes infoChunk(std::uint16_t instruments, std::uint16_t samples, std::uint16_t songs,
                std::uint16_t patterns) {
    ByteBuilder b;
    b.be16(instruments).be16(samples).be16(songs).be16(patterns).be16(4);
    return dbmChunk("INFO", b.build());
}

TEST(DbmRecognizer, NestedHeadsStayLinear) {
    // No INFO chunk anywhere: every find walks to the end of the chain and is
    // rejected. Without the memory that is 3,000 finds times 1,500 chunks on average;
    // with it, a find walks at most 16 chunks before it meets one an earlier walk
    // passed.
    constexpr int kHeads = 3000;
    const Bytes file = nestedHeads(kHeads, {}, {});
    const RecognizerScan scan = scanWithRecognizer(recognizeDbm, file, "DBM0");
    // Head 0 at the start of the file adds one to the nested heads.
    ASSERT_EQ(scan.calls, std::uint64_t{kHeads + 1});
    EXPECT_TRUE(scan.finds.empty());
    // Per find: the version byte, its own NAME chunk and at most 16 chunks of the
    // outer chain; the first walk reads every chunk and the end of the file.
    constexpr std::uint64_t kPerFind = 2 + DbmChunkMemory::kSampleEvery;
    // With 16 for kSampleEvery this allows 18 * 3,001 + 3,001 = 57,019 accesses, against some 4.5
    // million chunk visits without the memory.
    EXPECT_LE(scan.accesses, kPerFind * (kHeads + 1) + kHeads + 1);
}

// Walks the signatures of one file in ascending order through a shared memory and compares each
// verdict with one reached without it. What an earlier head learned about the chain must not leak
// into a later head that starts behind an INFO or SMPL chunk: in the case with two INFO chunks,
// heads 0 to 49 are rejected for the missing sample, yet head 50 sees only the second INFO and is
// found.
TEST(DbmRecognizer, TheMemoryAgreesWithAFreshWalkForEveryFind) {
    const Bytes wholeTail = concat({infoChunk(0, 0, 0, 0)});
    const Bytes owingTail = concat({infoChunk(0, 1, 0, 0)});  // owes a SMPL chunk it lacks
    const struct {
        const char* name;
        std::map<int, Bytes> inserted;
        Bytes tail;
        std::optional<int> foundHead;  // the first head found
    } cases[] = {
        {"no INFO chunk", {}, {}, std::nullopt},
        {"an INFO chunk that owes nothing, at the end", {}, wholeTail, 0},
        {"an INFO chunk that owes a missing chunk, at the end", {}, owingTail, std::nullopt},
        {"INFO owing a sample before head 50, INFO owing nothing before head 100",
         {{50, infoChunk(0, 1, 0, 0)}, {100, infoChunk(0, 0, 0, 0)}},
         {},
         50},
        {"INFO owing a sample before head 50, its SMPL chunk before head 90",
         {{50, infoChunk(0, 1, 0, 0)}, {90, dbmChunk("SMPL", Bytes(8, 0))}},
         {},
         0},
    };
    for (const auto& c : cases) {
        for (const bool cutShort : {false, true}) {
            Bytes file = nestedHeads(150, c.inserted, c.tail);
            if (cutShort) file.resize(file.size() - 3);  // the last chunk runs past the end
            CountingSource source(file);
            // One memory serves a single file; its entries describe chunks at offsets of that
            // file, so each variant starts with a new one.
            DbmChunkMemory shared;
            std::optional<int> foundHead;
            int head = 0;
            const std::string_view text(reinterpret_cast<const char*>(file.data()), file.size());
            for (std::size_t at = text.find("DBM0"); at != std::string_view::npos; ++head) {
                FieldReader reader(source, static_cast<std::int64_t>(at), source.size());
                const Verdict memo = recognizeDbm(reader, shared);
                const Verdict plain = recognizeInMemory(recognizeDbm, file, static_cast<std::int64_t>(at));
                ASSERT_EQ(memo.kind(), plain.kind()) << c.name << cutShort << " head " << head;
                EXPECT_EQ(memo.advance(), plain.advance()) << c.name << cutShort << " head " << head;
                // The counter equals the nesting number only up to the first find, because a find
                // advances past the heads inside its range. Later finds are therefore not
                // recorded.
                if (memo.isFound() && !foundHead) foundHead = head;
                at = text.find("DBM0", at + static_cast<std::size_t>(memo.advance()));
            }
            // A cut removes the last chunk: the tail's INFO, or the last head's NAME.
            const bool tailCut = cutShort && !c.tail.empty();
            EXPECT_EQ(foundHead, tailCut ? std::nullopt : c.foundHead) << c.name << cutShort;
        }
    }
}

// --- Real players ------------------------------------------------------------------

std::string field(const std::map<std::string, std::string>& fields, const std::string& name) {
    // A placeholder instead of an exception lets the comparison fail with a readable value when
    // the player leaves a field out.
    return fields.contains(name) ? fields.at(name) : "(missing)";
}

// The expected values are text, as the players print them, and are compared without being parsed
// into numbers.
struct PlayerCase {
    const char* name;
    Bytes module;
    const char* title;
    const char* channels;
    const char* patterns;
    const char* samples;
};

std::vector<PlayerCase> playerCases() {
    return {
        {"the real module", realModule(), "Sample Default Panning", "4", "1", "3"},
        {"one sample", makeDbm(), "tunedrg dbm", "4", "1", "1"},
        {"three samples, eight channels, three patterns",
         makeDbm({.name = "three", .sampleFrames = {100, 20, 33}, .patterns = 3, .channels = 8}), "three",
         "8", "3", "3"},
    };
}

// The range found at an odd offset, written to a file of its own as the copy would be.
std::filesystem::path writtenCopy(const ScratchDir& dir, const PlayerCase& c) {
    // Cuts the module out by the recognizer's own range, so a wrong start or size reaches the
    // player as a damaged file. If nothing is found, an empty file is written and the test goes on
    // to fail at the player too.
    const Bytes file = concat({filler(1001, 3), c.module, filler(777, 5)});
    const auto find = foundAt(file, 1001);
    EXPECT_TRUE(find) << c.name;
    dir.write("mus_0.dbm", find ? slice(file, find->start, find->size) : Bytes{});
    return dir / "mus_0.dbm";
}

TEST(DbmCopies, OpenMpt123ReadsTheFoundRanges) {
    const auto player = findTool("openmpt123");
    if (!player) GTEST_SKIP() << "openmpt123 is not installed: skipped the player check of the DBM copies";
    for (const PlayerCase& c : playerCases()) {
        // The copy has the same name in every case, so each case gets a directory of its own.
        ScratchDir dir;
        const auto shown = openmptInfo(*player, writtenCopy(dir, c));
        EXPECT_EQ(field(shown, "Type"), "dbm (DigiBooster Pro)") << c.name;
        EXPECT_EQ(field(shown, "Title"), c.title) << c.name;
        EXPECT_EQ(field(shown, "Channels"), c.channels) << c.name;
        EXPECT_EQ(field(shown, "Patterns"), c.patterns) << c.name;
        EXPECT_EQ(field(shown, "Samples"), c.samples) << c.name;
    }
}

TEST(DbmCopies, XmpLoadsTheFoundRanges) {
    const auto xmp = findTool("xmp");
    if (!xmp) GTEST_SKIP() << "xmp is not installed: skipped the second player check of the DBM copies";
    for (const PlayerCase& c : playerCases()) {
        ScratchDir dir;
        const ToolResult loaded = runTool(*xmp, {"--load-only", writtenCopy(dir, c).string()});
        // The two streams are joined so that the checks hold whichever one the player writes its
        // report to.
        const std::string shown = loaded.output + loaded.errors;
        EXPECT_EQ(loaded.exitCode, 0) << c.name << shown;
        EXPECT_NE(shown.find(std::string("Module name  : ") + c.title), std::string::npos) << c.name << shown;
        // The line break behind the number keeps an expected "3" from matching "30".
        EXPECT_NE(shown.find(std::string("Patterns     : ") + c.patterns + "\n"), std::string::npos)
            << c.name << shown;
        EXPECT_NE(shown.find(std::string("Samples      : ") + c.samples + "\n"), std::string::npos)
            << c.name << shown;
    }
}

// --- Through the command line ---------------------------------------------------------

// The finds of a run with /LIST /Y over the data file GAME.DAT of dir, with the switches.
std::vector<ListedFind> listedFinds(const ScratchDir& dir, std::vector<std::string> switches) {
    std::vector<std::string> arguments = {"GAME.DAT", "/LIST", "/Y"};
    arguments.insert(arguments.end(), switches.begin(), switches.end());
    // The relative name GAME.DAT resolves against the working directory, which is also where the
    // copies land.
    const CliResult result = runCli({.arguments = arguments, .workDir = dir.path()});
    EXPECT_EQ(result.exitCode, 0) << result.errors;
    return listedFindsOf(result.output);
}

TEST(DbmCli, FoundWithItsSwitchAndWithAllCopiedWholeAndReadByThePlayers) {
    const Bytes real = realModule();
    const Bytes built =
        makeDbm({.name = "built", .sampleFrames = {100, 20, 33}, .patterns = 3, .channels = 8});
    ScratchDir dir;
    dir.write("GAME.DAT", concat({filler(40001), real, filler(333), built, filler(77)}));
    // The second module starts behind the leading filler, the whole first module and the 333 bytes
    // between them.
    const std::int64_t builtAt = 40001 + sizeOf(real) + 333;
    const std::vector<ListedFind> expected = {{"dbm", 40001, sizeOf(real), "mus_0.dbm"},
                                              {"dbm", builtAt, sizeOf(built), "mus_1.dbm"}};
    EXPECT_EQ(listedFinds(dir, {"/dbm"}), expected);
    EXPECT_EQ(dir.read("mus_0.dbm"), real);
    EXPECT_EQ(dir.read("mus_1.dbm"), built);
    EXPECT_TRUE(listedFinds(dir, {}).empty()) << "a run without the switch finds nothing here";

    // A new directory makes sure that the copies read below come from the /ALL run and not from
    // the one before.
    ScratchDir all;
    all.write("GAME.DAT", dir.read("GAME.DAT"));
    EXPECT_EQ(listedFinds(all, {"/ALL"}), expected);
    EXPECT_EQ(all.read("mus_0.dbm"), real);

    const auto openmpt = findTool("openmpt123");
    // Skipping returns from the test, so the player checks stand behind all expectations that need
    // no installed tool.
    if (!openmpt)
        GTEST_SKIP() << "openmpt123 is not installed: skipped the player check of the DBM copies of the CLI";
    // The same player reads the corpus file and its copy, so the fields are compared with each
    // other and not with fixed text that may differ between player versions.
    const auto original = openmptInfo(
        *openmpt, std::filesystem::path(TUNEDRG_CORPUS_DIR) / "libxmp-testdata__dbm_smpl_setpan.dbm");
    const auto copied = openmptInfo(*openmpt, all / "mus_0.dbm");
    for (const char* name : {"Type", "Title", "Channels", "Patterns", "Samples"})
        EXPECT_EQ(field(copied, name), field(original, name)) << name;
    if (const auto xmp = findTool("xmp")) {
        const ToolResult loaded = runTool(*xmp, {"--load-only", (all / "mus_0.dbm").string()});
        EXPECT_EQ(loaded.exitCode, 0) << loaded.output << loaded.errors;
        EXPECT_NE((loaded.output + loaded.errors).find("Module type  : DigiBooster Pro 2.21 DBM0"),
                  std::string::npos)
            << loaded.output << loaded.errors;
    }
}

}  // namespace
}  // namespace tunedrg::test
