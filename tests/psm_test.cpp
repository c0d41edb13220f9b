// PSM, chunked and PSM16: exact sizes at odd offsets, cut files, the checks behind the
// signatures, what ends a chunk chain, bounded cost on hostile files, and what players
// read from the copies.
#include <gtest/gtest.h>

#include <map>

#include "formats/core/byte_order.hpp"
#include "formats/trackers/psm.hpp"
#include "platform/cp866.hpp"
#include "second_wave_psm.hpp"
#include "support/cli.hpp"
#include "support/counting_source.hpp"
#include "support/player_fields.hpp"
#include "support/recognize.hpp"
#include "support/recognizer_scan.hpp"
#include "support/tools.hpp"

namespace tunedrg::test {
namespace {

// Turns raw title bytes into a string, padding included, so that a mismatch prints readably and a
// wrong pad byte still fails the comparison.
std::string text(std::span<const std::uint8_t> bytes) { return {bytes.begin(), bytes.end()}; }

// Overwrites bytes without changing the size. The module is taken by value, so one base module can
// serve every case of a table, and at() throws for an offset past the end instead of writing
// there.
Bytes patched(Bytes module, std::size_t offset, std::initializer_list<std::uint8_t> bytes) {
    for (const std::uint8_t byte : bytes) module.at(offset++) = byte;
    return module;
}

// Lowest byte first, each cast keeping the low eight bits: 300 (0x12C) becomes 2C 01 00 00.
Bytes le32Bytes(std::uint32_t value) {
    return {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
            static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
}

// Replaces four bytes in a copy of the module. The caller must keep offset + 4 within the module,
// since std::copy checks nothing.
Bytes withLe32(Bytes module, std::size_t offset, std::uint32_t value) {
    const Bytes field = le32Bytes(value);
    std::copy(field.begin(), field.end(), module.begin() + static_cast<std::ptrdiff_t>(offset));
    return module;
}

// This wrapper and the next give both recognizers one signature, so that the shared checks below
// can take either as a plain function pointer.
Verdict recognizePsmAt(const Bytes& file, std::int64_t at) {
    return recognizeInMemory(recognizePsm, file, at);
}
Verdict recognizePsm16At(const Bytes& file, std::int64_t at) {
    return recognizeInMemory(recognizePsm16, file, at);
}

// The module embedded at an odd offset, foreign bytes behind it, is found whole.
void expectFoundWhole(Verdict (*recognize)(const Bytes&, std::int64_t), const Bytes& module,
                      std::string_view title, std::size_t titleLength) {
    // The odd offset exposes a field read relative to the file instead of the module, and the
    // bytes behind expose a size taken from the end of the file.
    const Bytes file = concat({filler(1001), module, filler(33)});
    const Verdict verdict = recognize(file, 1001);
    // A fatal failure leaves this helper before find() is read from a verdict that has none; the
    // caller's loop still goes on to its next case.
    ASSERT_TRUE(verdict.isFound());
    const Find& find = verdict.find();
    EXPECT_EQ(find.start, 1001);
    EXPECT_EQ(find.size, static_cast<std::int64_t>(module.size()));
    // After a find the scan must move on by the whole module, or it would look for signatures
    // inside what it has just reported.
    EXPECT_EQ(verdict.advance(), find.size);
    static constexpr Cp866Text kHeader{"Найден PSM"};
    EXPECT_EQ(find.header, kHeader.view());
    EXPECT_EQ(find.shortName, "psm");
    EXPECT_EQ(find.extension, ".psm");
    // A module without a title must leave the field unset, not set to an empty or blank string.
    if (title.empty()) {
        EXPECT_FALSE(find.title);
        return;
    }
    ASSERT_TRUE(find.title);
    std::string expected(title);
    // The two layouts pad differently, and the field length tells them apart: 32 bytes are filled
    // with spaces (chunked), 59 with NULs (PSM16). "odd" is thus expected with 29 spaces behind
    // it, "silver" with 53 NULs.
    expected.resize(titleLength, titleLength == 32 ? ' ' : '\0');
    EXPECT_EQ(text(find.title->bytes()), expected);
}

// Tries every prefix from the four signature bytes up to one byte short of the module, so no
// missing tail may go unnoticed. Each length is copied and recognized afresh, which makes the cost
// quadratic in the module's size: pass small modules.
void expectEveryCutRejected(Verdict (*recognize)(const Bytes&, std::int64_t), const Bytes& module) {
    for (std::size_t length = 4; length < module.size(); ++length) {
        const Bytes cut(module.begin(), module.begin() + static_cast<std::ptrdiff_t>(length));
        ASSERT_FALSE(recognize(cut, 0).isFound()) << "cut to " << length;
    }
}

// ---- chunked PSM ------------------------------------------------------------------

TEST(Psm, FoundWholeAtAnOddOffset) {
    const struct {
        const char* name;
        PsmLayout layout;
    } cases[] = {
        {"one pattern, one sample", {}},
        {"no title: SDFT first", {.title = ""}},
        {"three patterns, odd sample lengths (no pad bytes)",
         {.title = "odd", .channels = 8, .patterns = 3, .sampleLengths = {33, 1, 64}}},
        {"no samples", {.sampleLengths = {}}},
        {"a length field that counts from offset 8", {.riffStyleLength = true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expectFoundWhole(recognizePsmAt, makePsm(c.layout), c.layout.title, 32);
    }
    // Run on the default layout alone, once, because it recognizes the module at every possible
    // length.
    expectEveryCutRejected(recognizePsmAt, makePsm());
}

TEST(Psm, TheLengthFieldAndTheChunkChainMustAgree) {
    const Bytes module = makePsm();
    // The 12 bytes left out are the signature, the length field itself and "FILE"; the first chunk
    // starts right behind them.
    const std::uint32_t length = static_cast<std::uint32_t>(module.size() - 12);
    // With 64 bytes behind the module, a length that is one too long still ends inside the file.
    // The rejection then comes from the disagreement with the chunk chain and not from the file
    // being too short.
    const Bytes behind = filler(64);
    // Offsets in the patches follow the built module: the TITL chunk starts at 12, its 8-byte head
    // and 32-byte title put SDFT at 52, and the SDFT body starts at 60.
    const struct {
        const char* name;
        Bytes file;
        bool found;
    } cases[] = {
        {"as built", concat({module, behind}), true},
        {"length one short", concat({withLe32(module, 4, length - 1), behind}), false},
        {"length one long", concat({withLe32(module, 4, length + 1), behind}), false},
        {"length counted from offset 8", concat({withLe32(module, 4, length + 4), behind}), true},
        {"length past the file", withLe32(module, 4, length + 100), false},
        {"no FILE", patched(module, 8, {'F', 'I', 'L', 'X'}), false},
        {"first chunk neither TITL nor SDFT", patched(module, 12, {'S', 'O', 'N', 'G'}), false},
        {"SDFT not MAINSONG", patched(module, 12 + 8 + 32 + 8, {'M', 'A', 'I', 'N', 'S', 'O', 'N', 'X'}),
         false},
        {"a chunk of another id inside", patched(module, 12 + 8 + 32, {'S', 'D', 'F', 'X'}), false},
        // Another module right behind ends the chain as foreign bytes do.
        {"another PSM behind", concat({module, module}), true},
        // A chunk of the module's ids right behind carries the chain past the length's end.
        {"a TITL chunk behind", concat({module, ascii("TITL"), le32Bytes(4), ascii("abcd")}), false},
    };
    for (const auto& c : cases) {
        const Verdict verdict = recognizePsmAt(c.file, 0);
        EXPECT_EQ(verdict.isFound(), c.found) << c.name;
        if (verdict.isFound()) {
            // The expected size is the same for each accepted case, also where the length field is
            // 4 higher: that field may count from offset 8 or 12, but the module ends in the same
            // place.
            EXPECT_EQ(verdict.find().size, static_cast<std::int64_t>(module.size())) << c.name;
        }
    }
}

TEST(Psm, SizeFromTheLengthAndTheChainEnd) {
    // Length 100 fits a chain that ends at 12 + 100 = 112 or at 8 + 100 = 108. An end of 111
    // matches neither, so there is no size.
    EXPECT_EQ(psmSize(100, 112), 112);
    EXPECT_EQ(psmSize(100, 108), 108);
    EXPECT_EQ(psmSize(100, 111), std::nullopt);
    // The largest length shows that the sum is made in 64 bits: in 32 bits, 0xFFFFFFFF + 12 would
    // wrap round to 11.
    EXPECT_EQ(psmSize(0xFFFFFFFF, 12 + std::int64_t{0xFFFFFFFF}), 12 + std::int64_t{0xFFFFFFFF});
}

// Chunks of 20 bytes, each holding a PSM header whose chain starts at the next chunk
// and whose length points at the end of the chain: each walk would run the whole rest
// of the chain again without the memory.
Bytes nestedHeadersInOneChain(int chunks) {
    ByteBuilder b;
    // Each chunk is an 8-byte head and a 12-byte body, and that body is itself a complete PSM
    // header.
    const std::size_t chainEnd = static_cast<std::size_t>(chunks) * 20;
    for (int i = 0; i < chunks; ++i) {
        // Taken before the chunk is appended, so the nested header lies at + 8. Its length leads
        // to chainEnd + 1, one byte past where the chain ends, so the header is rejected. With two
        // chunks (chainEnd 40) the first length is 41 - 8 - 12 = 21, and the last is 41 - 28 - 12
        // = 1.
        const std::size_t at = b.size();
        // The header at body + 0 has its first chunk at body + 12 = the next chunk.
        b.bytes("TITL").le32(12).bytes("PSM ").le32(static_cast<std::uint32_t>(chainEnd + 1 - (at + 8) - 12));
        b.bytes("FILE");
    }
    // The filler gives the walk foreign bytes to stop at and keeps chainEnd + 1 inside the file,
    // so that a header is not turned down early for a length past the end.
    return concat({b.build(), filler(8)});
}

TEST(Psm, NestedHeadersInOneChainWalkItOnce) {
    const Bytes small = nestedHeadersInOneChain(2'000);
    const Bytes large = nestedHeadersInOneChain(16'000);
    const RecognizerScan first = scanWithRecognizer(recognizePsm, small, "PSM ");
    const RecognizerScan second = scanWithRecognizer(recognizePsm, large, "PSM ");
    // Rejection is part of the setup: a find would carry the scan past the headers nested in it,
    // and the recognizer would not be called once per header as the next check demands.
    EXPECT_TRUE(first.finds.empty());
    EXPECT_EQ(second.calls, 16'000u);
    EXPECT_FALSE(second.stalled);
    // Linear: eight times the headers cost at most about eight times the reads.
    EXPECT_LE(second.accesses, 10 * first.accesses);
    // An absolute bound beside the relative one, which by itself would also pass if both scans
    // were equally wasteful for each header.
    EXPECT_LE(second.accesses, 16'000u * 12);
    // A walk that forgot what the last one learnt would run the rest of the chain.
    const auto forgetting = [](FieldReader& reader) {
        // A new memory for each call makes every header walk to the end of the chain, the control
        // that shows the savings come from the memory.
        ChainMemory fresh;
        return recognizePsm(reader, fresh);
    };
    // The small file is enough here, as this scan is quadratic: 2,000 headers follow about 2,000 ×
    // 1,999 / 2 = 1,999,000 links, and 16,000 headers would follow 64 times as many.
    EXPECT_GT(scanWithRecognizer(forgetting, small, "PSM ").accesses, 50 * first.accesses);
}

// ---- PSM16 ------------------------------------------------------------------------

TEST(Psm16, FoundWholeAtAnOddOffset) {
    const struct {
        const char* name;
        Psm16Layout layout;
    } cases[] = {
        {"one pattern, one sample", {}},
        {"records last, as Silverball writes them",
         {.title = "silver",
          .formatVersion = 0x01,
          .patterns = 2,
          .sampleLengths = {32, 7},
          .recordsLast = true}},
        {"32 channels, five samples", {.channels = 32, .sampleLengths = {16, 1, 0, 33, 2}}},
        {"no samples", {.sampleLengths = {}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // 59 is the length of the PSM16 title field, which fills the space between the 4-byte
        // signature and the 1Ah at offset 63.
        expectFoundWhole(recognizePsm16At, makePsm16(c.layout), c.layout.title, 59);
    }
    expectEveryCutRejected(recognizePsm16At, makePsm16());
    // In the default layout the sample data ends the module, here the sample records do, so both
    // kinds of tail are cut.
    expectEveryCutRejected(recognizePsm16At, makePsm16({.recordsLast = true}));
}

TEST(Psm16, HeaderChecks) {
    const Bytes module = makePsm16();
    // The fixed header takes 146 bytes, and the "PORD" tag of the order list follows it directly.
    const std::size_t orderTag = 146;
    // Every case changes one thing in a module that is otherwise accepted. The record pointer
    // leads to the first record, with its tag in the four bytes before it: 150 therefore finds
    // "PORD" where "PSAH" belongs, and 3 would put the tag before the module.
    const struct {
        const char* name;
        Bytes file;
    } cases[] = {
        {"no 1Ah", patched(module, 63, {0x00})},
        {"song without samples", patched(module, 64, {0x01})},
        {"song type bit 1", patched(module, 64, {0x02})},
        {"format version 11h", patched(module, 65, {0x11})},
        {"pattern version 1", patched(module, 66, {0x01})},
        {"33 channels played", patched(module, 78, {33, 0})},
        {"33 channels processed", patched(module, 80, {33, 0})},
        {"no channels", patched(module, 78, {0, 0, 0, 0})},
        {"256 samples", patched(module, kPsm16SampleCountOffset, {0x00, 0x01})},
        {"a comment", withLe32(module, kPsm16CommentPointer, 146)},
        {"no PORD", patched(module, orderTag, {'P', 'O', 'R', 'X'})},
        {"no PSAH", withLe32(module, kPsm16SampleRecordPointer, 150)},
        {"a pointer below 4", withLe32(module, kPsm16SampleRecordPointer, 3)},
        {"a sample record pointer past the file", withLe32(module, kPsm16SampleRecordPointer, 0xFFFFFFF0)},
    };
    // Without this baseline the rejections below would prove nothing, since a module that is
    // refused anyway passes them all.
    EXPECT_TRUE(recognizePsm16At(module, 0).isFound());
    for (const auto& c : cases) EXPECT_FALSE(recognizePsm16At(c.file, 0).isFound()) << c.name;
    // Counterpart of the "no channels" case, which clears both counts: a zero in the played count
    // is accepted as long as the processed count is not zero.
    EXPECT_TRUE(recognizePsm16At(patched(module, 78, {0, 0}), 0).isFound()) << "channels processed alone";
}

TEST(Psm16, TheFurthestStructureEndsTheModule) {
    const Bytes module = makePsm16({.sampleLengths = {32, 16}});
    // Read from the built module, so the test follows the layout the fixture chose. Records are 64
    // bytes each.
    const std::size_t records = le32(&module[kPsm16SampleRecordPointer]);
    ASSERT_LT(records + 2 * 64, module.size()) << "the data follows the records";
    // Within a record, the offset of the sample's data is at 37 and its length at 48; adding 64
    // selects the second record.
    const std::size_t secondData = records + 64 + 37;
    const std::size_t secondLength = records + 64 + 48;
    // Room for the moved data: it starts 20 bytes behind the old end and is 16 long, so it needs
    // 36 of these 100 bytes.
    const Bytes longer = concat({module, filler(100)});
    // A sample whose data lies further on ends the module there.
    Verdict verdict =
        recognizePsm16At(withLe32(longer, secondData, static_cast<std::uint32_t>(module.size() + 20)), 0);
    ASSERT_TRUE(verdict.isFound());
    EXPECT_EQ(verdict.find().size, static_cast<std::int64_t>(module.size()) + 20 + 16);
    // A sample without bytes has no data to end, wherever its offset points.
    verdict = recognizePsm16At(withLe32(withLe32(longer, secondLength, 0), secondData,
                                        static_cast<std::uint32_t>(module.size() + 90)),
                               0);
    ASSERT_TRUE(verdict.isFound());
    // With the second sample emptied, the module ends where the first sample's data does, 16 bytes
    // earlier. Had the stray offset counted, the size would have grown by 90 instead.
    EXPECT_EQ(verdict.find().size, static_cast<std::int64_t>(module.size()) - 16);
    // A sample that runs past the file rejects the find.
    EXPECT_FALSE(recognizePsm16At(withLe32(module, secondLength, 17), 0).isFound());
}

TEST(Psm16, AFileOfNothingButThePatternCostsABoundedReadPerFind) {
    const Bytes header = makePsm16({.sampleLengths = std::vector<std::uint32_t>(kPsm16MaxSamples, 0)});
    // Headers one behind another, each pointing at the records of the first, that
    // each lie past the file: every find reads the whole table, and is rejected.
    Bytes file;
    const Bytes table(header.begin(), header.begin() + 146);
    Bytes one = withLe32(withLe32(table, 102, 0xFFFFFF00), kPsm16SampleCountOffset, kPsm16MaxSamples);
    while (file.size() < 64 * 1024) file.insert(file.end(), one.begin(), one.end());
    // Counts the bytes requested over the whole loop, so the cost of one find is the difference
    // from the value noted before it.
    CountingSource source(file);
    std::int64_t finds = 0;
    // Steps by the size of one header, so each step starts at the next copy's signature.
    for (std::int64_t at = 0; at + 146 <= source.size(); at += 146) {
        const std::int64_t before = source.bytesAsked;
        FieldReader reader(source, at, source.size());
        EXPECT_FALSE(recognizePsm16(reader).isFound());
        ASSERT_LE(source.bytesAsked - before, kPsm16MaxBytesRead) << at;
        ++finds;
    }
    // Guards against a loop that hardly ran: 64 KiB filled with 146-byte headers gives 449 of
    // them.
    EXPECT_GT(finds, 400);
}

// ---- through the program -------------------------------------------------------------

TEST(PsmCli, TheSwitchFindsBothLayoutsAndCopiesThemByteForByte) {
    // Different titles and layouts make the copies distinguishable, so a swapped order or a copy
    // cut at the wrong place fails the byte comparison.
    const Bytes chunked = makePsm({.title = "cli tune"});
    const Bytes old = makePsm16({.title = "cli old"});
    ScratchDir dir;
    dir.write("GAME.DAT", concat({filler(101), chunked, filler(3), old, filler(50)}));
    const CliResult result =
        runCli({.arguments = {"GAME.DAT", "/psm"}, .input = "a\n", .workDir = dir.path()});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_NE(result.output.find("Найден PSM\nНазвание: cli tune"), std::string::npos) << result.output;
    EXPECT_NE(result.output.find("Смещение от начала файла: 101 "), std::string::npos) << result.output;
    // Derived from the built size, because the second module follows the first after a gap of 3
    // bytes.
    const std::string oldOffset = std::to_string(101 + chunked.size() + 3);
    EXPECT_NE(result.output.find("Смещение от начала файла: " + oldOffset + " "), std::string::npos)
        << result.output;
    // Both files must exist before they are read. The single "a" in the input has to answer for
    // both finds.
    ASSERT_TRUE(dir.exists("mus_0.psm") && dir.exists("mus_1.psm")) << result.output;
    EXPECT_EQ(dir.read("mus_0.psm"), chunked);
    EXPECT_EQ(dir.read("mus_1.psm"), old);
    // /ALL finds them too; a run of the table alone does not look for them.
    const CliResult without = runCli({.arguments = {"GAME.DAT", "/ALL"}, .input = "", .workDir = dir.path()});
    EXPECT_NE(without.output.find("Найден PSM"), std::string::npos);
    const CliResult table = runCli({.arguments = {"GAME.DAT"}, .input = "", .workDir = dir.path()});
    EXPECT_EQ(table.output.find("Найден PSM"), std::string::npos);
}

// ---- players ----------------------------------------------------------------------

struct PlayerCase {
    // "chunked" selects the recognizer and also keeps the case away from xmp, which is why xmpType
    // stays empty for such cases.
    const char* name;
    Bytes module;
    bool chunked;
    // These strings are compared with what the players print, so they follow the players' wording
    // and not the program's.
    std::string type, xmpType, title;
    int channels, patterns, samples;
};

// Fields that a layout leaves out take the fixtures' defaults, so a change of those defaults
// changes the numbers expected here, such as the 4 channels, 1 pattern and 1 sample of "riff
// minded".
std::vector<PlayerCase> playerCases() {
    return {
        {"chunked", makePsm({.title = "epic tune", .channels = 6, .patterns = 2, .sampleLengths = {32, 64}}),
         true, "psm (Epic MegaGames MASI (New Version))", "", "epic tune", 6, 2, 2},
        {"chunked, length from offset 8", makePsm({.title = "riff minded", .riffStyleLength = true}), true,
         "psm (Epic MegaGames MASI (New Version))", "", "riff minded", 4, 1, 1},
        {"PSM16",
         makePsm16({.title = "silver tune", .channels = 8, .patterns = 3, .sampleLengths = {32, 48}}), false,
         "psm (Epic MegaGames MASI (Old Version))", "Protracker Studio PSM 1.00", "silver tune", 8, 3, 2},
        {"PSM16, records last",
         makePsm16(
             {.title = "silverball", .formatVersion = 0x01, .sampleLengths = {32}, .recordsLast = true}),
         false, "psm (Epic MegaGames MASI (Old Version))", "Protracker Studio PSM 0.01", "silverball", 4, 1,
         1},
    };
}

// Cuts out the range the verdict names, as a copy would be made. A module that is not found gives
// empty bytes, which the callers' checks then report as a mismatch.
Bytes foundCopy(const PlayerCase& c) {
    const Bytes file = concat({filler(211), c.module, filler(9)});
    const Verdict verdict = c.chunked ? recognizePsmAt(file, 211) : recognizePsm16At(file, 211);
    if (!verdict.isFound()) return {};
    const auto begin = file.begin() + verdict.find().start;
    return Bytes(begin, begin + verdict.find().size);
}

TEST(PsmPlayers, OpenmptReadsTheHeaderFieldsOfTheCopies) {
    const auto openmpt = findTool("openmpt123");
    if (!openmpt) GTEST_SKIP() << "openmpt123 is not installed: skipped the reading check of the PSM copies";
    for (const PlayerCase& c : playerCases()) {
        SCOPED_TRACE(c.name);
        const Bytes copy = foundCopy(c);
        // Settles that the copy is exact before the player sees it, so a later failure concerns
        // the header fields and not the cut.
        ASSERT_EQ(copy, c.module);
        ScratchDir dir;
        dir.write("copy.psm", copy);
        auto info = openmptInfo(*openmpt, dir / "copy.psm");
        expectOpenmptHeader(info, {c.type, c.title, c.channels, c.patterns, c.samples});
    }
}

TEST(PsmPlayers, XmpReadsThePsm16Copies) {
    const auto xmp = findTool("xmp");
    if (!xmp) GTEST_SKIP() << "xmp is not installed: skipped the reading check of the PSM16 copies";
    for (const PlayerCase& c : playerCases()) {
        if (c.chunked) continue;  // xmp's reader of the chunked layout wants more than the note documents
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        dir.write("copy.psm", foundCopy(c));
        const ToolResult result = runTool(*xmp, {"--load-only", (dir / "copy.psm").string()});
        // Both output streams are joined, so the checks do not depend on which of them the player
        // writes to.
        const std::string said = result.output + result.errors;
        EXPECT_NE(said.find("Module type  : " + c.xmpType + "\n"), std::string::npos) << said;
        // The closing line break makes the match exact: a title with something left behind it
        // would not pass.
        EXPECT_NE(said.find("Module name  : " + c.title + "\n"), std::string::npos) << said;
        EXPECT_NE(said.find("Patterns     : " + std::to_string(c.patterns) + "\n"), std::string::npos)
            << said;
        // Ends in a space and not a line break because more text follows the count on that line;
        // the space still keeps 8 from matching 80.
        EXPECT_NE(said.find("Channels     : " + std::to_string(c.channels) + " "), std::string::npos) << said;
    }
}

}  // namespace
}  // namespace tunedrg::test
