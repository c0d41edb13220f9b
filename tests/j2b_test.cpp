// J2B: sized by its header's length fields, without inflating; the fields that must
// agree; the real file of tests/corpus found whole and read by players.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "formats/trackers/j2b.hpp"
#include "platform/cp866.hpp"
#include "second_wave_j2b.hpp"
#include "support/cli.hpp"
#include "support/corpus.hpp"
#include "support/recognize.hpp"
#include "support/tools.hpp"

namespace tunedrg::test {
namespace {

// Checks the J2B recognizer on built files and on one real file from the corpus. The small helpers
// return altered copies of a file, and recognizeAt runs the recognizer in memory at a given
// offset. The first two tests look at the verdict alone: start, size and text fields, then single
// header fields set to wrong values. The last one runs the whole program in a scratch directory
// and hands the extracted copy to outside players, so it depends on which of them are installed.
constexpr const char* kRealFile = "libxmp-testdata__gal4_smpl_setpan.j2b";

Bytes realFile() { return corpusFile(kRealFile); }

// The file is taken by value, so a shared base file stays intact between cases; at() throws if a
// patch would run past the end.
Bytes patched(Bytes file, std::size_t offset, std::initializer_list<std::uint8_t> bytes) {
    for (const std::uint8_t byte : bytes) file.at(offset++) = byte;
    return file;
}

// Writes the lowest byte first: 65 becomes 41 00 00 00 in hex.
Bytes withLe32(Bytes file, std::size_t offset, std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
        file.at(offset + static_cast<std::size_t>(i)) = static_cast<std::uint8_t>(value >> (8 * i));
    return file;
}

Verdict recognizeAt(const Bytes& file, std::int64_t at) { return recognizeInMemory(recognizeJ2b, file, at); }

TEST(J2b, FoundWholeAtAnOddOffsetWithForeignBytesBehind) {
    const struct {
        const char* name;
        Bytes file;
    } cases[] = {
        {"RIFF AM inside", makeJ2b()},
        {"RIFF AMFF inside", makeJ2b({.amff = true, .packedBytes = 3})},
        {"the real file", realFile()},
    };
    static constexpr Cp866Text kHeader{"Найден J2B"};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The header takes 24 bytes, so a longer file is sure to hold packed data too.
        ASSERT_GT(c.file.size(), 24u);
        // Behind it another J2B's header: the first ends where its total length says.
        const Bytes file = concat({filler(1001), c.file, makeJ2b(), filler(7)});
        const Verdict verdict = recognizeAt(file, 1001);
        ASSERT_TRUE(verdict.isFound());
        EXPECT_EQ(verdict.find().start, 1001);
        EXPECT_EQ(verdict.find().size, static_cast<std::int64_t>(c.file.size()));
        // The recognizer is called at the find's own first byte, so the advance equals the size
        // and the scan goes on right behind the file.
        EXPECT_EQ(verdict.advance(), verdict.find().size);
        EXPECT_EQ(verdict.find().header, kHeader.view());
        EXPECT_EQ(verdict.find().shortName, "j2b");
        EXPECT_EQ(verdict.find().extension, ".j2b");
        EXPECT_FALSE(verdict.find().title);
        // Tries each proper prefix, from the empty file to one byte short; the total length in the
        // header then reaches past the end, or the header itself is cut.
        for (std::size_t length = 0; length < c.file.size(); ++length) {
            const Bytes cut(c.file.begin(), c.file.begin() + static_cast<std::ptrdiff_t>(length));
            ASSERT_FALSE(recognizeAt(cut, 0).isFound()) << "cut to " << length;
        }
    }
}

TEST(J2b, TheHeaderFieldsMustAgree) {
    // With 40 packed bytes the total is 64, so 65 and 39 below each miss agreement by one. The
    // pairs 24 and 0, 25 and 1, and the two huge values do agree, so other checks have to reject
    // them.
    const Bytes file = makeJ2b({.packedBytes = 40});
    const struct {
        const char* name;
        Bytes file;
    } cases[] = {
        {"magic DE AD BE EF", patched(file, 6, {0xBE, 0xEF})},
        {"magic DE AD BA AF", patched(file, 6, {0xBA, 0xAF})},
        {"total one more than 24 + packed", withLe32(file, kJ2bTotalLengthOffset, 65)},
        {"packed one less than total - 24", withLe32(file, kJ2bPackedLengthOffset, 39)},
        {"nothing packed", withLe32(withLe32(file, kJ2bTotalLengthOffset, 24), kJ2bPackedLengthOffset, 0)},
        {"one byte packed", withLe32(withLe32(file, kJ2bTotalLengthOffset, 25), kJ2bPackedLengthOffset, 1)},
        {"a total past the file", withLe32(withLe32(file, kJ2bTotalLengthOffset, 0xFFFFFFFF),
                                           kJ2bPackedLengthOffset, 0xFFFFFFFF - 24)},
        {"not deflate", patched(file, 24, {0x77, 0xDA})},
        {"a zlib header check that fails", patched(file, 24, {0x78, 0xDB})},
    };
    // The unpatched file must pass, or the rejections below would prove nothing about the patched
    // fields.
    EXPECT_TRUE(recognizeAt(file, 0).isFound());
    // zlib's first two bytes, read as a big-endian number, must divide by 31: 0x789C is 30876 = 31
    // × 996, while 0x78DB leaves a remainder of 1.
    EXPECT_TRUE(recognizeAt(patched(file, 24, {0x78, 0x9C}), 0).isFound()) << "another compression level";
    for (const auto& c : cases) EXPECT_FALSE(recognizeAt(c.file, 0).isFound()) << c.name;
    EXPECT_EQ(j2bSize(24 + 40, 40), 64);
    // The largest total needs a 64-bit result; as a signed 32-bit number it would turn negative.
    EXPECT_EQ(j2bSize(0xFFFFFFFF, 0xFFFFFFFF - 24), std::int64_t{0xFFFFFFFF});
    // In 32 bits 24 + 0xFFFFFFFF wraps to 23 and would seem to match this total.
    EXPECT_EQ(j2bSize(23, 0xFFFFFFFF), std::nullopt) << "the sum does not wrap";
}

// Through the program: /ALL finds the real file at an odd offset among filler and
// copies it byte for byte; players read the copy as they read the original.
TEST(J2bPlayers, PlayersReadTheCopyOfTheRealFileAsTheOriginal) {
    const Bytes original = realFile();
    ScratchDir dir;
    dir.write("GAME.DAT", concat({filler(333), original, filler(12)}));
    dir.write("original.j2b", original);
    const CliResult result =
        runCli({.arguments = {"GAME.DAT", "/ALL"}, .input = "a\n", .workDir = dir.path()});
    EXPECT_EQ(result.exitCode, 0);
    // The space after 333 keeps a longer number such as 3330 from matching.
    EXPECT_NE(result.output.find("Смещение от начала файла: 333 "), std::string::npos) << result.output;
    ASSERT_TRUE(dir.exists("mus_0.j2b")) << result.output;
    ASSERT_EQ(dir.read("mus_0.j2b"), original);
    const auto openmpt = findTool("openmpt123");
    const auto xmp = findTool("xmp");
    if (openmpt) {
        auto copyInfo = openmptInfo(*openmpt, dir / "mus_0.j2b");
        auto originalInfo = openmptInfo(*openmpt, dir / "original.j2b");
        // A fixed type is checked too, since two files misread in the same way would still compare
        // equal.
        EXPECT_EQ(copyInfo["Type"], "j2b (Galaxy Sound System (old version))");
        for (const char* field : {"Type", "Title", "Channels", "Patterns", "Samples"})
            EXPECT_EQ(copyInfo[field], originalInfo[field]) << field;
    }
    if (xmp) {
        const ToolResult result = runTool(*xmp, {"--load-only", (dir / "mus_0.j2b").string()});
        const std::string said = result.output + result.errors;
        EXPECT_NE(said.find("Module type  : Galaxy Music System 4.0\n"), std::string::npos) << said;
        EXPECT_NE(said.find("Patterns     : 1\n"), std::string::npos) << said;
    }
    // GTEST_SKIP leaves the test at once, so both skips stand behind the checks; a missing player
    // then does not drop the other's.
    if (!openmpt) GTEST_SKIP() << "openmpt123 is not installed: skipped its reading check of the J2B copy";
    if (!xmp) GTEST_SKIP() << "xmp is not installed: skipped its reading check of the J2B copy";
}

}  // namespace
}  // namespace tunedrg::test
