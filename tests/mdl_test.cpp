// MDL: Digitrakker modules sized by their block walk: exact sizes at odd offsets, the
// ends of the walk (an unknown or repeated id, a cut block), the real file, bounded
// cost per find, and what players read from the copies.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "formats/trackers/mdl.hpp"
#include "platform/cp866.hpp"
#include "second_wave_mdl.hpp"
#include "support/cli.hpp"
#include "support/corpus.hpp"
#include "support/counting_source.hpp"
#include "support/recognize.hpp"
#include "support/tools.hpp"

namespace tunedrg::test {
namespace {

// Checks how the MDL recognizer sizes a module by stepping from block to block, mostly on modules
// built by makeMdl and changed byte by byte. The recognize and foundSize helpers turn a file into
// a verdict or a bare size, and blockEnds walks the blocks independently to say where a cut file
// may end. Later tests use a corpus file, count the bytes asked of the source, and let installed
// players read a copied module.
constexpr Cp866Text kHeader{"Найден MDL"};

// Keeps zero bytes, so a padded title field compares at its full 32 bytes.
std::string text(std::span<const std::uint8_t> bytes) { return {bytes.begin(), bytes.end()}; }

Verdict recognize(const Bytes& file, std::int64_t at = 0) {
    return recognizeInMemory(recognizeMdl, file, at);
}

// A rejected file gives nullopt, so one comparison covers both the verdict and the size.
std::optional<std::int64_t> foundSize(const Bytes& file) {
    const Verdict verdict = recognize(file);
    if (!verdict.isFound()) return std::nullopt;
    return verdict.find().size;
}

// The offsets at which the module's blocks end.
std::vector<std::size_t> blockEnds(const Bytes& module) {
    std::vector<std::size_t> ends;
    // Starts behind the 4 magic bytes and the version byte. The condition leaves room for a whole
    // 6-byte block header, so the length bytes can be read.
    for (std::size_t at = 5; at + 6 <= module.size();) {
        // A block is a 2-byte id, a little-endian 32-bit length and the body: an info block at 5
        // with 124 body bytes ends at 5 + 6 + 124 = 135. The top byte is widened before its shift
        // because a value of 0x80 or more would reach the sign bit of an int.
        at += 6 + (module[at + 2] | module[at + 3] << 8 | module[at + 4] << 16 |
                   std::size_t{module[at + 5]} << 24);
        ends.push_back(at);
    }
    return ends;
}

TEST(Mdl, FoundWholeAtAnOddOffsetWithForeignBytesBehind) {
    const struct {
        const char* name;
        MdlLayout layout;
    } cases[] = {
        {"version 1.1", {}},
        {"version 0", {.version = 0x00, .title = "old"}},
        {"version 1.0 with a message", {.version = 0x10, .message = "hello\rworld"}},
        {"no samples: no IS or SA block", {.patterns = 3, .sampleLengths = {}}},
        {"32 channels, 3 samples", {.channels = 32, .sampleLengths = {32, 1, 900}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes module = makeMdl(c.layout);
        const Bytes file = concat({filler(1001), module, filler(77)});
        const Verdict verdict = recognize(file, 1001);
        ASSERT_TRUE(verdict.isFound());
        const Find& find = verdict.find();
        EXPECT_EQ(find.start, 1001);
        EXPECT_EQ(find.size, static_cast<std::int64_t>(module.size()));
        EXPECT_EQ(verdict.advance(), find.size);
        EXPECT_EQ(find.header, kHeader.view());
        EXPECT_EQ(find.shortName, "mdl");
        EXPECT_EQ(find.extension, ".mdl");
        ASSERT_TRUE(find.title);
        std::string title(c.layout.title);
        // The find carries the raw title field, so the expected text is padded with zeros to 32
        // bytes.
        title.resize(32, '\0');
        EXPECT_EQ(text(find.title->bytes()), title);
    }
    // The size from the layout: 5 header bytes, then IN (91 + 1 order + 4 names of 8),
    // PA (1 + 2 + 16 + 4 × 2), TR (2 + 2 + 3), IS (1 + 59), SA (32), each behind a
    // block header of 6 bytes.
    EXPECT_EQ(makeMdl().size(), 5u + 6 + 124 + 6 + 27 + 6 + 7 + 6 + 60 + 6 + 32);
}

TEST(Mdl, ACutInsideABlockIsRejectedAndOneAtABlockEndIsTheShorterModule) {
    const Bytes module = makeMdl({.message = "message"});
    const std::vector<std::size_t> ends = blockEnds(module);
    // The walk must land exactly on the module's end, otherwise the offsets could not serve as the
    // expected sizes below.
    ASSERT_EQ(ends.back(), module.size());
    // Starts with the magic alone, before the version byte, and stops one byte short of the whole
    // module.
    for (std::size_t length = 4; length < module.size(); ++length) {
        const Bytes cut(module.begin(), module.begin() + static_cast<std::ptrdiff_t>(length));
        const auto size = foundSize(cut);
        if (std::find(ends.begin(), ends.end(), length) != ends.end()) {
            EXPECT_EQ(size, static_cast<std::int64_t>(length));
            continue;
        }
        // Fewer bytes than a block header behind a block end the walk there; a block
        // whose body is cut, or no info block, rejects the find.
        const auto before = std::upper_bound(ends.begin(), ends.end(), length);
        // The entry before the upper bound is the last block end inside the cut. With an end at
        // 135, a cut to 138 leaves 3 stray bytes and gives 135; a cut to 141 leaves a whole header
        // without its body and is rejected.
        if (before != ends.begin() && length - *std::prev(before) < 6) {
            EXPECT_EQ(size, static_cast<std::int64_t>(*std::prev(before))) << length;
        } else {
            EXPECT_FALSE(size) << length;
        }
    }
}

TEST(Mdl, TheWalkEndsAtAnUnknownOrRepeatedIdAndACutBlockRejects) {
    // A foreign tail must leave the size unchanged, while a known id not yet seen belongs to the
    // module: ME with 3 bytes adds 6 + 3 = 9. Such a block has to fit, so one that claims 255
    // bytes and has 2 rejects the module. A second module ends the walk because its first two
    // magic bytes, DM, are read as an unknown id.
    const Bytes module = makeMdl();
    const auto size = static_cast<std::int64_t>(module.size());
    const struct {
        const char* name;
        Bytes behind;
        std::optional<std::int64_t> size;
    } cases[] = {
        {"an unknown id", mdlBlock("XX", Bytes(10)), size},
        {"lower case", mdlBlock("in", Bytes(10)), size},
        {"a second info block", mdlBlock("IN", Bytes(200)), size},
        {"a second sample data block", mdlBlock("SA", Bytes(3)), size},
        {"another module", makeMdl(), size},
        {"a block the module lacks", mdlBlock("ME", Bytes(3, 'a')), size + 9},
        {"a block the module lacks, cut by the end of the file", Bytes{'M', 'E', 0xFF, 0, 0, 0, 1, 2},
         std::nullopt},
        {"three bytes", Bytes{'P', 'N', 0}, size},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(foundSize(concat({module, c.behind})), c.size);
    }
}

TEST(Mdl, HeaderChecks) {
    const Bytes module = makeMdl();
    // Each call patches a fresh copy, so the cases do not build on one another.
    const auto patched = [&](std::size_t offset, std::initializer_list<std::uint8_t> bytes) {
        Bytes copy = module;
        for (const std::uint8_t byte : bytes) copy.at(offset++) = byte;
        return copy;
    };
    // 0x1F is the highest version byte accepted here and 0x20 the first one refused.
    EXPECT_TRUE(foundSize(patched(4, {0x1F})));
    EXPECT_FALSE(foundSize(patched(4, {0x20}))) << "version 2";
    EXPECT_FALSE(foundSize(patched(5, {'X'}))) << "the first block unknown: no info block";
    // An info block too short for its order list.
    EXPECT_FALSE(foundSize(patched(11 + 52, {0xFF, 0x00})));
    // Offset 7 is the info block's length field; 90 is one less than the 91 bytes that stand
    // before the order list.
    EXPECT_FALSE(foundSize(patched(7, {90, 0, 0, 0})));
    // Blocks in another order: the info block need not be first.
    const Bytes info(module.begin() + 5, module.begin() + 5 + 6 + 124);
    Bytes reordered(module.begin(), module.begin() + 5);
    reordered.insert(reordered.end(), module.begin() + 5 + 6 + 124, module.end());
    // Moving the block to the end keeps the total size, so the same size is expected.
    reordered.insert(reordered.end(), info.begin(), info.end());
    EXPECT_EQ(foundSize(reordered), static_cast<std::int64_t>(module.size()));
    // Blocks without an info block are no module.
    EXPECT_FALSE(
        foundSize(Bytes(reordered.begin(), reordered.end() - static_cast<std::ptrdiff_t>(info.size()))));
}

TEST(Mdl, TheRealFileIsFoundWhole) {
    const Bytes module = corpusFile("libxmp-testdata__PERIOD.MDL");
    ASSERT_EQ(module.size(), 700u);
    // The last offset lies beyond 65536, so a start held in 16 bits would come out wrong.
    for (const std::size_t offset : {std::size_t{3}, std::size_t{1001}, std::size_t{65537}}) {
        const Bytes file = concat({filler(offset), module, filler(45)});
        const Verdict verdict = recognize(file, static_cast<std::int64_t>(offset));
        ASSERT_TRUE(verdict.isFound());
        EXPECT_EQ(verdict.find().start, static_cast<std::int64_t>(offset));
        EXPECT_EQ(verdict.find().size, 700);
        // The title opens the info body, hence offset 11 in the module.
        EXPECT_EQ(text(verdict.find().title->bytes()), text(std::span(module).subspan(11, 32)));
    }
}

TEST(Mdl, AFileOfHeadersWithEveryBlockCostsABoundedReadPerFind) {
    // Each header holds ten of the blocks, then a sample data block whose body runs
    // past the end of the file: every walk reads eleven block headers, then rejects.
    Bytes unit = concat({Bytes{'D', 'M', 'D', 'L', 0x11}, mdlBlock("IN", Bytes(91))});
    for (const char* id : {"ME", "PA", "PN", "TR", "II", "VE", "PE", "FE", "IS"})
        unit = concat({unit, mdlBlock(id, {})});
    // The length is 0x7FFFFFFF, far more than the file holds, so the walk fails only at its last
    // block.
    unit = concat({unit, Bytes{'S', 'A', 0xFF, 0xFF, 0xFF, 0x7F}});
    Bytes file;
    while (file.size() < 256 * 1024) file.insert(file.end(), unit.begin(), unit.end());
    CountingSource source(file);
    std::int64_t finds = 0;
    // A unit is 5 + 97 + 9 × 6 + 6 = 162 bytes, and stepping by it puts each start on a magic.
    for (std::int64_t at = 0; at + 4 <= source.size(); at += static_cast<std::int64_t>(unit.size())) {
        const std::int64_t before = source.bytesAsked;
        FieldReader reader(source, at, source.size());
        EXPECT_FALSE(recognizeMdl(reader).isFound());
        // The counter runs on over the whole loop, so the cost of one find is the difference from
        // the value before it.
        ASSERT_LE(source.bytesAsked - before, kMdlMaxBytesRead) << at;
        ++finds;
    }
    // Guards against a loop that hardly runs; 256 KiB of 162-byte units gives 1619 starts.
    EXPECT_GT(finds, 1000);
}

TEST(MdlPlayers, OpenmptAndXmpReadTheHeaderFieldsOfTheCopies) {
    const Bytes module =
        makeMdl({.title = "digi tune", .channels = 6, .patterns = 2, .sampleLengths = {300, 20}});
    const Bytes file = concat({filler(99), module, filler(9)});
    const Verdict verdict = recognize(file, 99);
    ASSERT_TRUE(verdict.isFound());
    // The copy is cut by the recognized size, so the players read what the recognizer marked out
    // and not the built module itself.
    const Bytes copy(file.begin() + 99, file.begin() + 99 + verdict.find().size);
    ASSERT_EQ(copy, module);
    ScratchDir dir;
    dir.write("copy.mdl", copy);
    if (const auto openmpt = findTool("openmpt123")) {
        auto info = openmptInfo(*openmpt, dir / "copy.mdl");
        EXPECT_EQ(info["Type"], "mdl (Digitrakker)");
        EXPECT_EQ(info["Title"], "digi tune");
        EXPECT_EQ(info["Channels"], "6");
        EXPECT_EQ(info["Patterns"], "2");
        EXPECT_EQ(info["Samples"], "2");
    } else {
        GTEST_SKIP() << "openmpt123 is not installed";
    }
    if (const auto xmp = findTool("xmp")) {
        const ToolResult result = runTool(*xmp, {"--load-only", (dir / "copy.mdl").string()});
        // Both streams are joined, so it does not matter on which one xmp prints its report.
        const std::string said = result.output + result.errors;
        EXPECT_NE(said.find("Module type  : Digitrakker MDL 1.1\n"), std::string::npos) << said;
        EXPECT_NE(said.find("Module name  : digi tune\n"), std::string::npos) << said;
        EXPECT_NE(said.find("Patterns     : 2\n"), std::string::npos) << said;
    } else {
        GTEST_SKIP() << "xmp is not installed";
    }
}

}  // namespace
}  // namespace tunedrg::test
