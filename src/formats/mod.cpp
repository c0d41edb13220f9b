// 31-instrument tracker modules (MOD) and their multi-channel variants.
//
// Module, from its first byte (start):
//      0   20  title                           written raw in the report
//     20  930  31 sample records of 30 bytes   only the length word of each is read:
//  42+30i   2  BE  length of sample i          in 2-byte units
//    950    1  song length                     read, takes no part in the size
//    951    1  restart position                not read
//    952  128  order table                     pattern numbers; all 128 entries count
//   1080    4  tag                             "M.K.", d"CHN", "1"d"CH", d"TZ " (d a digit)
//   1084       pattern data                    patterns × channels × 256 bytes
//              sample data                     2 × the sum of the length words
//
// The slots' patterns stand at 1080 ("M.K.", "10CH" to "16CH") or at 1081 ("CHN",
// "TZ "), so the module starts 1080 or 1081 bytes before the find.
#include "formats/mod.hpp"

#include <algorithm>
#include <span>
#include <string_view>

#include "extract/extraction.hpp"
#include "extract/report.hpp"
#include "formats/byte_order.hpp"
#include "run/run_state.hpp"
#include "run/texts.hpp"

namespace tunedrg {

namespace {

constexpr std::int64_t kTitleOffset = 0;
constexpr std::size_t kTitleLength = 20;
constexpr std::int64_t kSampleRecordsOffset = 20;
constexpr std::int64_t kSampleRecordSize = 30;
constexpr std::int64_t kLengthWordInRecord = 22;
constexpr std::int64_t kSongLengthOffset = 950;
constexpr std::int64_t kOrderTableOffset = 952;
constexpr std::int64_t kTagOffset = 1080;
constexpr std::int64_t kTagLength = 4;
constexpr std::int64_t kHeaderSize = 1084;
constexpr std::int64_t kBytesPerChannelPattern = 64 * 4;  // 64 rows of 4-byte notes
constexpr int kStandardChannels = 4;
constexpr std::int64_t kModAdvance = 4;
constexpr std::int64_t kPatchedTagOffset = 1081;
constexpr std::string_view kPatchedTag = "CHN";

static_assert(kTitleOffset + static_cast<std::int64_t>(kTitleLength) == kSampleRecordsOffset);
static_assert(kSampleRecordsOffset + static_cast<std::int64_t>(kModSampleCount) * kSampleRecordSize ==
              kSongLengthOffset);
static_assert(kSongLengthOffset + 2 == kOrderTableOffset);
static_assert(kOrderTableOffset + static_cast<std::int64_t>(kModOrderCount) == kTagOffset);
static_assert(kTagOffset + kTagLength == kHeaderSize && kHeaderSize == 1084);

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

enum class TagCheck { Accepted, Rejected, ReadFailed };

TagCheck readChannelTag(ScanContext& scan, const ModTagForm& form, std::int64_t found, ChannelTag& tag) {
    switch (form.channelRule) {
    case ChannelRule::Four:
        return TagCheck::Accepted;
    case ChannelRule::DigitBefore:
        if (scan.readQuietAt(found - 1, &tag.character, 1)) return TagCheck::ReadFailed;
        if (!isDigitOneToNine(tag.character)) return TagCheck::Rejected;
        tag.channels = tag.character - '0';
        return TagCheck::Accepted;
    case ChannelRule::OnesDigitAfter:
        if (scan.readQuietAt(found + 1, &tag.character, 1)) return TagCheck::ReadFailed;
        tag.channels = 10 + (tag.character - '0');
        return TagCheck::Accepted;
    }
    return TagCheck::Rejected;
}

// The title and the fields of the size, one read each; true when a read came up short.
bool readModuleFields(ScanContext& scan, std::int64_t start, std::span<std::uint8_t, kTitleLength> title,
                      ModSizeFields& fields) {
    std::uint8_t songLength = 0;  // read, though no rule uses it
    if (scan.readQuietAt(start + kTitleOffset, title.data(), title.size())) return true;
    if (scan.readQuietAt(start + kSongLengthOffset, &songLength, 1)) return true;
    if (scan.readQuietAt(start + kOrderTableOffset, fields.orders.data(), fields.orders.size())) return true;
    for (std::size_t i = 0; i < kModSampleCount; ++i) {
        std::uint8_t word[2];
        const std::int64_t record = kSampleRecordsOffset + kSampleRecordSize * static_cast<std::int64_t>(i);
        if (scan.readQuietAt(start + record + kLengthWordInRecord, word, sizeof word)) return true;
        fields.sampleLengthWords[i] = be16(word);
    }
    return false;
}

void reportAndOffer(RunState& run, const ModTagForm& form, const ChannelTag& tag,
                    std::span<const std::uint8_t> title, std::int64_t start, std::int64_t size) {
    beginFindingReport(run.console, form.header);
    if (!form.channelLead.empty()) {
        run.console.text(form.channelLead);
        run.console.data({&tag.character, 1});
        run.console.text(texts::kLineBreak);
    }
    writeTitleLine(run.console, title, false);
    writeSizeAndOffset(run.console, size, start);
    // The TZ copy's tag is rewritten in the staged copy, before it takes its name.
    offerExtraction(run, start, size, ".mod", kPatchedTagOffset, form.rewritesTag ? kPatchedTag : "");
}

void recognizeModWith(RunState& run, const ModTagForm& form) {
    ScanContext& scan = run.scan;
    const std::int64_t found = scan.position;
    if (found < form.patternOffset) {
        scan.position += kModAdvance;
        return;
    }
    const std::int64_t start = found - form.patternOffset;
    ChannelTag tag;
    switch (readChannelTag(scan, form, found, tag)) {
    case TagCheck::ReadFailed:
        return;
    case TagCheck::Rejected:
        scan.position += kModAdvance;
        return;
    case TagCheck::Accepted:
        break;
    }
    std::array<std::uint8_t, kTitleLength> title;
    ModSizeFields fields;
    if (readModuleFields(scan, start, title, fields)) return;
    const std::int64_t size = modSize(fields, tag.channels);
    if (rangeFits(start, size, scan.fileSize)) reportAndOffer(run, form, tag, title, start, size);
    scan.position += kModAdvance;
}

}  // namespace

std::int64_t modSize(const ModSizeFields& fields, int channels) {
    const std::int64_t patterns = *std::max_element(fields.orders.begin(), fields.orders.end()) + 1;
    std::int64_t sampleBytes = 0;
    for (const std::uint16_t words : fields.sampleLengthWords)
        sampleBytes += 2 * static_cast<std::int64_t>(words);
    return kHeaderSize + patterns * channels * kBytesPerChannelPattern + sampleBytes;
}

void recognizeStandardMod(RunState& run) { recognizeModWith(run, kStandardForm); }
void recognizeDigitChnMod(RunState& run) { recognizeModWith(run, kDigitChnForm); }
void recognizeTwoDigitChMod(RunState& run) { recognizeModWith(run, kTwoDigitChForm); }
void recognizeTzMod(RunState& run) { recognizeModWith(run, kTzForm); }

}  // namespace tunedrg
