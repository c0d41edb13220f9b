// 31-instrument tracker modules (MOD) and their multi-channel variants; the layout
// is drawn in formats/mod_layout.hpp.
//
// The slots' patterns stand at 1080 ("M.K.", "10CH" to "16CH") or at 1081 ("CHN",
// "TZ "), so the module starts 1080 or 1081 bytes before the find. With /STRICT a
// find must also hold the header a tracker writes (mod_plausibility.hpp), which the
// MOD tags beyond the table always need.
#include "formats/trackers/mod.hpp"

#include <algorithm>
#include <optional>
#include <span>
#include <string_view>

#include "formats/core/byte_order.hpp"
#include "formats/trackers/mod_layout.hpp"
#include "formats/trackers/mod_plausibility.hpp"
#include "platform/texts.hpp"

namespace tunedrg {

namespace {

using mod::kBytesPerChannelPattern;
using mod::kHeaderSize;
using mod::kLengthWordInRecord;
using mod::kOrderTableOffset;
using mod::kSampleRecordSize;
using mod::kSampleRecordsOffset;
using mod::kSongLengthOffset;
using mod::kTagOffset;
using mod::kTitleLength;
using mod::kTitleOffset;
constexpr int kStandardChannels = 4;
constexpr std::int64_t kModAdvance = 4;
constexpr std::int64_t kPatchedTagOffset = 1081;
constexpr std::string_view kPatchedTag = "CHN";

constexpr Cp866Text kStandardHeader{"Найден стандартный MOD"};
constexpr Cp866Text kModHeader{"Найден MOD"};
constexpr Cp866Text kTzHeader{"Найден MOD от TWILIGHT ZONE"};
constexpr Cp866Text kTwoDigitChannelLead{"Число каналов: 1"};

// How a tag gives the channel count.
enum class ChannelRule {
    Four,            // "M.K.": nothing is read
    DigitBefore,     // d"CHN", d"TZ ": the byte before the pattern must be 1 to 9
    OnesDigitAfter,  // "1"d"CH": the pattern's second byte, a digit 0 to 6 by the match
};

// Everything in which the four recognizers differ.
struct ModTagForm {
    std::int64_t patternOffset;  // the pattern's module offset T, also the least find offset
    ChannelRule channelRule;
    std::string_view header;
    std::string_view channelLead;  // the channel line before the character; empty: no line
    bool rewritesTag;              // TZ: the written copy gets "CHN" at 1081
};

constexpr ModTagForm kStandardForm{.patternOffset = kTagOffset,
                                   .channelRule = ChannelRule::Four,
                                   .header = kStandardHeader,
                                   .channelLead = {},
                                   .rewritesTag = false};
constexpr ModTagForm kDigitChnForm{.patternOffset = kTagOffset + 1,
                                   .channelRule = ChannelRule::DigitBefore,
                                   .header = kModHeader,
                                   .channelLead = texts::kChannelCount,
                                   .rewritesTag = false};
constexpr ModTagForm kTwoDigitChForm{.patternOffset = kTagOffset,
                                     .channelRule = ChannelRule::OnesDigitAfter,
                                     .header = kModHeader,
                                     .channelLead = kTwoDigitChannelLead,
                                     .rewritesTag = false};
constexpr ModTagForm kTzForm{.patternOffset = kTagOffset + 1,
                             .channelRule = ChannelRule::DigitBefore,
                             .header = kTzHeader,
                             .channelLead = texts::kChannelCount,
                             .rewritesTag = true};

bool isDigitOneToNine(std::uint8_t byte) { return byte >= '1' && byte <= '9'; }

// What the tag says about the channels.
struct ChannelTag {
    std::uint8_t character = 0;  // shown in the channel line
    int channels = kStandardChannels;
};

enum class TagCheck { Accepted, Rejected, Missing };

TagCheck readChannelTag(FieldReader& reader, const ModTagForm& form, ChannelTag& tag) {
    const std::int64_t found = reader.find();
    switch (form.channelRule) {
    case ChannelRule::Four:
        return TagCheck::Accepted;
    case ChannelRule::DigitBefore: {
        const auto digit = reader.u8(found - 1);
        if (!digit) return TagCheck::Missing;
        tag.character = *digit;
        if (!isDigitOneToNine(tag.character)) return TagCheck::Rejected;
        tag.channels = tag.character - '0';
        return TagCheck::Accepted;
    }
    case ChannelRule::OnesDigitAfter: {
        const auto digit = reader.u8(found + 1);
        if (!digit) return TagCheck::Missing;
        tag.character = *digit;
        tag.channels = 10 + (tag.character - '0');
        return TagCheck::Accepted;
    }
    }
    return TagCheck::Rejected;
}

// The title and the fields of the size, one read each; false when one is missing.
bool readModuleFields(FieldReader& reader, std::int64_t start, std::array<std::uint8_t, kTitleLength>& title,
                      ModSizeFields& fields) {
    // The song length is read, though no rule uses it.
    if (!reader.read(start + kTitleOffset, title) || !reader.u8(start + kSongLengthOffset) ||
        !reader.read(start + kOrderTableOffset, fields.orders)) {
        return false;
    }
    for (std::size_t i = 0; i < kModSampleCount; ++i) {
        const std::int64_t record = kSampleRecordsOffset + kSampleRecordSize * static_cast<std::int64_t>(i);
        const auto words = reader.be16(start + record + kLengthWordInRecord);
        if (!words) return false;
        fields.sampleLengthWords[i] = *words;
    }
    return true;
}

// /STRICT: the header a tracker writes. The module lies inside the file, so its header
// does too.
std::optional<bool> headerPlausible(FieldReader& reader, std::int64_t start) {
    std::array<std::uint8_t, static_cast<std::size_t>(kTagOffset - kSampleRecordsOffset)> header;
    if (!reader.read(start + kSampleRecordsOffset, header)) return std::nullopt;
    return modHeaderPlausible(header);
}

Verdict recognizeModWith(FieldReader& reader, const ModTagForm& form, const FormatChoice& choice) {
    const std::int64_t found = reader.find();
    if (found < form.patternOffset) return Verdict::rejected(kModAdvance);
    const std::int64_t start = found - form.patternOffset;
    ChannelTag tag;
    switch (readChannelTag(reader, form, tag)) {
    case TagCheck::Missing:
        return missingField(reader, kModAdvance);
    case TagCheck::Rejected:
        return Verdict::rejected(kModAdvance);
    case TagCheck::Accepted:
        break;
    }
    std::array<std::uint8_t, kTitleLength> title;
    ModSizeFields fields;
    if (!readModuleFields(reader, start, title, fields)) return missingField(reader, kModAdvance);
    const std::int64_t size = modSize(fields, tag.channels);
    if (!rangeFits(start, size, reader.fileSize())) return Verdict::rejected(kModAdvance);
    if (choice.strict) {
        const std::optional<bool> plausible = headerPlausible(reader, start);
        if (!plausible) return missingField(reader, kModAdvance);
        if (!*plausible) return Verdict::rejected(kStrictRejectAdvance);
    }
    Find find{.header = form.header,
              .title = Title(title, false),
              .shortName = "mod",
              .start = start,
              .size = size,
              .extension = ".mod"};
    if (!form.channelLead.empty()) {
        find.channelLine =
            ChannelLine{.lead = form.channelLead, .character = tag.character, .channels = tag.channels};
    }
    // Players know the digit and "CHN", not the TZ tag: the copy gets "CHN" at 1081.
    if (form.rewritesTag) find.patch = CopyPatch{.offset = kPatchedTagOffset, .bytes = kPatchedTag};
    return Verdict::found(find, kModAdvance);
}

}  // namespace

std::int64_t modSize(const ModSizeFields& fields, int channels) {
    const std::int64_t patterns = *std::max_element(fields.orders.begin(), fields.orders.end()) + 1;
    std::int64_t sampleBytes = 0;
    for (const std::uint16_t words : fields.sampleLengthWords)
        sampleBytes += 2 * static_cast<std::int64_t>(words);
    return kHeaderSize + patterns * channels * kBytesPerChannelPattern + sampleBytes;
}

Verdict recognizeStandardMod(FieldReader& reader, const FormatChoice& choice) {
    return recognizeModWith(reader, kStandardForm, choice);
}
Verdict recognizeDigitChnMod(FieldReader& reader, const FormatChoice& choice) {
    return recognizeModWith(reader, kDigitChnForm, choice);
}
Verdict recognizeTwoDigitChMod(FieldReader& reader, const FormatChoice& choice) {
    return recognizeModWith(reader, kTwoDigitChForm, choice);
}
Verdict recognizeTzMod(FieldReader& reader, const FormatChoice& choice) {
    return recognizeModWith(reader, kTzForm, choice);
}

// The format as the signature table lists it.
namespace {

using namespace std::string_view_literals;

// The table's eleven MOD rows; the signature table puts them in its slots 3 to 6 and
// 8 to 13.
constexpr FormatRow kFormatRows[] = {
    {"M.K."sv, judgedBy<recognizeStandardMod>},   {"CHN"sv, judgedBy<recognizeDigitChnMod>},
    {"10CH"sv, judgedBy<recognizeTwoDigitChMod>}, {"TZ "sv, judgedBy<recognizeTzMod>},
    {"11CH"sv, judgedBy<recognizeTwoDigitChMod>}, {"12CH"sv, judgedBy<recognizeTwoDigitChMod>},
    {"13CH"sv, judgedBy<recognizeTwoDigitChMod>}, {"14CH"sv, judgedBy<recognizeTwoDigitChMod>},
    {"15CH"sv, judgedBy<recognizeTwoDigitChMod>}, {"16CH"sv, judgedBy<recognizeTwoDigitChMod>},
};
constexpr FormatSwitch kFormatSwitches[] = {{"/MOD", "/mod"}};

}  // namespace

constinit const FormatDescriptor kModFormat = describeFormat("mod", kFormatRows, kFormatSwitches);

}  // namespace tunedrg
