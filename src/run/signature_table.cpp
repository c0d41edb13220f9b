// The signature table and the format switches.
#include "run/signature_table.hpp"

#include <algorithm>
#include <vector>

#include "formats/sequenced/cmf_rad.hpp"
#include "formats/trackers/composer669.hpp"
#include "formats/sequenced/dmx_mus.hpp"
#include "formats/trackers/far.hpp"
#include "formats/sampled/flac.hpp"
#include "formats/sequenced/hmi.hpp"
#include "formats/sequenced/iff.hpp"
#include "formats/trackers/it.hpp"
#include "formats/sequenced/midi.hpp"
#include "formats/trackers/mod.hpp"
#include "formats/trackers/mod_extended.hpp"
#include "formats/sampled/mpeg_audio.hpp"
#include "formats/trackers/mtm.hpp"
#include "formats/trackers/octamed.hpp"
#include "formats/sampled/ogg.hpp"
#include "formats/trackers/oktalyzer.hpp"
#include "formats/trackers/ptm.hpp"
#include "formats/trackers/scream_tracker.hpp"
#include "formats/sampled/sun_au.hpp"
#include "formats/trackers/ult.hpp"
#include "formats/sampled/wave_voice.hpp"
#include "formats/trackers/xm.hpp"

namespace tunedrg {

namespace {

using namespace std::string_view_literals;

// The format a row belongs to: the switches name formats, not slots.
enum class Format {
    Stm,
    S3m,
    Mod,
    Mtm,
    Wave,
    Midi,
    Voice,  // the default table
    Xm,
    It,
    ModExtended,
    Med,
    Oktalyzer,
    Composer669,
    Ptm,
    Ult,
    Far,  // trackers
    Form,
    CatXmi,
    DmxMus,
    Hmp,
    Cmf,
    Rad,
    Ogg,
    Mp3,
    Flac,
    SunAu,  // game music, sound
};

struct FormatRow {
    SearchPattern pattern;
    Recognizer recognizer;
    Format format;
};

// OctaMED's "MMD" and a version digit 0 to 3.
constexpr ByteClass kMedVersions = ByteClass::where([](std::uint8_t b) { return b >= '0' && b <= '3'; });
// The second and third bytes of an MPEG audio frame header that its recognizer can
// accept: the sync's last three bits and a version and layer that are not reserved;
// a bitrate that is neither free (0) nor invalid (15), a sampling rate not reserved.
constexpr ByteClass kMpegSecondBytes = ByteClass::where([](std::uint8_t b) {
    const int version = (b >> 3) & 3;
    const int layer = (b >> 1) & 3;
    return (b & 0xE0) == 0xE0 && version != 1 && layer != 0;
});
constexpr ByteClass kMpegThirdBytes = ByteClass::where([](std::uint8_t b) {
    const int bitrate = b >> 4;
    return bitrate != 0 && bitrate != 15 && ((b >> 2) & 3) != 3;
});

// The rows of the default table, slots 1 to 16, as built.
constexpr FormatRow kDefaultRows[] = {
    /*  1 */ {"!Scream!"sv, recognizeStm, Format::Stm},
    /*  2 */ {"SCRM"sv, recognizeS3m, Format::S3m},
    /*  3 */ {"M.K."sv, recognizeStandardMod, Format::Mod},
    /*  4 */ {"CHN"sv, recognizeDigitChnMod, Format::Mod},
    /*  5 */ {"10CH"sv, recognizeTwoDigitChMod, Format::Mod},
    /*  6 */ {"TZ "sv, recognizeTzMod, Format::Mod},
    /*  7 */ {"MTM"sv, recognizeMtm, Format::Mtm},
    /*  8 */ {"11CH"sv, recognizeTwoDigitChMod, Format::Mod},
    /*  9 */ {"12CH"sv, recognizeTwoDigitChMod, Format::Mod},
    /* 10 */ {"13CH"sv, recognizeTwoDigitChMod, Format::Mod},
    /* 11 */ {"14CH"sv, recognizeTwoDigitChMod, Format::Mod},
    /* 12 */ {"15CH"sv, recognizeTwoDigitChMod, Format::Mod},
    /* 13 */ {"16CH"sv, recognizeTwoDigitChMod, Format::Mod},
    /* 14 */ {"RIFF"sv, recognizeWav, Format::Wave},
    /* 15 */ {"MThd"sv, recognizeMidi, Format::Midi},
    /* 16 */ {"Creative Voice File"sv, recognizeVoc, Format::Voice},
};
constexpr std::size_t kDefaultSlots = std::size(kDefaultRows);
static_assert(kDefaultSlots == 16);

// The rows asked for by switch, behind the sixteen. "OKTASONG" comes before the MOD
// tag "OKTA" it begins with; no other two of them can occur at one position.
constexpr FormatRow kSwitchedRows[] = {
    {"Extended Module: "sv, recognizeXm, Format::Xm},
    {"IMPM"sv, recognizeIt, Format::It},
    {SearchPattern("MMD0"sv, 3, kMedVersions), recognizeMed, Format::Med},
    {"OKTASONG"sv, recognizeOktalyzer, Format::Oktalyzer},
    {SearchPattern("if"sv).confirmedBy(composer669HeaderMayHold), recognize669, Format::Composer669},
    {SearchPattern("JN"sv).confirmedBy(composer669HeaderMayHold), recognize669, Format::Composer669},
    {"PTMF"sv, recognizePtm, Format::Ptm},
    {"MAS_UTrack_V00"sv, recognizeUlt, Format::Ult},
    {"FAR\xFE"sv, recognizeFar, Format::Far},
    {"FORM"sv, recognizeForm, Format::Form},
    {"CAT "sv, recognizeCatXmi, Format::CatXmi},
    {"MUS\x1A"sv, recognizeDmxMus, Format::DmxMus},
    {"HMIMIDIP"sv, recognizeHmp, Format::Hmp},
    {"HMI-MIDISONG061595"sv, recognizeHmi, Format::Hmp},
    {"CTMF"sv, recognizeCmf, Format::Cmf},
    {"RAD by REALiTY!!"sv, recognizeRad, Format::Rad},
    {"OggS"sv, recognizeOgg, Format::Ogg},
    {"ID3"sv, recognizeId3Tagged, Format::Mp3},
    {SearchPattern("\xFF\xE0\x10"sv, 1, kMpegSecondBytes, 2, kMpegThirdBytes)
         .confirmedBy(mpegSyncMayBeginRun),
     recognizeMpegFrames, Format::Mp3},
    {"fLaC"sv, recognizeFlac, Format::Flac},
    {".snd"sv, recognizeSunAu, Format::SunAu},
};

// The MOD tags beyond the table, one slot each, behind the rows above.
std::vector<FormatRow> extendedModRows() {
    std::vector<FormatRow> rows;
    for (const ExtendedModTag& tag : extendedModTags())
        rows.push_back({SearchPattern(tag.tag), recognizeExtendedMod, Format::ModExtended});
    return rows;
}

std::vector<FormatRow> buildAllRows() {
    std::vector<FormatRow> rows(std::begin(kDefaultRows), std::end(kDefaultRows));
    rows.insert(rows.end(), std::begin(kSwitchedRows), std::end(kSwitchedRows));
    const std::vector<FormatRow> mod = extendedModRows();
    rows.insert(rows.end(), mod.begin(), mod.end());
    return rows;
}

// Every row of the program, in slot order; built once, never changed.
const std::vector<FormatRow>& allRows() {
    static const std::vector<FormatRow> rows = [] {
        std::vector<FormatRow> built = buildAllRows();
        for (const FormatRow& row : built) {
            // The search looks for the first byte literally, and for every byte of the
            // longest pattern within the chunk's look-ahead.
            if (row.pattern.isClassAt(0) || row.pattern.size() > kMaxPatternLength) std::abort();
        }
        if (built.size() > kSlotCount) std::abort();
        return built;
    }();
    return rows;
}

SignatureTable tableOf(const std::vector<bool>& activeRows) {
    SignatureTable table{};
    const std::vector<FormatRow>& rows = allRows();
    for (std::size_t k = 0; k < rows.size(); ++k) {
        // An inactive slot keeps its recognizer: it is bound, only its pattern is off.
        table[k].recognizer = rows[k].recognizer;
        if (activeRows[k]) table[k].pattern = rows[k].pattern;
    }
    return table;
}

struct FormatSwitch {
    std::string_view upper;
    std::string_view lower;
    std::initializer_list<Format> formats;  // empty: every format (/ALL)
    IffForms forms{.xmi = false, .aiff = false, .svx = false};
};

const FormatSwitch kFormatSwitches[] = {
    {"/STM", "/stm", {Format::Stm}},
    {"/S3M", "/s3m", {Format::S3m}},
    {"/MOD", "/mod", {Format::Mod}},
    {"/MTM", "/mtm", {Format::Mtm}},
    {"/WAV", "/wav", {Format::Wave}},
    {"/MID", "/mid", {Format::Midi}},
    {"/VOC", "/voc", {Format::Voice}},
    {"/XM", "/xm", {Format::Xm}},
    {"/IT", "/it", {Format::It}},
    {"/MODX", "/modx", {Format::ModExtended}},
    {"/MED", "/med", {Format::Med}},
    {"/OKT", "/okt", {Format::Oktalyzer}},
    {"/669", "/669", {Format::Composer669}},
    {"/PTM", "/ptm", {Format::Ptm}},
    {"/ULT", "/ult", {Format::Ult}},
    {"/FAR", "/far", {Format::Far}},
    {"/XMI", "/xmi", {Format::Form, Format::CatXmi}, {.xmi = true, .aiff = false, .svx = false}},
    {"/MUS", "/mus", {Format::DmxMus}},
    {"/HMP", "/hmp", {Format::Hmp}},
    {"/CMF", "/cmf", {Format::Cmf}},
    {"/RAD", "/rad", {Format::Rad}},
    {"/OGG", "/ogg", {Format::Ogg}},
    {"/MP3", "/mp3", {Format::Mp3}},
    {"/FLAC", "/flac", {Format::Flac}},
    {"/AIF", "/aif", {Format::Form}, {.xmi = false, .aiff = true, .svx = false}},
    {"/SVX", "/svx", {Format::Form}, {.xmi = false, .aiff = false, .svx = true}},
    {"/AU", "/au", {Format::SunAu}},
    {"/ALL", "/all", {}, {.xmi = true, .aiff = true, .svx = true}},
};

const FormatSwitch* findSwitch(std::string_view argument) {
    for (const FormatSwitch& formatSwitch : kFormatSwitches) {
        if (argument == formatSwitch.upper || argument == formatSwitch.lower) return &formatSwitch;
    }
    return nullptr;
}

}  // namespace

SearchPatterns patternsOf(const SignatureTable& table) {
    SearchPatterns patterns;
    for (std::size_t slot = 0; slot < table.size(); ++slot) patterns[slot] = table[slot].pattern;
    return patterns;
}

const SignatureTable& fullSignatureTable() {
    static const SignatureTable table = tableOf(std::vector<bool>(allRows().size(), true));
    return table;
}

const SignatureTable& defaultSignatureTable() {
    static const SignatureTable table = [] {
        std::vector<bool> active(allRows().size(), false);
        std::fill_n(active.begin(), kDefaultSlots, true);
        return tableOf(active);
    }();
    return table;
}

bool isFormatSwitch(std::string_view argument) { return findSwitch(argument) != nullptr; }

std::vector<std::string_view> formatSwitchNames() {
    std::vector<std::string_view> names;
    for (const FormatSwitch& formatSwitch : kFormatSwitches) names.push_back(formatSwitch.upper);
    return names;
}

FormatSelection selectFormats(std::span<const std::string> switches) {
    FormatSelection selection;
    if (switches.empty()) {
        selection.signatures = defaultSignatureTable();
        return selection;
    }
    const std::vector<FormatRow>& rows = allRows();
    std::vector<bool> active(rows.size(), false);
    selection.iffForms = {.xmi = false, .aiff = false, .svx = false};
    for (const std::string& argument : switches) {
        const FormatSwitch* formatSwitch = findSwitch(argument);
        if (formatSwitch == nullptr) continue;  // unknown arguments are ignored silently
        for (std::size_t k = 0; k < rows.size(); ++k) {
            const bool named = formatSwitch->formats.size() == 0 ||
                               std::find(formatSwitch->formats.begin(), formatSwitch->formats.end(),
                                         rows[k].format) != formatSwitch->formats.end();
            if (named) active[k] = true;
        }
        selection.iffForms.xmi |= formatSwitch->forms.xmi;
        selection.iffForms.aiff |= formatSwitch->forms.aiff;
        selection.iffForms.svx |= formatSwitch->forms.svx;
    }
    selection.signatures = tableOf(active);
    return selection;
}

SignatureTable selectSignatures(std::span<const std::string> switches) {
    return selectFormats(switches).signatures;
}

}  // namespace tunedrg
