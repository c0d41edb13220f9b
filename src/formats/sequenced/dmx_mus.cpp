// DMX MUS scores, which start with their pattern. Words little-endian, unsigned:
//    0   4  "MUS" 1Ah               the pattern
//    4   2  score length            bytes of events
//    6   2  score start             behind the instrument list
//    8   2  primary channels        channels used besides percussion
//   10   2  secondary channels      of the second OPL voice bank
//   12   2  instrument count        n
//   14   2  reserved
//   16  2n  instrument numbers
// The file ends at score start + score length. A score has 16 channels in all, so the
// two channel counts cannot add up to more, and the score cannot start inside the
// instrument list: a header that says otherwise is not a score.
#include "formats/sequenced/dmx_mus.hpp"

#include "platform/cp866.hpp"

namespace tunedrg {

namespace {

constexpr std::int64_t kScoreLengthField = 4;
constexpr std::int64_t kScoreStartField = 6;
constexpr std::int64_t kPrimaryChannelsField = 8;
constexpr std::int64_t kSecondaryChannelsField = 10;
constexpr std::int64_t kInstrumentCountField = 12;
constexpr std::int64_t kInstrumentList = 16;
constexpr std::int64_t kInstrumentNumberSize = 2;
constexpr unsigned kChannels = 16;
constexpr std::int64_t kRejectAdvance = 1;

static_assert(kInstrumentCountField + 2 + 2 == kInstrumentList);

constexpr Cp866Text kMusHeader{"Найден MUS"};

}  // namespace

Verdict recognizeDmxMus(FieldReader& reader) {
    const std::int64_t start = reader.find();
    const auto scoreLength = reader.le16(start + kScoreLengthField);
    const auto scoreStart = reader.le16(start + kScoreStartField);
    const auto primary = reader.le16(start + kPrimaryChannelsField);
    const auto secondary = reader.le16(start + kSecondaryChannelsField);
    const auto instruments = reader.le16(start + kInstrumentCountField);
    if (!scoreLength || !scoreStart || !primary || !secondary || !instruments)
        return missingField(reader, kRejectAdvance);
    if (unsigned{*primary} + unsigned{*secondary} > kChannels) return Verdict::rejected(kRejectAdvance);
    if (*scoreStart < kInstrumentList + kInstrumentNumberSize * *instruments)
        return Verdict::rejected(kRejectAdvance);
    const std::int64_t size = std::int64_t{*scoreStart} + std::int64_t{*scoreLength};
    if (*scoreLength == 0 || !rangeFits(start, size, reader.fileSize()))
        return Verdict::rejected(kRejectAdvance);
    return foundBehindItsEnd(reader.find(), kMusHeader, "mus", ".mus", start, size);
}

// The format as the signature table lists it.
namespace {

using namespace std::string_view_literals;

constexpr FormatRow kFormatRows[] = {{"MUS\x1A"sv, judgedBy<recognizeDmxMus>}};
constexpr FormatSwitch kFormatSwitches[] = {{"/MUS", "/mus"}};

}  // namespace

constinit const FormatDescriptor kDmxMusFormat = describeFormat("mus", kFormatRows, kFormatSwitches);

}  // namespace tunedrg
