// Imago Orpheus modules (IMF): the header, then every structure right behind the one
// before, each led by its length; the module ends where its last sample ends.
//
// Module, from its first byte (start = find - 60); words little-endian:
//      0   32  title                           shown in the report
//     32    2  order count                     at most 256
//     34    2  pattern count
//     36    2  instrument count                at most 255
//     38   10  flags, unused                   not read
//     48    1  tempo                           not read
//     49    1  BPM                             at least 32
//     50    1  master volume                   0 to 64
//     51    1  amplification                   4 to 127
//     52    8  unused
//     60    4  "IM10"                          the pattern
//     64  512  32 channel records of 16 bytes; the last byte of each its status:
//              0 on, 1 muted, 2 off; at least one is not off
//    576  256  order list                      always 256 bytes
//    832       the patterns, one behind the other:
//    +0    2  length                          counts these 4 bytes: at least 4
//    +2    2  rows, then the packed rows       not read
//              then the instruments, one behind the other, each followed by its
//              samples:
// Instrument, 384 bytes:
//   +378    2  sample count
//   +380    4  "II10" (or four zero bytes, which players accept too)
// Sample header, 64 bytes, then its data:
//    +16    4  length of the data in bytes     also for 16-bit samples
//    +60    4  "IS10" or "IW10"
#include "formats/trackers/imf.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <span>

#include "formats/core/byte_order.hpp"
#include "platform/cp866.hpp"

namespace tunedrg {

namespace {

constexpr std::int64_t kPatternOffset = 60;
constexpr std::size_t kTitleLength = 32;
constexpr std::size_t kOrderCountOffset = 32;
constexpr std::size_t kPatternCountOffset = 34;
constexpr std::size_t kInstrumentCountOffset = 36;
constexpr std::size_t kBpmOffset = 49;
constexpr std::size_t kMasterVolumeOffset = 50;
constexpr std::size_t kAmplificationOffset = 51;
constexpr std::size_t kChannelRecordsOffset = 64;
constexpr std::size_t kChannelRecordSize = 16;
constexpr std::size_t kChannels = 32;
constexpr std::size_t kStatusInChannelRecord = 15;
constexpr std::uint8_t kChannelOff = 2;
constexpr int kMostOrders = 256;
constexpr int kMostInstruments = 255;
constexpr std::uint8_t kLeastBpm = 32;
constexpr std::uint8_t kMostMasterVolume = 64;
constexpr std::uint8_t kLeastAmplification = 4;
constexpr std::uint8_t kMostAmplification = 127;
constexpr std::int64_t kPatternLengthHeader = 4;
constexpr std::int64_t kSampleCountInInstrument = 378;
constexpr std::int64_t kMagicInInstrument = 380;
constexpr std::int64_t kLengthInSampleHeader = 16;
constexpr std::int64_t kMagicInSampleHeader = 60;
constexpr std::int64_t kAdvance = 1;

static_assert(kChannelRecordsOffset + kChannelRecordSize * kChannels == kImfHeaderSize);
static_assert(kImfHeaderSize + 256 == kImfPatternsOffset);
static_assert(kMagicInInstrument + 4 == kImfInstrumentSize &&
              kMagicInSampleHeader + 4 == kImfSampleHeaderSize);
// Name 32, note map 120, unused 8, envelopes 3 × 64, envelope headers 3 × 8, fadeout 2.
static_assert(32 + 120 + 8 + 3 * 64 + 3 * 8 + 2 == kSampleCountInInstrument);

constexpr Cp866Text kHeader{"Найден IMF"};

using Header = std::array<std::uint8_t, kImfHeaderSize>;
using Step = CountedStep;

// The kinds of chains in the memory.
constexpr int kPatternChain = 0;
constexpr int kInstrumentChain = 1;  // a step passes the instrument and its samples
constexpr int kSampleChain = 2;

bool headerInRange(const Header& header) {
    if (le16(&header[kOrderCountOffset]) > kMostOrders ||
        le16(&header[kInstrumentCountOffset]) > kMostInstruments)
        return false;
    if (header[kBpmOffset] < kLeastBpm || header[kMasterVolumeOffset] > kMostMasterVolume ||
        header[kAmplificationOffset] < kLeastAmplification ||
        header[kAmplificationOffset] > kMostAmplification)
        return false;
    bool anyChannel = false;
    for (std::size_t channel = 0; channel < kChannels; ++channel) {
        const std::uint8_t status =
            header[kChannelRecordsOffset + kChannelRecordSize * channel + kStatusInChannelRecord];
        if (status > kChannelOff) return false;
        anyChannel = anyChannel || status < kChannelOff;
    }
    return anyChannel;
}

// A step that the bytes do not allow: a field beyond the end of the file is such a
// fact too; an input error is not.
Step failed(const FieldReader& reader) {
    return {reader.shortfall() == Shortfall::InputError ? Step::Kind::InputError : Step::Kind::Broken, 0};
}

bool isOneOf(const std::array<std::uint8_t, 4>& magic, std::string_view first, std::string_view second) {
    const std::string_view text(reinterpret_cast<const char*>(magic.data()), magic.size());
    return text == first || text == second;
}

// The pattern lengths of a walk, read from stretches held in memory (a chain of
// 65,535 patterns is one field every 4 bytes, up to 256 KiB ahead of the find; the
// window's held stretch serves the walks of headers near each other), else field by
// field: the same value either way, and the field read decides what a missing field
// means.
class PatternLengths {
public:
    explicit PatternLengths(FieldReader& reader) : reader_(reader) {}

    std::optional<std::uint16_t> at(std::int64_t offset) {
        if (offset < from_ || offset + 2 > from_ + length_) hold(offset);
        if (stretch_ != nullptr) return le16(stretch_ + (offset - from_));
        return reader_.le16(offset);
    }

private:
    void hold(std::int64_t offset) {
        from_ = offset;
        length_ = std::min(kStretch, reader_.fileSize() - offset);
        stretch_ = length_ >= 2 ? reader_.hold(offset, length_) : nullptr;
        if (stretch_ == nullptr) length_ = 0;
    }

    // Small enough that the window holds it near the find, where a header's walk
    // begins; further on the source's held stretch serves many in turn.
    static constexpr std::int64_t kStretch = 8 * 1024;
    FieldReader& reader_;
    const std::uint8_t* stretch_ = nullptr;
    std::int64_t from_ = 0;
    std::int64_t length_ = 0;
};

Step patternStep(FieldReader& reader, PatternLengths& lengths, std::int64_t at) {
    const auto length = lengths.at(at);
    if (!length) return failed(reader);
    if (*length < kPatternLengthHeader) return {Step::Kind::Broken, 0};
    return {Step::Kind::Next, at + *length};
}

Step sampleStep(FieldReader& reader, std::int64_t at) {
    std::array<std::uint8_t, 4> magic;
    const auto length = reader.le32(at + kLengthInSampleHeader);
    if (!length || !reader.read(at + kMagicInSampleHeader, magic)) return failed(reader);
    if (!isOneOf(magic, "IS10", "IW10")) return {Step::Kind::Broken, 0};
    return {Step::Kind::Next, at + kImfSampleHeaderSize + *length};
}

Step instrumentStep(FieldReader& reader, CountedChainMemory& chains, std::int64_t at) {
    std::array<std::uint8_t, 4> magic;
    const auto count = reader.le16(at + kSampleCountInInstrument);
    if (!count || !reader.read(at + kMagicInInstrument, magic)) return failed(reader);
    if (!isOneOf(magic, "II10", std::string_view("\0\0\0\0", 4))) return {Step::Kind::Broken, 0};
    return chains.walk(kSampleChain, at + kImfInstrumentSize, *count,
                       [&](std::int64_t sample) { return sampleStep(reader, sample); });
}

Verdict verdictOfWalk(const Step& outcome) {
    return outcome.kind == Step::Kind::InputError ? Verdict::endsScan() : Verdict::rejected(kAdvance);
}

}  // namespace

Verdict recognizeImf(FieldReader& reader, ImfMemory& memory) {
    const std::int64_t find = reader.find();
    if (find < kPatternOffset) return Verdict::rejected(kAdvance);
    const std::int64_t start = find - kPatternOffset;
    Header header;
    if (!reader.read(start, header)) return missingField(reader, kAdvance);
    if (!headerInRange(header)) return Verdict::rejected(kAdvance);

    // Every walk of this find and of the later ones starts behind this start.
    memory.chains.beginFind(reader.generation(), start);
    PatternLengths lengths(reader);
    const Step patterns =
        memory.chains.walk(kPatternChain, start + kImfPatternsOffset, le16(&header[kPatternCountOffset]),
                           [&](std::int64_t at) { return patternStep(reader, lengths, at); });
    if (!patterns.reached()) return verdictOfWalk(patterns);
    const Step instruments =
        memory.chains.walk(kInstrumentChain, patterns.next, le16(&header[kInstrumentCountOffset]),
                           [&](std::int64_t at) { return instrumentStep(reader, memory.chains, at); });
    if (!instruments.reached()) return verdictOfWalk(instruments);

    const std::int64_t size = instruments.next - start;
    if (!rangeFits(start, size, reader.fileSize())) return Verdict::rejected(kAdvance);
    return foundBehindItsEnd(find, kHeader, "imf", ".imf", start, size,
                             Title(std::span(header).first(kTitleLength), false));
}

// The format as the signature table lists it.
namespace {

using namespace std::string_view_literals;

constexpr FormatRow kFormatRows[] = {{"IM10"sv, judgedBy<recognizeImf>}};
constexpr FormatSwitch kFormatSwitches[] = {{"/IMF", "/imf"}};

}  // namespace

constinit const FormatDescriptor kImfFormat = describeFormat<ImfMemory>("imf", kFormatRows, kFormatSwitches);

}  // namespace tunedrg
