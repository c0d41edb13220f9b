// General DigiMusic modules (GDM): the size is the largest end of what the header
// points to. The converter that writes them has put the structures in more than one
// order, so none of them is taken to be last.
//
// Module, from its first byte (the find); words and double words little-endian:
//      0    4  "GDM" FEh                       the pattern
//      4   32  title                           shown in the report
//     36   32  musician                        not read
//     68    3  0Dh 0Ah 1Ah
//     71    4  "GMFS"
//     75    2  format version                  1.0, the only layout there is
//     77   41  tracker, pans, volume, tempo, original format   not read
//    118    4  order table offset              from start
//    122    1  orders - 1                      one byte each
//    123    4  pattern offset
//    127    1  patterns - 1                    back to back, each led by its length
//                                              word, which counts the word itself
//    128    4  sample header offset
//    132    4  sample data offset
//    136    1  samples - 1                     headers of 62 bytes; the data of each
//                                              sample follows the one before
//    137    4  message offset, 4 length        absent where the length is 0
//    145    4  scrolly script offset, 2 length
//    151    4  text graphic offset, 2 length
//    157       end of the header
// Sample header, 62 bytes: name 32, file name 12, EMS handle 1,
//    +45    4  length of the data in bytes     also for 16-bit samples
//    +49   13  loop, flags, rate, volume, pan  not read
#include "formats/trackers/gdm.hpp"

#include <algorithm>
#include <array>
#include <span>

#include "formats/core/byte_order.hpp"
#include "platform/cp866.hpp"

namespace tunedrg {

namespace {

constexpr std::int64_t kTitleOffset = 4;
constexpr std::size_t kTitleLength = 32;
constexpr std::size_t kEofMarksOffset = 68;
constexpr std::array<std::uint8_t, 3> kEofMarks = {0x0D, 0x0A, 0x1A};
constexpr std::size_t kSecondMagicOffset = 71;
constexpr std::string_view kSecondMagic = "GMFS";
constexpr std::size_t kVersionOffset = 75;
constexpr std::size_t kOrderOffsetField = 118;
constexpr std::size_t kOrderCountField = 122;
constexpr std::size_t kPatternOffsetField = 123;
constexpr std::size_t kPatternCountField = 127;
constexpr std::size_t kSampleHeaderOffsetField = 128;
constexpr std::size_t kSampleDataOffsetField = 132;
constexpr std::size_t kSampleCountField = 136;
constexpr std::size_t kMessageField = 137;
constexpr std::size_t kScrollyField = 145;
constexpr std::size_t kGraphicField = 151;
constexpr std::int64_t kHeaderSize = 157;
constexpr std::int64_t kSampleHeaderSize = 62;
constexpr std::int64_t kLengthInSampleHeader = 45;
constexpr std::int64_t kPatternLengthWord = 2;
constexpr std::int64_t kAdvance = 1;

static_assert(kTitleOffset + static_cast<std::int64_t>(kTitleLength) + 32 == kEofMarksOffset);
static_assert(kEofMarksOffset + kEofMarks.size() == kSecondMagicOffset);
static_assert(kSecondMagicOffset + kSecondMagic.size() == kVersionOffset);
// Version 2, tracker 2 + 2, pans 32, volume, tempo, BPM, original format 2.
static_assert(kVersionOffset + 2 + 4 + 32 + 3 + 2 == kOrderOffsetField);
static_assert(kOrderOffsetField + 5 == kPatternOffsetField &&
              kPatternOffsetField + 5 == kSampleHeaderOffsetField);
static_assert(kSampleHeaderOffsetField + 8 == kSampleCountField && kSampleCountField + 1 == kMessageField);
static_assert(kMessageField + 8 == kScrollyField && kScrollyField + 6 == kGraphicField &&
              kGraphicField + 6 == static_cast<std::size_t>(kHeaderSize));
static_assert(32 + 12 + 1 == kLengthInSampleHeader &&
              kLengthInSampleHeader + 4 + 4 + 4 + 1 + 2 + 1 + 1 == kSampleHeaderSize);

constexpr Cp866Text kHeader{"Найден GDM"};

using Header = std::array<std::uint8_t, kHeaderSize>;

bool isVersionOneHeader(const Header& header) {
    return std::equal(kEofMarks.begin(), kEofMarks.end(), header.begin() + kEofMarksOffset) &&
           std::equal(kSecondMagic.begin(), kSecondMagic.end(), header.begin() + kSecondMagicOffset) &&
           header[kVersionOffset] == 1 && header[kVersionOffset + 1] == 0;
}

// The end of a text block of the header, 0 where it is absent.
std::int64_t textEnd(std::uint32_t offset, std::uint32_t length) {
    return length == 0 ? 0 : std::int64_t{offset} + length;
}

}  // namespace

std::int64_t gdmSize(const GdmExtents& extents) {
    return std::max({kHeaderSize, extents.orders, extents.patterns, extents.sampleHeaders, extents.sampleData,
                     extents.texts});
}

Verdict recognizeGdm(FieldReader& reader) {
    const std::int64_t start = reader.find();
    Header header;
    if (!reader.read(start, header)) return missingField(reader, kAdvance);
    if (!isVersionOneHeader(header)) return Verdict::rejected(kAdvance);
    const std::uint8_t* h = header.data();
    const int orders = h[kOrderCountField] + 1;
    const int patterns = h[kPatternCountField] + 1;
    const int samples = h[kSampleCountField] + 1;

    GdmExtents extents;
    extents.orders = std::int64_t{le32(h + kOrderOffsetField)} + orders;
    extents.sampleHeaders = std::int64_t{le32(h + kSampleHeaderOffsetField)} + kSampleHeaderSize * samples;
    extents.texts = std::max({textEnd(le32(h + kMessageField), le32(h + kMessageField + 4)),
                              textEnd(le32(h + kScrollyField), le16(h + kScrollyField + 4)),
                              textEnd(le32(h + kGraphicField), le16(h + kGraphicField + 4))});
    // At most 256 words of at most 65,535 and 256 lengths of 2^32 - 1 on top of
    // 32-bit offsets: the 64-bit sums cannot wrap.
    std::int64_t patternEnd = le32(h + kPatternOffsetField);
    for (int i = 0; i < patterns; ++i) {
        const auto length = reader.le16(start + patternEnd);
        if (!length) return missingField(reader, kAdvance);
        if (*length < kPatternLengthWord) return Verdict::rejected(kAdvance);
        patternEnd += *length;
    }
    extents.patterns = patternEnd;

    const std::int64_t sampleHeaders = start + le32(h + kSampleHeaderOffsetField);
    std::int64_t sampleBytes = 0;
    for (int i = 0; i < samples; ++i) {
        const auto length = reader.le32(sampleHeaders + kSampleHeaderSize * i + kLengthInSampleHeader);
        if (!length) return missingField(reader, kAdvance);
        sampleBytes += *length;
    }
    extents.sampleData = std::int64_t{le32(h + kSampleDataOffsetField)} + sampleBytes;

    const std::int64_t size = gdmSize(extents);
    if (!rangeFits(start, size, reader.fileSize())) return Verdict::rejected(kAdvance);
    return foundBehindItsEnd(reader.find(), kHeader, "gdm", ".gdm", start, size,
                             Title(std::span(header).subspan(kTitleOffset, kTitleLength), false));
}

// The format as the signature table lists it.
namespace {

using namespace std::string_view_literals;

constexpr FormatRow kFormatRows[] = {{"GDM\xFE"sv, judgedBy<recognizeGdm>}};
constexpr FormatSwitch kFormatSwitches[] = {{"/GDM", "/gdm"}};

}  // namespace

constinit const FormatDescriptor kGdmFormat = describeFormat("gdm", kFormatRows, kFormatSwitches);

}  // namespace tunedrg
