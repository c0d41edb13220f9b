// The stream headers' byte maps and their judgement.
#include "unpack/stream_header.hpp"

#include <algorithm>
#include <array>

#include "formats/core/byte_order.hpp"

namespace tunedrg::unpack {

std::string_view containerName(Container container) {
    switch (container) {
    case Container::Zip:
        return "zip";
    case Container::Gzip:
        return "gzip";
    case Container::Zlib:
        return "zlib";
    case Container::Xz:
        return "xz";
    case Container::Bzip2:
        return "bzip2";
    case Container::Zstd:
        return "zstd";
    case Container::Lha:
        return "lha";
    }
    return "";
}

StreamLink linkOf(const StreamHeader& header) {
    StreamLink link{
        .container = header.container, .method = {}, .member = header.member, .offset = header.headerAt};
    if (header.container == Container::Zip) link.method = codecName(header.codec);
    if (header.container == Container::Lha) link.method = header.lhaMethod;
    return link;
}

namespace {

// A header of this container and codec at, its compressed bytes from dataAt.
StreamHeader headerOf(Container container, Codec codec, std::int64_t at, std::int64_t dataAt) {
    StreamHeader header;
    header.container = container;
    header.codec = codec;
    header.headerAt = at;
    header.dataAt = dataAt;
    return header;
}

// The member's name: up to kMostNameBytes of the length bytes at offset.
std::optional<std::string> nameAt(FieldReader& reader, std::int64_t offset, std::int64_t length) {
    std::string name(static_cast<std::size_t>(std::min<std::int64_t>(length, kMostNameBytes)), '\0');
    if (!reader.read(offset, std::span(reinterpret_cast<std::uint8_t*>(name.data()), name.size())))
        return std::nullopt;
    return name;
}

// A header that lies in the file, with the stream's bytes from dataAt up to its size
// where one is given (and within the file), else to the file's end.
bool placeData(FieldReader& reader, StreamHeader& header, std::optional<std::int64_t> compressedSize) {
    if (header.dataAt > reader.fileSize()) return false;
    header.dataEnd = reader.fileSize();
    if (compressedSize) header.dataEnd = std::min(header.dataEnd, header.dataAt + *compressedSize);
    return true;
}

// ---- zip local file header ----
//  0  "PK\3\4"
//  4  version needed (2)     6  flags (2)          8  method (2)
// 10  time (2)              12  date (2)          14  CRC-32 (4)
// 18  compressed size (4)   22  uncompressed size (4)
// 26  name length (2)       28  extra length (2)  30  name, extra, data
// Flags: bit 0 encrypted, bit 1 (LZMA) an end marker ends the data, bit 3 the CRC
// and sizes follow the data in a descriptor (zero here). A size of FFFFFFFFh lies
// in the ZIP64 extra field (ID 1): the uncompressed size first, then the compressed.
constexpr std::int64_t kZipFixed = 30;
constexpr std::uint16_t kZipEncrypted = 0x0001;
constexpr std::uint16_t kZipLzmaEndMarker = 0x0002;
constexpr std::uint16_t kZipDescriptor = 0x0008;
constexpr std::uint32_t kZip64Size = 0xFFFFFFFF;
constexpr std::uint16_t kZip64Extra = 0x0001;

std::optional<Codec> zipCodec(std::uint16_t method) {
    switch (method) {
    case 8:
        return Codec::Deflate;
    case 12:
        return Codec::Bzip2;
    case 14:
        return Codec::ZipLzma;
    case 95:
        return Codec::Xz;
    case 93:
    case 20:  // the number zstd members had before 93 was given to them
        return Codec::Zstd;
    default:
        return std::nullopt;
    }
}

// The ZIP64 sizes for those of the header that are FFFFFFFFh.
bool readZip64Sizes(FieldReader& reader, std::int64_t extraAt, std::int64_t extraLength,
                    std::uint64_t& decoded, std::uint64_t& compressed) {
    std::int64_t at = extraAt;
    const std::int64_t end = extraAt + extraLength;
    while (at + 4 <= end) {
        const auto id = reader.le16(at);
        const auto size = reader.le16(at + 2);
        if (!id || !size) return false;
        if (*id == kZip64Extra) {
            std::int64_t field = at + 4;
            for (std::uint64_t* value : {&decoded, &compressed}) {
                if (*value != kZip64Size) continue;
                if (field + 8 > at + 4 + *size) return false;
                const auto low = reader.le32(field);
                const auto high = reader.le32(field + 4);
                if (!low || !high) return false;
                *value = (std::uint64_t{*high} << 32) | *low;
                field += 8;
            }
            return true;
        }
        at += 4 + *size;
    }
    return false;
}

// ---- gzip member ----
//  0  1F 8B (1E 8C in one engine's groups)  2  method 8   3  flags
//  4  mtime (4)   8  extra flags   9  OS
// 10  [FEXTRA: length (2), bytes] [FNAME: zero-ended] [FCOMMENT: zero-ended]
//     [FHCRC (2)], then deflate, then CRC-32 (4) and the size modulo 2^32 (4)
constexpr std::int64_t kGzipFixed = 10;
// (Bit 0, FTEXT, changes nothing: text or binary, the bytes are decoded alike.)
constexpr std::uint8_t kGzipHeaderCrc = 0x02, kGzipExtra = 0x04, kGzipName = 0x08, kGzipComment = 0x10,
                       kGzipReserved = 0xE0;
// A name or comment longer than this is taken for chance bytes.
constexpr std::int64_t kMostGzipString = 4096;

// The end of the zero-ended string at offset (past its zero), within kMostGzipString.
std::optional<std::int64_t> endOfString(FieldReader& reader, std::int64_t offset) {
    std::array<std::uint8_t, 256> block{};
    for (std::int64_t at = offset; at < offset + kMostGzipString; at += block.size()) {
        const auto count =
            static_cast<std::size_t>(std::min<std::int64_t>(block.size(), reader.fileSize() - at));
        if (count == 0 || !reader.read(at, std::span(block.data(), count))) return std::nullopt;
        const auto zero = std::find(block.begin(), block.begin() + static_cast<std::ptrdiff_t>(count), 0);
        if (zero != block.begin() + static_cast<std::ptrdiff_t>(count))
            return at + (zero - block.begin()) + 1;
    }
    return std::nullopt;
}

// ---- LHA header, levels 0 to 2 (the pattern "-lh" lies at 2) ----
// level 0:  0 header size (1, from 2)  1 checksum   2 method "-lh5-"  7 compressed (4)
//          11 original (4)  15 time (4)  19 attribute  20 level 0  21 name length
//          22 name  then CRC-16 (2); data at 2 + header size
// level 1:  as level 0 with attribute 20h and level 1; after the CRC-16 the OS (1)
//           and the size of the first extended header (2); the extended headers
//           follow the base header and are counted in the compressed size
// level 2:  0 total header size (2)  2 method  7 compressed  11 original  15 time
//          19 attribute  20 level 2  21 CRC-16 (2)  23 OS  24 size of the first
//           extended header (2); the file name is the extended header of type 1
// An extended header: its size (2, counting itself), its type (1), its bytes; a size
// of zero ends the chain.
constexpr std::int64_t kLhaMethodAt = 2;
constexpr std::int64_t kLhaLevelAt = 20;
constexpr std::uint8_t kLhaNameHeader = 0x01;
constexpr int kMostLhaExtendedHeaders = 64;

struct LhaExtended {
    std::int64_t totalSize = 0;
    std::optional<std::string> name;
};

// Walks the extended headers from at, the first of size firstSize.
std::optional<LhaExtended> walkLhaExtended(FieldReader& reader, std::int64_t at, std::uint16_t firstSize) {
    LhaExtended extended;
    std::uint16_t size = firstSize;
    for (int count = 0; size != 0; ++count) {
        if (count == kMostLhaExtendedHeaders || size < 3) return std::nullopt;
        const auto type = reader.u8(at);
        if (!type) return std::nullopt;
        if (*type == kLhaNameHeader) extended.name = nameAt(reader, at + 1, size - 3);
        const auto next = reader.le16(at + size - 2);
        if (!next) return std::nullopt;
        extended.totalSize += size;
        at += size;
        size = *next;
    }
    return extended;
}

}  // namespace

std::optional<StreamHeader> judgeZip(FieldReader& reader) {
    const std::int64_t at = reader.find();
    const auto flags = reader.le16(at + 6);
    const auto method = reader.le16(at + 8);
    const auto crc = reader.le32(at + 14);
    const auto compressed = reader.le32(at + 18);
    const auto decoded = reader.le32(at + 22);
    const auto nameLength = reader.le16(at + 26);
    const auto extraLength = reader.le16(at + 28);
    if (!extraLength || (*flags & kZipEncrypted) != 0) return std::nullopt;
    const auto codec = zipCodec(*method);
    if (!codec) return std::nullopt;
    StreamHeader header = headerOf(Container::Zip, *codec, at, at + kZipFixed + *nameLength + *extraLength);
    const auto name = nameAt(reader, at + kZipFixed, *nameLength);
    if (!name) return std::nullopt;
    header.member = *name;
    header.lzmaEndMarker = (*flags & kZipLzmaEndMarker) != 0;
    std::optional<std::int64_t> compressedSize;
    if ((*flags & kZipDescriptor) == 0) {
        std::uint64_t decodedBytes = *decoded;
        std::uint64_t compressedBytes = *compressed;
        if ((decodedBytes == kZip64Size || compressedBytes == kZip64Size) &&
            !readZip64Sizes(reader, at + kZipFixed + *nameLength, *extraLength, decodedBytes,
                            compressedBytes))
            return std::nullopt;
        if (decodedBytes > std::uint64_t{INT64_MAX} || compressedBytes > std::uint64_t{INT64_MAX})
            return std::nullopt;
        compressedSize = static_cast<std::int64_t>(compressedBytes);
        header.decodedSize = static_cast<std::int64_t>(decodedBytes);
        header.crc32 = *crc;
    }
    if (!placeData(reader, header, compressedSize)) return std::nullopt;
    return header;
}

std::optional<StreamHeader> judgeGzip(FieldReader& reader) {
    const std::int64_t at = reader.find();
    const auto method = reader.u8(at + 2);
    const auto flags = reader.u8(at + 3);
    if (!flags || *method != 8 || (*flags & kGzipReserved) != 0) return std::nullopt;
    StreamHeader header = headerOf(Container::Gzip, Codec::Deflate, at, at);
    header.trailer = Trailer::GzipCrc;
    std::int64_t next = at + kGzipFixed;
    if ((*flags & kGzipExtra) != 0) {
        const auto length = reader.le16(next);
        if (!length) return std::nullopt;
        next += 2 + *length;
    }
    if ((*flags & kGzipName) != 0) {
        const auto end = endOfString(reader, next);
        if (!end) return std::nullopt;
        header.member = *nameAt(reader, next, *end - 1 - next);
        next = *end;
    }
    if ((*flags & kGzipComment) != 0) {
        const auto end = endOfString(reader, next);
        if (!end) return std::nullopt;
        next = *end;
    }
    if ((*flags & kGzipHeaderCrc) != 0) next += 2;
    header.dataAt = next;
    if (!placeData(reader, header, std::nullopt)) return std::nullopt;
    return header;
}

std::optional<StreamHeader> judgeZlib(FieldReader& reader) {
    const std::int64_t at = reader.find();
    const auto cmf = reader.u8(at);
    const auto flg = reader.u8(at + 1);
    if (!flg || !isZlibHeader(*cmf, *flg)) return std::nullopt;
    // The first bytes of its deflate stream decide a chance header at once, as the
    // search's confirmation does over the bytes it holds.
    std::array<std::uint8_t, kZlibTrialBytes> trial{};
    const auto count =
        static_cast<std::size_t>(std::min<std::int64_t>(kZlibTrialBytes, reader.fileSize() - (at + 2)));
    if (!reader.read(at + 2, std::span(trial.data(), count))) return std::nullopt;
    const ZlibStart start = tryZlibStart(trial.data(), count);
    const bool fileEnds = count < kZlibTrialBytes;
    if (start == ZlibStart::Fails || (start == ZlibStart::Unknown && fileEnds)) return std::nullopt;
    StreamHeader header = headerOf(Container::Zlib, Codec::Deflate, at, at + 2);
    header.trailer = Trailer::ZlibAdler;
    if (at >= 4) header.lengthPrefix = reader.be32(at - 4);
    if (!placeData(reader, header, std::nullopt)) return std::nullopt;
    return header;
}

bool zlibStreamMayBegin(const std::uint8_t* bytes, std::size_t held) {
    if (held < 2) return true;
    return tryZlibStart(bytes + 2, std::min(held - 2, kZlibTrialBytes)) != ZlibStart::Fails;
}

// ---- xz: FD "7zXZ" 00, stream flags 00 and a check type (0 to 15), their CRC-32 ----
std::optional<StreamHeader> judgeXz(FieldReader& reader) {
    const std::int64_t at = reader.find();
    const auto reserved = reader.u8(at + 6);
    const auto check = reader.u8(at + 7);
    if (!check || *reserved != 0 || (*check & 0xF0) != 0) return std::nullopt;
    StreamHeader header = headerOf(Container::Xz, Codec::Xz, at, at);
    if (!placeData(reader, header, std::nullopt)) return std::nullopt;
    return header;
}

// ---- bzip2: "BZh", the block size '1' to '9', then a block's magic 31 41 59 26 53 59
// (the digits of pi) or the end of an empty stream, 17 72 45 38 50 90 ----
namespace {

// The seven bytes behind "BZh": the block size and a block's or the end's magic.
bool isBzip2Start(const std::uint8_t* bytes) {
    constexpr std::array<std::uint8_t, 6> kBlock{0x31, 0x41, 0x59, 0x26, 0x53, 0x59};
    constexpr std::array<std::uint8_t, 6> kEnd{0x17, 0x72, 0x45, 0x38, 0x50, 0x90};
    const bool blockSize = bytes[0] >= '1' && bytes[0] <= '9';
    return blockSize && (std::equal(kBlock.begin(), kBlock.end(), bytes + 1) ||
                         std::equal(kEnd.begin(), kEnd.end(), bytes + 1));
}

// The method's last two bytes ("5-" of "-lh5-") and the level, from the "-lh".
bool isLhaMethodAndLevel(std::uint8_t digit, std::uint8_t dash, std::uint8_t level) {
    return digit >= '0' && digit <= '7' && dash == '-' && level <= 2;
}

}  // namespace

bool gzipHeaderMayBegin(const std::uint8_t* bytes, std::size_t held) {
    return held < 4 || (bytes[3] & kGzipReserved) == 0;
}

bool bzip2HeaderMayBegin(const std::uint8_t* bytes, std::size_t held) {
    return held < 10 || isBzip2Start(bytes + 3);
}

bool lhaHeaderMayBegin(const std::uint8_t* bytes, std::size_t held) {
    return held < 19 || isLhaMethodAndLevel(bytes[3], bytes[4], bytes[kLhaLevelAt - kLhaMethodAt]);
}

std::optional<StreamHeader> judgeBzip2(FieldReader& reader) {
    const std::int64_t at = reader.find();
    std::array<std::uint8_t, 7> bytes{};
    if (!reader.read(at + 3, bytes)) return std::nullopt;
    if (!isBzip2Start(bytes.data())) return std::nullopt;
    StreamHeader header = headerOf(Container::Bzip2, Codec::Bzip2, at, at);
    if (!placeData(reader, header, std::nullopt)) return std::nullopt;
    return header;
}

// ---- zstd frame: 28 B5 2F FD, the frame header descriptor (bit 3 reserved, 0) ----
std::optional<StreamHeader> judgeZstd(FieldReader& reader) {
    const std::int64_t at = reader.find();
    const auto descriptor = reader.u8(at + 4);
    if (!descriptor || (*descriptor & 0x08) != 0) return std::nullopt;
    StreamHeader header = headerOf(Container::Zstd, Codec::Zstd, at, at);
    if (!placeData(reader, header, std::nullopt)) return std::nullopt;
    return header;
}

std::optional<StreamHeader> judgeLha(FieldReader& reader) {
    const std::int64_t at = reader.find() - kLhaMethodAt;
    if (at < 0) return std::nullopt;
    std::array<std::uint8_t, 5> method{};
    if (!reader.read(at + kLhaMethodAt, method)) return std::nullopt;
    const auto compressed = reader.le32(at + 7);
    const auto decoded = reader.le32(at + 11);
    const auto level = reader.u8(at + kLhaLevelAt);
    if (!level || !isLhaMethodAndLevel(method[3], method[4], *level)) return std::nullopt;
    StreamHeader header = headerOf(Container::Lha, Codec::Lha, at, at);
    header.decodedSize = *decoded;
    header.lhaMethod = std::string(method.begin(), method.end());
    std::int64_t compressedSize = *compressed;
    if (*level == 2) {
        const auto total = reader.le16(at);
        const auto crc = reader.le16(at + 21);
        const auto firstExtended = reader.le16(at + 24);
        if (!firstExtended || *total < 26) return std::nullopt;
        const auto extended = walkLhaExtended(reader, at + 26, *firstExtended);
        if (!extended || 26 + extended->totalSize > *total) return std::nullopt;
        header.crc16 = *crc;
        header.member = extended->name.value_or("");
        header.dataAt = at + *total;
    } else {
        const auto size = reader.u8(at);
        const auto nameLength = reader.u8(at + 21);
        // The size counts from byte 2: it must hold the name and the CRC-16.
        if (!nameLength || 2 + *size < 22 + *nameLength + 2) return std::nullopt;
        const std::int64_t crcAt = at + 22 + *nameLength;
        const auto crc = reader.le16(crcAt);
        const auto name = nameAt(reader, at + 22, *nameLength);
        if (!crc || !name) return std::nullopt;
        header.crc16 = *crc;
        header.member = *name;
        header.dataAt = at + 2 + *size;
        if (*level == 1) {
            // The base header ends with the size of the first extended header.
            const auto firstExtended = reader.le16(at + 2 + *size - 2);
            if (!firstExtended) return std::nullopt;
            const auto extended = walkLhaExtended(reader, header.dataAt, *firstExtended);
            if (!extended || extended->totalSize > compressedSize) return std::nullopt;
            header.dataAt += extended->totalSize;
            compressedSize -= extended->totalSize;
            if (extended->name) header.member = *extended->name;
        }
    }
    if (!placeData(reader, header, compressedSize)) return std::nullopt;
    return header;
}

}  // namespace tunedrg::unpack
