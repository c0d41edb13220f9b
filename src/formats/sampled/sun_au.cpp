// Sun/NeXT audio files, which start with their pattern. Words big-endian, unsigned:
//    0   4  ".snd"                  the pattern
//    4   4  data offset             at least the 24 header bytes; an annotation may
//                                   lie between the header and the data
//    8   4  data size               FFFFFFFFh: unknown (the writer could not seek
//                                   back): no size follows, the find is rejected
//   12   4  encoding                not read
//   16   4  sample rate             not read
//   20   4  channels                not read
// The file ends at data offset + data size.
#include "formats/sampled/sun_au.hpp"

#include "platform/cp866.hpp"

namespace tunedrg {

namespace {

constexpr std::int64_t kDataOffsetField = 4;
constexpr std::int64_t kDataSizeField = 8;
constexpr std::int64_t kHeaderSize = 24;
constexpr std::uint32_t kUnknownSize = 0xFFFFFFFF;
constexpr std::int64_t kRejectAdvance = 1;

static_assert(4 + 4 + 4 + 4 + 4 + 4 == kHeaderSize);

constexpr Cp866Text kAuHeader{"Найден AU"};

}  // namespace

Verdict recognizeSunAu(FieldReader& reader) {
    const std::int64_t start = reader.find();
    const auto dataOffset = reader.be32(start + kDataOffsetField);
    const auto dataSize = reader.be32(start + kDataSizeField);
    if (!dataOffset || !dataSize) return missingField(reader, kRejectAdvance);
    if (*dataOffset < kHeaderSize || *dataSize == kUnknownSize) return Verdict::rejected(kRejectAdvance);
    const std::int64_t size = static_cast<std::int64_t>(*dataOffset) + static_cast<std::int64_t>(*dataSize);
    if (!rangeFits(start, size, reader.fileSize())) return Verdict::rejected(kRejectAdvance);
    return foundBehindItsEnd(reader.find(), kAuHeader, "au", ".au", start, size);
}

// The format as the signature table lists it.
namespace {

using namespace std::string_view_literals;

constexpr FormatRow kFormatRows[] = {{".snd"sv, judgedBy<recognizeSunAu>}};
constexpr FormatSwitch kFormatSwitches[] = {{"/AU", "/au"}};

}  // namespace

constinit const FormatDescriptor kSunAuFormat = describeFormat("au", kFormatRows, kFormatSwitches);

}  // namespace tunedrg
