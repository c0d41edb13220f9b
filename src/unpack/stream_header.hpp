// Judgement of the headers that begin compressed streams: where a stream's
// compressed bytes lie, how they are decoded, what the container says they decode
// to. Pure judgement of bytes: it reads through the field reader and decides; the
// scan loop decodes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "formats/core/field_reader.hpp"
#include "unpack/codec.hpp"

namespace tunedrg::unpack {

enum class Container : std::uint8_t { Zip, Gzip, Zlib, Xz, Bzip2, Zstd, Lha };

// "zip", "gzip", "zlib", "xz", "bzip2", "zstd", "lha".
std::string_view containerName(Container container);

// What follows the compressed bytes and must match what they decode to.
enum class Trailer : std::uint8_t {
    None,
    GzipCrc,    // CRC-32 and the size modulo 2^32, little-endian
    ZlibAdler,  // Adler-32, big-endian
};

struct StreamHeader {
    Container container = Container::Zip;
    Codec codec = Codec::Stored;
    std::int64_t headerAt = 0;  // the header's first byte
    std::int64_t dataAt = 0;    // the first compressed byte
    // Where the compressed bytes end at the latest: the size the header gives, else
    // the end of the file (the stream's own end marker ends it).
    std::int64_t dataEnd = 0;
    std::optional<std::int64_t> decodedSize;
    std::optional<std::uint32_t> crc32;  // zip, when the header holds it
    std::optional<std::uint16_t> crc16;  // LHA
    Trailer trailer = Trailer::None;
    // zlib: the big-endian word of the four bytes before the header. Containers that
    // keep zlib streams store the decoded size there (Qt's resources and qCompress);
    // a stream that decodes to exactly that many bytes is one of theirs, not chance.
    std::optional<std::uint32_t> lengthPrefix;
    bool lzmaEndMarker = true;
    std::string lhaMethod;  // "-lh5-"
    // The member's name as the container stores it (zip, gzip FNAME, LHA), empty
    // where it has none; at most kMostNameBytes bytes of it.
    std::string member;
};

inline constexpr std::size_t kMostNameBytes = 255;

// Where a find inside a stream lies: one link per stream, outermost first.
struct StreamLink {
    Container container = Container::Zip;
    // The method where the container names one: "deflate" for zip, "-lh5-" for LHA;
    // empty where the container has one method only.
    std::string method;
    std::string member;       // empty for a stream without a name
    std::int64_t offset = 0;  // of the header in the bytes that hold it
};

StreamLink linkOf(const StreamHeader& header);

// Each judges the header whose pattern begins at reader.find(): the zip local file
// header "PK\3\4", the gzip magic 1F 8B (or the 1E 8C of one game engine's groups), a
// zlib header (CMF, FLG), the xz, bzip2 and zstd magic, and the "-lh" of an LHA
// header, which lies two bytes into its header. Nothing where the bytes do not make
// a stream header this program decodes; a zip member that is stored is none either:
// its bytes are scanned as they stand.
std::optional<StreamHeader> judgeZip(FieldReader& reader);
std::optional<StreamHeader> judgeGzip(FieldReader& reader);
std::optional<StreamHeader> judgeZlib(FieldReader& reader);
std::optional<StreamHeader> judgeXz(FieldReader& reader);
std::optional<StreamHeader> judgeBzip2(FieldReader& reader);
std::optional<StreamHeader> judgeZstd(FieldReader& reader);
std::optional<StreamHeader> judgeLha(FieldReader& reader);

// The zlib header's check: CMF says deflate with a window of at most 32 KiB, no preset
// dictionary, and CMF * 256 + FLG is a multiple of 31.
constexpr bool isZlibHeader(std::uint8_t cmf, std::uint8_t flg) {
    const bool deflate = (cmf & 0x0F) == 8 && (cmf >> 4) <= 7;
    const bool noDictionary = (flg & 0x20) == 0;
    return deflate && noDictionary && ((cmf << 8) | flg) % 31 == 0;
}

// A zlib header is two bytes that chance makes in every 16 KiB of random bytes: its
// stream counts only once its first block has decoded without an error and it has
// given kLeastZlibBytes. How the deflate bytes behind a header begin, tried with zlib
// on up to kZlibTrialBytes of them (count of them given):
enum class ZlibStart {
    Fails,    // an error, or the stream ends with fewer bytes: no stream
    Gives,    // the first block ended without an error, and the bytes needed came
    Unknown,  // the bytes given ran out first
};
inline constexpr std::int64_t kLeastZlibBytes = 64;
inline constexpr std::size_t kZlibTrialBytes = 320;
ZlibStart tryZlibStart(const std::uint8_t* deflateBytes, std::size_t count);

// The search's confirmations of the stream header patterns over the bytes held from
// an occurrence: false only where the judgement above rejects the header (for zlib,
// where tryZlibStart says the stream fails). Chance makes the three-byte patterns
// in every 16 MiB of random bytes, and the zlib headers in every 16 KiB.
bool zlibStreamMayBegin(const std::uint8_t* bytes, std::size_t held);
bool gzipHeaderMayBegin(const std::uint8_t* bytes, std::size_t held);
bool bzip2HeaderMayBegin(const std::uint8_t* bytes, std::size_t held);
bool lhaHeaderMayBegin(const std::uint8_t* bytes, std::size_t held);

}  // namespace tunedrg::unpack
