// /UNPACK over whole runs of the program: finds inside every kind of stream, their
// chains in the report and the listing, copies from the decoded bytes, streams inside
// streams up to the depth limit, overlapping members decoded once, chance headers,
// checksum mismatches and limits said on standard error.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "archives.hpp"
#include "fixtures.hpp"
#include "support/cli.hpp"
#include "support/transcript.hpp"
#include "unpack/codec.hpp"

namespace tunedrg {
namespace {

using test::Bytes;
using test::ScratchDir;
using test::ZipEntry;
using test::ZipMethod;

Bytes joined(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

test::CliResult run(const ScratchDir& dir, std::vector<std::string> arguments) {
    return test::runCli({.arguments = std::move(arguments), .workDir = dir.path()});
}

// The output without the spinner: each backspace and the character it is followed by
// (every candidate judged erases the spinner, and stream headers are candidates).
std::string withoutSpinner(const std::string& output) {
    std::string kept;
    for (std::size_t at = 0; at < output.size(); ++at) {
        if (output[at] == '\b') {
            ++at;
        } else {
            kept += output[at];
        }
    }
    return kept;
}

// The lines of standard error about streams (the run's summary aside).
std::string streamNotes(const std::string& errors) {
    std::string notes;
    std::size_t from = 0;
    for (std::size_t end; (end = errors.find('\n', from)) != std::string::npos; from = end + 1) {
        const std::string line = errors.substr(from, end + 1 - from);
        if (line.find("В архиве") != std::string::npos) notes += line;
    }
    return notes;
}

std::size_t count(const std::string& text, const std::string& what) {
    std::size_t found = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++found;
    return found;
}

struct Wrapped {
    std::string name;
    std::function<Bytes(const Bytes&)> wrap;
    unpack::Codec codec;
    std::string chainLine;  // the report's line before the find, up to its offset
};

std::vector<Wrapped> everyStream() {
    const auto zip = [](ZipMethod method) {
        return [=](const Bytes& plain) {
            return test::zipLocalEntry(
                plain,
                ZipEntry{.name = "music/tune.mod", .method = method, .descriptor = false, .crcOverride = {}});
        };
    };
    return {
        {"zip deflate", zip(ZipMethod::Deflate), unpack::Codec::Deflate, "music/tune.mod (zip, deflate)"},
        {"zip bzip2", zip(ZipMethod::Bzip2), unpack::Codec::Bzip2, "music/tune.mod (zip, bzip2)"},
        {"zip lzma", zip(ZipMethod::Lzma), unpack::Codec::ZipLzma, "music/tune.mod (zip, lzma)"},
        {"zip xz", zip(ZipMethod::Xz), unpack::Codec::Xz, "music/tune.mod (zip, xz)"},
        {"zip zstd", zip(ZipMethod::Zstd), unpack::Codec::Zstd, "music/tune.mod (zip, zstd)"},
        {"gzip", [](const Bytes& p) { return test::gzipMember(p, "tune.mod"); }, unpack::Codec::Deflate,
         "tune.mod (gzip)"},
        {"gzip of the engine", [](const Bytes& p) { return test::gzipMember(p, {}, true); },
         unpack::Codec::Deflate, "gzip"},
        {"zlib", test::zlibStream, unpack::Codec::Deflate, "zlib"},
        {"xz", test::xzStream, unpack::Codec::Xz, "xz"},
        {"bzip2", test::bzip2Stream, unpack::Codec::Bzip2, "bzip2"},
        {"zstd", test::zstdFrame, unpack::Codec::Zstd, "zstd"},
    };
}

TEST(UnpackScan, FindsInEveryStreamAreReportedAfterTheirChainAndCopiedFromTheDecodedBytes) {
    const Bytes mod = test::makeMod();
    for (const Wrapped& stream : everyStream()) {
        SCOPED_TRACE(stream.name);
        if (!unpack::isBuilt(stream.codec)) {
            GTEST_SKIP() << stream.name << ": this build has no library for it";
        }
        ScratchDir dir;
        const Bytes before = test::filler(3000, 1);
        dir.write("GAME.DAT", joined({before, stream.wrap(mod), test::filler(2000, 2)}));
        const test::CliResult plain = run(dir, {"GAME.DAT", "/N"});
        EXPECT_EQ(count(plain.output, "Найден"), 0u);
        const test::CliResult unpacked = run(dir, {"GAME.DAT", "/UNPACK", "/Y"});
        EXPECT_EQ(unpacked.exitCode, 0);
        EXPECT_EQ(streamNotes(unpacked.errors), "");
        const std::string chain = "\nВ архиве: " + stream.chainLine + ", смещение 3000 (00000BB8h)\nНайден ";
        EXPECT_NE(unpacked.output.find(chain), std::string::npos) << unpacked.output;
        EXPECT_NE(unpacked.output.find("Смещение от начала файла: 0 (00000000h)"), std::string::npos);
        ASSERT_TRUE(dir.exists("mus_0.mod"));
        EXPECT_TRUE(dir.read("mus_0.mod") == mod);
    }
}

TEST(UnpackScan, StreamsInsideStreamsAreFollowedToTheDepthLimit) {
    const Bytes mod = test::makeMod();
    if (!unpack::isBuilt(unpack::Codec::Deflate) || !unpack::isBuilt(unpack::Codec::Xz))
        GTEST_SKIP() << "this build has no zlib or no liblzma";
    // xz -> gzip -> zip deflate -> the module: a chain of three.
    const Bytes zip =
        joined({test::filler(100, 3), test::zipLocalEntry(mod, {.name = "a.mod", .crcOverride = {}})});
    const Bytes gzip = joined({test::filler(50, 4), test::gzipMember(zip, "inner.zip")});
    ScratchDir dir;
    dir.write("PKG.DAT", joined({test::filler(700, 5), test::xzStream(gzip)}));
    const test::CliResult listed = run(dir, {"PKG.DAT", "/UNPACK", "/LIST", "/Y"});
    EXPECT_NE(listed.output.find(R"("inside":[{"format":"xz","offset":700},)"
                                 R"({"format":"gzip","offset":50,"member":"inner.zip"},)"
                                 R"({"format":"zip","method":"deflate","offset":100,"member":"a.mod"}]})"),
              std::string::npos)
        << listed.output;
    EXPECT_TRUE(dir.read("mus_0.mod") == mod);
    const test::CliResult shown = run(dir, {"PKG.DAT", "/UNPACK", "/N"});
    EXPECT_NE(shown.output.find("\nВ архиве: xz, смещение 700 (000002BCh)\n"
                                "В архиве: inner.zip (gzip), смещение 50 (00000032h)\n"
                                "В архиве: a.mod (zip, deflate), смещение 100 (00000064h)\n"
                                "Найден "),
              std::string::npos)
        << shown.output;

    // Five gzip members one inside the other: the fifth lies beyond the limit and is
    // said, not decoded.
    Bytes nested = mod;
    for (int depth = 0; depth < 5; ++depth) nested = test::gzipMember(nested);
    dir.write("DEEP.DAT", nested);
    const test::CliResult deep = run(dir, {"DEEP.DAT", "/UNPACK", "/N"});
    EXPECT_EQ(count(deep.output, "Найден"), 0u);
    EXPECT_EQ(count(deep.errors, "вложенность больше 4"), 1u) << deep.errors;
    EXPECT_EQ(deep.exitCode, 0);
    Bytes four = mod;
    for (int depth = 0; depth < 4; ++depth) four = test::gzipMember(four);
    dir.write("FOUR.DAT", four);
    EXPECT_EQ(count(run(dir, {"FOUR.DAT", "/UNPACK", "/N"}).output, "Найден"), 1u);
}

TEST(UnpackScan, AMemberReachedThroughAnotherMembersBytesIsDecodedOnce) {
    if (!unpack::isBuilt(unpack::Codec::Deflate)) GTEST_SKIP() << "this build has no zlib";
    // The outer member's deflate data stores the inner member's header and data as
    // they are (level 0): the inner header lies in the outer's compressed bytes and
    // in its decoded bytes. It is decoded from the decoded bytes, once.
    const Bytes mod = test::makeMod();
    const Bytes inner = test::zipLocalEntry(mod, {.name = "inner.mod", .crcOverride = {}});
    test::ByteBuilder outer;
    const Bytes stored = test::deflateRaw(inner, 0);
    outer.bytes("PK\x03\x04").le16(20).le16(0).le16(8).le32(0).le32(test::crc32Of(inner));
    outer.le32(static_cast<std::uint32_t>(stored.size())).le32(static_cast<std::uint32_t>(inner.size()));
    outer.le16(9).le16(0).bytes("outer.zip").bytes(stored);
    ScratchDir dir;
    dir.write("BOMB.DAT", outer.build());
    const test::CliResult result = run(dir, {"BOMB.DAT", "/UNPACK", "/N"});
    EXPECT_EQ(count(result.output, "Найден"), 1u) << result.output;
    EXPECT_NE(result.output.find("В архиве: outer.zip (zip, deflate)"), std::string::npos);
}

TEST(UnpackScan, ACopyFromAStreamNeverReplacesTheScannedFile) {
    if (!unpack::isBuilt(unpack::Codec::Deflate)) GTEST_SKIP() << "this build has no zlib";
    // The scanned file bears the name the first copy would take, and /OVR answers the
    // overwrite question yes: the scanned file is still left as it is.
    ScratchDir dir;
    const Bytes archive = test::zipLocalEntry(test::makeMod(), {.name = "a.mod", .crcOverride = {}});
    dir.write("mus_0.mod", archive);
    const test::CliResult result = run(dir, {"mus_0.mod", "/UNPACK", "/Y", "/OVR"});
    EXPECT_NE(result.output.find("Файл с таким именем сейчас сканируется, пропускаем"), std::string::npos)
        << result.output;
    EXPECT_TRUE(dir.read("mus_0.mod") == archive);
}

TEST(UnpackScan, NamedCopiesFromStreamsCarryTheChainOfMembers) {
    if (!unpack::isBuilt(unpack::Codec::Deflate)) GTEST_SKIP() << "this build has no zlib";
    // /NAME: the source, each stream's member (a nameless one by its format), the
    // offset in the decoded bytes; a '/' of a member's name as '_'.
    ScratchDir dir;
    const Bytes mod = test::makeMod();
    const Bytes zip =
        joined({test::filler(16, 7), test::zipLocalEntry(mod, {.name = "music/a.mod", .crcOverride = {}})});
    dir.write("GAME.DAT", joined({test::filler(100, 8), test::gzipMember(zip)}));
    const test::CliResult result = run(dir, {"GAME.DAT", "/UNPACK", "/NAME", "/Y"});
    EXPECT_EQ(result.exitCode, 0) << result.errors;
    ASSERT_TRUE(dir.exists("GAME.DAT.gzip.music_a.mod.00000000.mod")) << ::testing::PrintToString(dir.list());
    EXPECT_TRUE(dir.read("GAME.DAT.gzip.music_a.mod.00000000.mod") == mod);
}

TEST(UnpackScan, ChanceHeadersChangeNothing) {
    // Random bytes strewn with every stream header: the same finds as without /UNPACK
    // (a module among them), nothing said on standard error.
    test::ByteBuilder b(test::filler(200'000, 6));
    const std::string_view headers[] = {"PK\x03\x04",
                                        "\x1F\x8B\x08",
                                        "\x1E\x8C\x08",
                                        "\x78\x9C",
                                        "\x78\xDA",
                                        "\xFD"
                                        "7zXZ",
                                        "BZh9",
                                        "\x28\xB5\x2F\xFD",
                                        "-lh5-"};
    std::size_t at = 0;
    for (int k = 0; k < 2000; ++k, at += 97) b.at(at).bytes(headers[k % std::size(headers)]);
    b.at(b.size()).bytes(test::makeMod());
    ScratchDir dir;
    dir.write("NOISE.DAT", b.build());
    const test::CliResult plain = run(dir, {"NOISE.DAT", "/N"});
    const test::CliResult unpacked = run(dir, {"NOISE.DAT", "/N", "/UNPACK"});
    EXPECT_EQ(withoutSpinner(unpacked.output), withoutSpinner(plain.output));
    EXPECT_EQ(streamNotes(unpacked.errors), "");
    EXPECT_EQ(count(unpacked.output, "Найден"), 1u);
}

TEST(UnpackScan, ChecksumMismatchesAndLimitsAreSaidAndTheFindsStillReported) {
    if (!unpack::isBuilt(unpack::Codec::Deflate) || !unpack::isBuilt(unpack::Codec::Xz))
        GTEST_SKIP() << "this build has no zlib or no liblzma";
    const Bytes mod = test::makeMod();
    ScratchDir dir;
    dir.write("CRC.DAT", test::zipLocalEntry(mod, {.name = "bad.mod", .crcOverride = 1}));
    const test::CliResult crc = run(dir, {"CRC.DAT", "/UNPACK", "/N"});
    EXPECT_EQ(streamNotes(crc.errors),
              "tunedrg: В архиве: bad.mod (zip, deflate), смещение 0 (00000000h): контрольная сумма не "
              "совпадает\n");
    EXPECT_EQ(count(crc.output, "Найден"), 1u);
    EXPECT_EQ(crc.exitCode, 0);

    // A zlib stream is found by two bytes that chance makes often: its mismatch is said
    // where it gave a find, and left unsaid where it gave none, unless the length prefix
    // of a container (as Qt keeps them: the decoded size, big-endian) vouches for it.
    const auto badAdler = [](Bytes stream) {
        stream.back() ^= 1;
        return stream;
    };
    const Bytes plain(4096, 0x55);
    const Bytes badStream = badAdler(test::zlibStream(plain));
    dir.write("ADLER.DAT",
              joined({badAdler(test::zlibStream(mod)), Bytes(7, 0), badStream, Bytes(7, 0),
                      Bytes{0x00, 0x00, 0x10, 0x00}, badStream, Bytes{0x00, 0x00, 0x10, 0x01}, badStream}));
    const test::CliResult adler = run(dir, {"ADLER.DAT", "/UNPACK", "/N"});
    const std::size_t prefixedAt = badAdler(test::zlibStream(mod)).size() + 7 + badStream.size() + 7 + 4;
    EXPECT_EQ(streamNotes(adler.errors),
              "tunedrg: В архиве: zlib, смещение 0 (00000000h): контрольная сумма не совпадает\n"
              "tunedrg: В архиве: zlib, смещение " +
                  std::to_string(prefixedAt) + " (" + test::hex8(prefixedAt) +
                  "h): контрольная сумма не совпадает\n");
    EXPECT_EQ(count(adler.output, "Найден"), 1u);

    // A module, then 40 MiB of zeros: the ratio stops the stream in the zeros, behind
    // the module.
    const Bytes bomb = test::xzStream(joined({mod, Bytes(std::size_t{40} << 20, 0)}));
    dir.write("BOMB.XZ", bomb);
    const test::CliResult capped = run(dir, {"BOMB.XZ", "/UNPACK", "/N"});
    EXPECT_EQ(
        streamNotes(capped.errors),
        "tunedrg: В архиве: xz, смещение 0 (00000000h): распаковка остановлена, больше 1000 байт на байт "
        "сжатого "
        "после первого МиБ\n");
    EXPECT_EQ(count(capped.output, "Найден"), 1u);
    EXPECT_EQ(capped.exitCode, 0);
}

}  // namespace
}  // namespace tunedrg
