// The stream headers' judgement and the decoding of one stream under the limits,
// over streams made by the libraries' own encoders: the decoded bytes are held to
// the plain bytes that went in.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <tuple>

#include "archives.hpp"
#include "byte_builder.hpp"
#include "platform/byte_source.hpp"
#include "unpack/limits.hpp"
#include "unpack/stream_decode.hpp"
#include "unpack/stream_header.hpp"

namespace tunedrg {
namespace {

using test::Bytes;
using namespace unpack;

class CollectingSink final : public DecodedSink {
public:
    bool take(std::span<const std::uint8_t> bytes) override {
        bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
        return true;
    }
    Bytes bytes_;
};

// Bytes that compress a little, as music does: a slow walk with noise, and runs.
Bytes musicLikeBytes(std::size_t size) {
    Bytes bytes(size);
    std::uint32_t state = 12345;
    for (std::size_t i = 0; i < size; ++i) {
        state = state * 1103515245 + 12345;
        bytes[i] = static_cast<std::uint8_t>((i / 64) % 7 == 0 ? 0x80 : (state >> 24) & 0x3F);
    }
    return bytes;
}

using Judge = std::optional<StreamHeader> (*)(FieldReader&);

struct Judged {
    std::optional<StreamHeader> header;
    Bytes file;
};

// The stream placed behind some filler and judged at its first byte (LHA: its "-lh").
Judged judgeAt(const Bytes& stream, Judge judge, std::size_t filler = 1000, std::int64_t patternAt = 0,
               std::size_t behind = 300) {
    Judged judged;
    judged.file.assign(filler, 0x55);
    judged.file.insert(judged.file.end(), stream.begin(), stream.end());
    judged.file.insert(judged.file.end(), behind, 0xAA);
    MemoryByteSource source(judged.file);
    FieldReader reader(source, static_cast<std::int64_t>(filler) + patternAt, source.size());
    judged.header = judge(reader);
    return judged;
}

DecodedStream decode(const Judged& judged, CollectingSink& sink, std::int64_t most = kMostDecodedPerStream) {
    MemoryByteSource source(judged.file);
    DecodeBuffers buffers;
    return decodeStream(source, *judged.header, sink, most, buffers);
}

struct RoundTrip {
    std::string name;
    std::function<Bytes(const Bytes&)> build;
    Judge judge;
    Codec codec;
    Check check;  // what a complete stream's check comes to
};

std::vector<RoundTrip> roundTrips() {
    using test::ZipEntry;
    using test::ZipMethod;
    const auto zip = [](ZipMethod method, bool descriptor = false) {
        return [=](const Bytes& plain) {
            return test::zipLocalEntry(
                plain, ZipEntry{.method = method, .descriptor = descriptor, .crcOverride = {}});
        };
    };
    return {
        {"ZipDeflate", zip(ZipMethod::Deflate), judgeZip, Codec::Deflate, Check::Matches},
        {"ZipDeflateWithDescriptor", zip(ZipMethod::Deflate, true), judgeZip, Codec::Deflate, Check::Matches},
        {"ZipBzip2", zip(ZipMethod::Bzip2), judgeZip, Codec::Bzip2, Check::Matches},
        {"ZipLzma", zip(ZipMethod::Lzma), judgeZip, Codec::ZipLzma, Check::Matches},
        {"ZipLzmaWithDescriptor", zip(ZipMethod::Lzma, true), judgeZip, Codec::ZipLzma, Check::Matches},
        {"ZipXz", zip(ZipMethod::Xz), judgeZip, Codec::Xz, Check::Matches},
        {"ZipZstd", zip(ZipMethod::Zstd), judgeZip, Codec::Zstd, Check::Matches},
        {"Gzip", [](const Bytes& p) { return test::gzipMember(p, "tune.mod"); }, judgeGzip, Codec::Deflate,
         Check::Matches},
        {"GzipOfTheEngineGroups", [](const Bytes& p) { return test::gzipMember(p, {}, true); }, judgeGzip,
         Codec::Deflate, Check::Matches},
        {"Zlib", test::zlibStream, judgeZlib, Codec::Deflate, Check::Matches},
        {"Xz", test::xzStream, judgeXz, Codec::Xz, Check::NotMade},
        {"Bzip2", test::bzip2Stream, judgeBzip2, Codec::Bzip2, Check::NotMade},
        {"Zstd", test::zstdFrame, judgeZstd, Codec::Zstd, Check::NotMade},
    };
}

TEST(UnpackDecode, EveryStreamDecodesToThePlainBytesAndEndsWhereItsBytesEnd) {
    // Larger than a piece of the decoder and than its input block, so that both refill.
    const Bytes plain = musicLikeBytes(300'000);
    for (const RoundTrip& trip : roundTrips()) {
        SCOPED_TRACE(trip.name);
        const Bytes stream = trip.build(plain);
        if (stream.empty() || !isBuilt(trip.codec)) {
            GTEST_SKIP() << trip.name << ": this build has no library for it";
        }
        const Judged judged = judgeAt(stream, trip.judge);
        ASSERT_TRUE(judged.header);
        EXPECT_EQ(judged.header->codec, trip.codec);
        CollectingSink sink;
        const DecodedStream result = decode(judged, sink);
        EXPECT_EQ(result.end, StreamEnd::Complete);
        EXPECT_EQ(result.decoded, static_cast<std::int64_t>(plain.size()));
        EXPECT_TRUE(sink.bytes_ == plain);
        EXPECT_EQ(result.check, trip.check);
        // A data descriptor is read, not skipped: the scan goes on behind the data.
        const std::int64_t descriptor = trip.name.ends_with("Descriptor") ? 16 : 0;
        EXPECT_EQ(result.compressedEnd, 1000 + static_cast<std::int64_t>(stream.size()) - descriptor);
    }
}

TEST(UnpackDecode, ChecksumsThatDoNotMatchAreSaidAndTheBytesKept) {
    const Bytes plain = musicLikeBytes(5000);
    Bytes zip = test::zipLocalEntry(plain, {.crcOverride = 0x12345678});
    Bytes gzip = test::gzipMember(plain);
    Bytes gzipSize = gzip;
    Bytes zlib = test::zlibStream(plain);
    if (zip.empty()) GTEST_SKIP() << "this build has no zlib";
    gzip[gzip.size() - 8] ^= 1;          // the CRC-32 of the trailer
    gzipSize[gzipSize.size() - 1] ^= 1;  // the size modulo 2^32: its top byte
    zlib.back() ^= 1;                    // the Adler-32
    for (const auto& [stream, judge] : {std::pair{zip, Judge{judgeZip}},
                                        {gzip, Judge{judgeGzip}},
                                        {gzipSize, Judge{judgeGzip}},
                                        {zlib, Judge{judgeZlib}}}) {
        const Judged judged = judgeAt(stream, judge);
        ASSERT_TRUE(judged.header);
        CollectingSink sink;
        const DecodedStream result = decode(judged, sink);
        EXPECT_EQ(result.end, StreamEnd::Complete);
        EXPECT_EQ(result.check, Check::Mismatch);
        EXPECT_TRUE(sink.bytes_ == plain);
    }
}

TEST(UnpackDecode, ChanceHeadersAndStreamsCutShort) {
    if (!isBuilt(Codec::Deflate)) GTEST_SKIP() << "this build has no zlib";
    // A zlib header before bytes that are no deflate stream is no stream header, nor
    // is that of a valid zlib stream of fewer than 64 bytes: chance headers make
    // those. The search's confirmation says the same over the bytes it holds.
    Bytes chance{0x78, 0x9C};
    const Bytes noise = musicLikeBytes(4000);
    chance.insert(chance.end(), noise.begin(), noise.end());
    const Bytes tooShort = test::zlibStream(Bytes(63, 7));
    const Bytes enough = test::zlibStream(Bytes(64, 7));
    for (const auto& [name, bytes, isStream] :
         {std::tuple{"noise", chance, false}, {"63 bytes", tooShort, false}, {"64 bytes", enough, true}}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(judgeAt(bytes, judgeZlib).header.has_value(), isStream);
        EXPECT_EQ(zlibStreamMayBegin(bytes.data(), bytes.size()), isStream);
    }
    // A gzip member cut in half keeps what it decoded before its end.
    const Bytes plain = musicLikeBytes(200'000);
    Bytes cut = test::gzipMember(plain);
    cut.resize(cut.size() / 2);
    const Judged judged = judgeAt(cut, judgeGzip, 1000, 0, 0);  // the file ends with it
    CollectingSink kept;
    const DecodedStream result = decode(judged, kept);
    EXPECT_EQ(result.end, StreamEnd::Broken);
    EXPECT_GT(kept.bytes_.size(), 50'000u);
    EXPECT_TRUE(std::equal(kept.bytes_.begin(), kept.bytes_.end(), plain.begin()));
}

TEST(UnpackDecode, LimitsStopAStreamAndKeepWhatCameBefore) {
    const Bytes zeros(std::size_t{24} << 20, 0);
    const Bytes xz = test::xzStream(zeros);
    if (xz.empty()) GTEST_SKIP() << "this build has no liblzma";
    // 24 MiB of zeros from a few KiB: beyond the first MiB, more than 1,000 to 1.
    CollectingSink sink;
    const DecodedStream ratio = decode(judgeAt(xz, judgeXz), sink);
    EXPECT_EQ(ratio.end, StreamEnd::RatioCap);
    EXPECT_LT(ratio.decoded, std::int64_t{3} << 20);
    EXPECT_GE(ratio.decoded, kRatioFreeBytes);
    // The file's allowance ends a stream exactly where it runs out.
    const Bytes plain = musicLikeBytes(300'000);
    CollectingSink capped;
    const DecodedStream file = decode(judgeAt(test::xzStream(plain), judgeXz), capped, 100'000);
    EXPECT_EQ(file.end, StreamEnd::FileCap);
    EXPECT_EQ(file.decoded, 100'000);
    EXPECT_TRUE(std::equal(capped.bytes_.begin(), capped.bytes_.end(), plain.begin()));
}

// Skips a variable-length integer of the xz format at offset; returns the next offset.
std::size_t skipXzNumber(const Bytes& bytes, std::size_t offset) {
    while (bytes[offset] & 0x80) ++offset;
    return offset + 1;
}

TEST(UnpackDecode, AnXzStreamThatNeedsMoreThanTheMemoryLimitIsACap) {
    Bytes xz = test::xzStream(Bytes(100, 1));
    if (xz.empty() || !isBuilt(Codec::Xz)) GTEST_SKIP() << "this build has no liblzma";
    // The block header behind the 12-byte stream header: its size, its flags (bit 6 a
    // compressed size, bit 7 an uncompressed size follow), the LZMA2 filter (ID 21h,
    // one byte of properties: the dictionary size), padding, its CRC-32. A dictionary
    // byte of 36 asks for 1.5 GiB, beyond the limit of 256 MiB.
    const std::size_t block = 12;
    const std::size_t headerSize = (xz[block] + 1) * 4;
    std::size_t at = block + 2;
    if (xz[block + 1] & 0x40) at = skipXzNumber(xz, at);
    if (xz[block + 1] & 0x80) at = skipXzNumber(xz, at);
    ASSERT_EQ(xz[at], 0x21);
    ASSERT_EQ(xz[at + 1], 1);
    xz[at + 2] = 36;
    const Bytes covered(xz.begin() + block, xz.begin() + block + headerSize - 4);
    const std::uint32_t crc = test::crc32Of(covered);
    for (int i = 0; i < 4; ++i) xz[block + headerSize - 4 + i] = static_cast<std::uint8_t>(crc >> (8 * i));
    CollectingSink sink;
    EXPECT_EQ(decode(judgeAt(xz, judgeXz), sink).end, StreamEnd::MemoryCap);
}

// An LHA member of level 0 stored (-lh0-), with the CRC-16 given.
Bytes lhaStored(std::string_view content, std::uint16_t crc) {
    test::ByteBuilder b;
    b.u8(22 + 8).u8(0).bytes("-lh0-").le32(static_cast<std::uint32_t>(content.size()));
    b.le32(static_cast<std::uint32_t>(content.size())).le32(0).u8(0x20).u8(0).u8(8).bytes("tune.mod");
    b.le16(crc).bytes(content);
    return b.build();
}

TEST(UnpackDecode, AnLhaMemberIsDecodedByLhasaAndItsCrc16Checked) {
    if (!isBuilt(Codec::Lha)) GTEST_SKIP() << "this build has no lhasa";
    // 0xBB3D is the published check value of the CRC-16 LHA uses (ARC) over "123456789".
    for (const auto& [crc, check] :
         {std::pair{std::uint16_t{0xBB3D}, Check::Matches}, {0x1234, Check::Mismatch}}) {
        const Judged judged = judgeAt(lhaStored("123456789", crc), judgeLha, 100, 2);
        ASSERT_TRUE(judged.header);
        CollectingSink sink;
        const DecodedStream result = decode(judged, sink);
        EXPECT_EQ(result.end, StreamEnd::Complete);
        EXPECT_EQ(std::string(sink.bytes_.begin(), sink.bytes_.end()), "123456789");
        EXPECT_EQ(result.check, check);
    }
}

struct HeaderCase {
    std::string name;
    Bytes bytes;
    Judge judge;
    bool isStream;
    std::int64_t patternAt = 0;
};

Bytes zipHeader(std::uint16_t flags, std::uint16_t method) {
    test::ByteBuilder b;
    b.bytes("PK\x03\x04").le16(20).le16(flags).le16(method).le32(0).le32(1).le32(10).le32(20);
    b.le16(4).le16(0).bytes("a.xm").fill(10, 0);
    return b.build();
}

Bytes zip64Header() {
    test::ByteBuilder b;
    b.bytes("PK\x03\x04").le16(45).le16(0).le16(8).le32(0).le32(1).le32(0xFFFFFFFF).le32(0xFFFFFFFF);
    b.le16(4).le16(20).bytes("a.xm").le16(1).le16(16).le32(5000).le32(1).le32(30).le32(0);
    b.fill(30, 0);
    return b.build();
}

Bytes gzipHeader(std::uint8_t flags) {
    test::ByteBuilder b;
    b.u8(0x1F).u8(0x8B).u8(8).u8(flags).le32(0).u8(0).u8(3).bytes("name.s3m").u8(0).fill(10, 0);
    return b.build();
}

// An LHA header of level 0 or 1 ("-lh5-" at 2), the name "tune.mod".
Bytes lhaHeader(std::uint8_t level, std::string_view method = "-lh5-", std::uint32_t compressed = 40) {
    test::ByteBuilder b;
    const std::uint8_t size = 22 + 8 + 2 + (level == 1 ? 3 : 0) - 2;
    b.u8(size).u8(0).bytes(method).le32(compressed).le32(100).le32(0).u8(level == 1 ? 0x20 : 0).u8(level);
    b.u8(8).bytes("tune.mod").le16(0xBEEF);
    if (level == 1) b.u8('U').le16(0);
    b.fill(compressed, 0x11);
    return b.build();
}

Bytes lha2Header() {
    test::ByteBuilder b;
    const std::uint16_t total = 26 + 1 + 8 + 2;  // base, the name header: type, name, next size (0)
    b.le16(total).bytes("-lh7-").le32(40).le32(100).le32(0).u8(0x20).u8(2).le16(0xBEEF).u8('U');
    b.le16(3 + 8).u8(1).bytes("tune.mod").le16(0);
    b.fill(40, 0x11);
    return b.build();
}

TEST(UnpackHeaders, WhatMakesAStreamHeader) {
    if (!isBuilt(Codec::Deflate)) GTEST_SKIP() << "this build has no zlib: zlib headers are judged by it";
    const std::vector<HeaderCase> cases = {
        {"ZipDeflate", zipHeader(0, 8), judgeZip, true},
        {"ZipStoredIsScannedAsItStands", zipHeader(0, 0), judgeZip, false},
        {"ZipEncrypted", zipHeader(1, 8), judgeZip, false},
        {"ZipImplode", zipHeader(0, 6), judgeZip, false},
        {"Zip64SizesFromTheExtraField", zip64Header(), judgeZip, true},
        {"GzipWithName", gzipHeader(0x08), judgeGzip, true},
        {"GzipReservedFlag", gzipHeader(0x28), judgeGzip, false},
        {"GzipOtherMethod", Bytes{0x1F, 0x8B, 7, 0, 0, 0, 0, 0, 0, 3, 1, 2, 3}, judgeGzip, false},
        {"ZlibCheckBits", test::zlibStream(musicLikeBytes(1000)), judgeZlib, true},
        {"ZlibCheckBitsWrong", Bytes{0x78, 0x9D, 1, 2}, judgeZlib, false},
        {"ZlibPresetDictionary", Bytes{0x78, 0xBB, 1, 2}, judgeZlib, false},
        {"ZlibWindowTooLarge", Bytes{0x88, 0x98, 1, 2}, judgeZlib, false},
        {"XzReservedFlag", Bytes{0xFD, '7', 'z', 'X', 'Z', 0, 1, 1, 0, 0, 0, 0}, judgeXz, false},
        {"Bzip2", Bytes{'B', 'Z', 'h', '9', 0x31, 0x41, 0x59, 0x26, 0x53, 0x59, 0}, judgeBzip2, true},
        {"Bzip2BlockSizeZero", Bytes{'B', 'Z', 'h', '0', 0x31, 0x41, 0x59, 0x26, 0x53, 0x59, 0}, judgeBzip2,
         false},
        {"ZstdReservedBit", Bytes{0x28, 0xB5, 0x2F, 0xFD, 0x08, 0, 0, 0}, judgeZstd, false},
        {"LhaLevel0", lhaHeader(0), judgeLha, true, 2},
        {"LhaLevel1", lhaHeader(1), judgeLha, true, 2},
        {"LhaLevel2", lha2Header(), judgeLha, true, 2},
        {"LhaMethod8", lhaHeader(0, "-lh8-"), judgeLha, false, 2},
        {"LhaDirectory", lhaHeader(0, "-lhd-"), judgeLha, false, 2},
        {"LhaLevel3", lhaHeader(3), judgeLha, false, 2},
    };
    for (const HeaderCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Judged judged = judgeAt(c.bytes, c.judge, 100, c.patternAt);
        EXPECT_EQ(judged.header.has_value(), c.isStream);
    }
}

TEST(UnpackHeaders, WhereTheDataLiesAndWhatTheHeaderSays) {
    const Judged zip64 = judgeAt(zip64Header(), judgeZip, 100);
    ASSERT_TRUE(zip64.header);
    EXPECT_EQ(zip64.header->decodedSize, 5000 + (std::int64_t{1} << 32));
    EXPECT_EQ(zip64.header->dataAt, 100 + 30 + 4 + 20);
    EXPECT_EQ(zip64.header->dataEnd, zip64.header->dataAt + 30);
    EXPECT_EQ(zip64.header->member, "a.xm");

    const Judged gzip = judgeAt(gzipHeader(0x08), judgeGzip, 100);
    ASSERT_TRUE(gzip.header);
    EXPECT_EQ(gzip.header->member, "name.s3m");
    EXPECT_EQ(gzip.header->dataAt, 100 + 10 + 9);

    for (const auto& [name, bytes] :
         {std::pair{"level 0", lhaHeader(0)}, {"level 1", lhaHeader(1)}, {"level 2", lha2Header()}}) {
        SCOPED_TRACE(name);
        const Judged lha = judgeAt(bytes, judgeLha, 100, 2);
        ASSERT_TRUE(lha.header);
        EXPECT_EQ(lha.header->headerAt, 100);
        EXPECT_EQ(lha.header->member, "tune.mod");
        EXPECT_EQ(lha.header->dataEnd - lha.header->dataAt, 40);
        EXPECT_EQ(lha.header->dataAt + 40, 100 + static_cast<std::int64_t>(bytes.size()));
        EXPECT_EQ(lha.header->decodedSize, 100);
        EXPECT_EQ(lha.header->crc16, 0xBEEF);
    }
}

}  // namespace
}  // namespace tunedrg
