// IMF: the walk from the order list through every pattern, instrument and sample, at
// odd offsets; cut files, the header's ranges and the magics that keep a walk in step,
// the real file, the walks a file of headers shares, and what players read from a
// constructed module.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "formats/trackers/imf.hpp"
#include "platform/byte_source.hpp"
#include "second_wave_imf.hpp"
#include "support/cli.hpp"
#include "support/corpus.hpp"
#include "support/counting_source.hpp"
#include "support/recognize.hpp"
#include "support/scan_cases.hpp"
#include "support/tools.hpp"

namespace tunedrg::test {
namespace {

Bytes patched(Bytes module, std::size_t offset, std::initializer_list<std::uint8_t> bytes) {
    for (const std::uint8_t byte : bytes) module.at(offset++) = byte;
    return module;
}

Verdict recognizeModuleAt(const Bytes& file, std::int64_t start) {
    return recognizeInMemory(recognizeImf, file, start + 60);
}

std::string titleOf(const Verdict& verdict) {
    const auto bytes = verdict.find().title->bytes();
    return {bytes.begin(), bytes.end()};
}

TEST(Imf, FoundWholeAtAnOddOffset) {
    const struct {
        const char* name;
        ImfLayout layout;
    } cases[] = {
        {"one pattern, one instrument of one sample", {}},
        {"instruments of 0, 1 and 3 samples", {.patterns = 3, .instruments = {{}, {10}, {5, 0, 70}}}},
        {"no patterns, no instruments: the order list ends it", {.patterns = 0, .instruments = {}}},
        {"the other sample magic", {.sampleMagic = "IW10"}},
        {"an instrument without samples last", {.instruments = {{64}, {}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes module = makeImf(c.layout);
        const Bytes file = concat({filler(1001), module, ascii("FCFCUFF100"), filler(33)});
        const Verdict verdict = recognizeModuleAt(file, 1001);
        ASSERT_TRUE(verdict.isFound());
        EXPECT_EQ(verdict.find().start, 1001);
        EXPECT_EQ(verdict.find().size, sizeOf(module));
        EXPECT_EQ(verdict.advance(), sizeOf(module) - 60);
        EXPECT_EQ(verdict.find().shortName, "imf");
        EXPECT_EQ(verdict.find().extension, ".imf");
        std::string title(c.layout.title);
        title.resize(32, '\0');
        EXPECT_EQ(titleOf(verdict), title);
    }
    EXPECT_EQ(makeImf({.patterns = 0, .instruments = {}}).size(), 832u);
    const Bytes module = makeImf({.patterns = 2, .instruments = {{3}, {}, {4, 5}}});
    for (std::size_t length = 64; length < module.size(); ++length) {
        const Bytes cut(module.begin(), module.begin() + static_cast<std::ptrdiff_t>(length));
        ASSERT_FALSE(recognizeModuleAt(cut, 0).isFound()) << "cut to " << length;
    }
    EXPECT_FALSE(recognizeInMemory(recognizeImf, module, 59).isFound()) << "a pattern before offset 60";
}

TEST(Imf, HeaderRangesAndTheMagicsThatKeepTheWalkInStep) {
    const Bytes module = makeImf({.patterns = 1, .instruments = {{16}}});
    const std::size_t instrument = 832 + 71;  // behind the pattern of one note
    const std::size_t sample = instrument + 384;
    const struct {
        const char* name;
        std::size_t offset;
        std::initializer_list<std::uint8_t> bytes;
        bool found;
    } cases[] = {
        {"256 orders", 32, {0, 1}, true},
        {"257 orders", 32, {1, 1}, false},
        {"256 instruments", 36, {0, 1}, false},
        {"BPM 32", 49, {32}, true},
        {"BPM 31", 49, {31}, false},
        {"master volume 65", 50, {65}, false},
        {"amplification 4", 51, {4}, true},
        {"amplification 3", 51, {3}, false},
        {"amplification 128", 51, {128}, false},
        {"a channel status of 3", 64 + 16 * 7 + 15, {3}, false},
        {"every channel but the last off", 64 + 16 * 31 + 15, {0}, true},
        {"a pattern length below its own head", 832, {3, 0}, false},
        {"a pattern length past the end", 832, {0xFF, 0xFF}, false},
        {"no instrument magic", instrument + 380, {'I', 'I', '1', '1'}, false},
        {"four zero bytes for the instrument magic", instrument + 380, {0, 0, 0, 0}, true},
        {"no sample magic", sample + 60, {'I', 'S', '2', '0'}, false},
        {"a sample count past the end", instrument + 378, {2, 0}, false},
        {"a sample length past the end", sample + 16, {0xFF, 0xFF, 0xFF, 0xFF}, false},
    };
    for (const auto& c : cases) {
        Bytes changed = patched(module, c.offset, c.bytes);
        if (std::string_view(c.name).starts_with("every channel")) {
            for (std::size_t channel = 0; channel < 31; ++channel) changed[64 + 16 * channel + 15] = 2;
        }
        EXPECT_EQ(recognizeModuleAt(changed, 0).isFound(), c.found) << c.name;
    }
    Bytes allOff = module;
    for (std::size_t channel = 0; channel < 32; ++channel) allOff[64 + 16 * channel + 15] = 2;
    EXPECT_FALSE(recognizeModuleAt(allOff, 0).isFound()) << "every channel off";
}

TEST(Imf, TheRealFileAtOddOffsets) {
    const Bytes module = corpusFile("libxmp-testdata__finefx_imf.imf");
    ASSERT_EQ(module.size(), 4492u);
    for (const std::size_t offset : {1u, 777u, 40001u}) {
        const Bytes file = concat({filler(offset), module, filler(129)});
        const Verdict verdict = recognizeModuleAt(file, static_cast<std::int64_t>(offset));
        ASSERT_TRUE(verdict.isFound()) << offset;
        EXPECT_EQ(verdict.find().start, static_cast<std::int64_t>(offset));
        EXPECT_EQ(verdict.find().size, 4492);
        EXPECT_EQ(titleOf(verdict).substr(0, 26), "IMF: no S3M-style fine fx ");
    }
}

// Headers 64 bytes apart, each counting 65,535 patterns in one chain of 4-byte
// patterns behind them (entered at other links by each), then instruments whose
// magic breaks; every tenth header names fewer patterns, so that its walk ends in
// the chain and meets the broken instrument there or one that holds.
Bytes imfHeadersIntoOneChain(int headers) {
    ByteBuilder b;
    const std::size_t chain = 64 * static_cast<std::size_t>(headers) + 832;
    for (int h = 0; h < headers; ++h) {
        const std::size_t start = 64 * static_cast<std::size_t>(h);
        const std::uint16_t patterns = h % 10 == 9 ? static_cast<std::uint16_t>(1000 + h) : 0xFFFF;
        b.at(start).bytes("hostile").at(start + 32).le16(1).le16(patterns).le16(1);
        b.at(start + 48).u8(6).u8(125).u8(64).u8(48).at(start + 60).bytes("IM10");
    }
    // The channel records of every header lie in the next headers' bytes: status
    // bytes at 64 + 16 i + 15 hold 0 there, which also keeps every record's status in range.
    b.at(chain);
    for (int i = 0; i < 70000; ++i) b.le16(4).le16(64);
    return b.build();
}

TEST(Imf, WalksThatShareAChainReadItOnce) {
    constexpr int kHeaders = 120;
    const Bytes file = imfHeadersIntoOneChain(kHeaders);
    MemoryByteSource source(file);
    ImfMemory shared;
    for (int h = 0; h < kHeaders; ++h) {
        const std::int64_t find = 64 * h + 60;
        FieldReader reader(source, find, source.size());
        const Verdict remembered = recognizeImf(reader, shared);
        const Verdict plain = recognizeInMemory(recognizeImf, file, find);
        ASSERT_EQ(remembered.kind(), plain.kind()) << "header " << h;
        EXPECT_EQ(remembered.advance(), plain.advance()) << "header " << h;
        if (plain.isFound()) {
            EXPECT_EQ(remembered.find().size, plain.find().size) << "header " << h;
        }
    }
    // 120 walks of up to 65,535 steps: the chain of 70,000 links is read about once,
    // and each walk takes at most 16 steps of its own before it joins what is known.
    EXPECT_LT(shared.chains.stepsTaken(), 70000u + 16u * kHeaders);
}

const ImfLayout kPlayedLayout{.title = "tunedrg imf", .patterns = 2, .instruments = {{64}, {32, 48}}};

TEST(Imf, OpenmptReadsTheConstructedModule) {
    const auto openmpt = findTool("openmpt123");
    if (!openmpt) GTEST_SKIP() << "openmpt123 is not installed: skipped the player check of the IMF fixture";
    ScratchDir dir;
    dir.write("fixture.imf", makeImf(kPlayedLayout));
    auto info = openmptInfo(*openmpt, dir.path() / "fixture.imf");
    EXPECT_EQ(info["Type"].substr(0, 3), "imf");
    EXPECT_EQ(info["Title"], "tunedrg imf");
    EXPECT_EQ(info["Patterns"], "2");
    EXPECT_EQ(info["Samples"], "3");
}

TEST(Imf, XmpLoadsTheConstructedModule) {
    const auto xmp = findTool("xmp");
    if (!xmp) GTEST_SKIP() << "xmp is not installed: skipped the loading check of the IMF fixture";
    ScratchDir dir;
    dir.write("fixture.imf", makeImf(kPlayedLayout));
    const ToolResult loaded = runTool(*xmp, {"--load-only", (dir.path() / "fixture.imf").string()});
    EXPECT_EQ(loaded.exitCode, 0) << loaded.output << loaded.errors;
}

}  // namespace
}  // namespace tunedrg::test
