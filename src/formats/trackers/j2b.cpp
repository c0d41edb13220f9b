// Jazz Jackrabbit 2 music (J2B): the header says how long the file is; nothing behind
// it is inflated.
//
// File, from its first byte (the find); words little-endian:
//      0    4  "MUSE"                          the pattern, with the first two bytes
//      4    4  DEh ADh BEh AFh                 of the magic: the module inside is a
//              or DEh ADh BAh BEh              RIFF "AM  " or a RIFF "AMFF"
//      8    4  total length                    the header included: the size
//     12    4  CRC-32 of the packed block      not checked (it would need the block read)
//     16    4  packed length                   total length - 24
//     20    4  unpacked length                 not read
//     24       zlib stream, packed length bytes: CMF (method 8, deflate) and FLG,
//              (CMF × 256 + FLG) divisible by 31
//
// The file ends where its total length says: bytes behind it belong to something else.
#include "formats/trackers/j2b.hpp"

#include <algorithm>
#include <array>

#include "formats/core/byte_order.hpp"
#include "platform/cp866.hpp"

namespace tunedrg {

namespace {

constexpr std::int64_t kMagicOffset = 4;
constexpr std::int64_t kTotalLengthOffset = 8;
constexpr std::int64_t kPackedLengthOffset = 16;
constexpr std::int64_t kStreamOffset = 24;
constexpr std::int64_t kZlibHeaderSize = 2;
constexpr std::uint8_t kDeflateMethod = 8;
constexpr std::int64_t kAdvance = 1;

static_assert(kPackedLengthOffset + 4 + 4 == kStreamOffset && kStreamOffset == kJ2bHeaderSize);

using Magic = std::array<std::uint8_t, 4>;
constexpr Magic kAmMagic = {0xDE, 0xAD, 0xBE, 0xAF};
constexpr Magic kAmffMagic = {0xDE, 0xAD, 0xBA, 0xBE};

constexpr Cp866Text kHeader{"Найден J2B"};

bool isZlibHeader(std::uint8_t cmf, std::uint8_t flg) {
    return (cmf & 0x0F) == kDeflateMethod && (cmf * 256 + flg) % 31 == 0;
}

}  // namespace

std::optional<std::int64_t> j2bSize(std::uint32_t totalLength, std::uint32_t packedLength) {
    if (packedLength < kZlibHeaderSize) return std::nullopt;
    if (static_cast<std::int64_t>(totalLength) != kJ2bHeaderSize + packedLength) return std::nullopt;
    return totalLength;
}

Verdict recognizeJ2b(FieldReader& reader) {
    const std::int64_t start = reader.find();
    std::array<std::uint8_t, kJ2bHeaderSize + kZlibHeaderSize> header;
    if (!reader.read(start, header)) return missingField(reader, kAdvance);
    Magic magic;
    std::copy_n(header.begin() + kMagicOffset, magic.size(), magic.begin());
    if (magic != kAmMagic && magic != kAmffMagic) return Verdict::rejected(kAdvance);
    const auto size = j2bSize(le32(&header[kTotalLengthOffset]), le32(&header[kPackedLengthOffset]));
    if (!size || !isZlibHeader(header[kStreamOffset], header[kStreamOffset + 1]))
        return Verdict::rejected(kAdvance);
    if (!rangeFits(start, *size, reader.fileSize())) return Verdict::rejected(kAdvance);
    return foundBehindItsEnd(reader.find(), kHeader, "j2b", ".j2b", start, *size);
}

// The format as the signature table lists it. The inner RIFF module is not searched
// for: its "RIFF" is the wave slot's pattern, which that slot alone judges.
namespace {

using namespace std::string_view_literals;

constexpr FormatRow kFormatRows[] = {{"MUSE\xDE\xAD"sv, judgedBy<recognizeJ2b>}};
constexpr FormatSwitch kFormatSwitches[] = {{"/J2B", "/j2b"}};

}  // namespace

constinit const FormatDescriptor kJ2bFormat = describeFormat("j2b", kFormatRows, kFormatSwitches);

}  // namespace tunedrg
