// The order of the signature slots, and the format switches.
#include "run/signature_table.hpp"

#include <algorithm>
#include <cstdlib>

#include "formats/iff_forms.hpp"
#include "formats/sampled/flac.hpp"
#include "formats/sampled/mpeg_audio.hpp"
#include "formats/sampled/ogg.hpp"
#include "formats/sampled/sun_au.hpp"
#include "formats/sampled/wave_voice.hpp"
#include "formats/sequenced/cmf_rad.hpp"
#include "formats/sequenced/dmx_mus.hpp"
#include "formats/sequenced/hmi.hpp"
#include "formats/sequenced/midi.hpp"
#include "formats/trackers/composer669.hpp"
#include "formats/trackers/far.hpp"
#include "formats/trackers/it.hpp"
#include "formats/trackers/mod.hpp"
#include "formats/trackers/mod_extended.hpp"
#include "formats/trackers/mtm.hpp"
#include "formats/trackers/octamed.hpp"
#include "formats/trackers/oktalyzer.hpp"
#include "formats/trackers/ptm.hpp"
#include "formats/trackers/scream_tracker.hpp"
#include "formats/trackers/ult.hpp"
#include "formats/trackers/xm.hpp"

namespace tunedrg {

namespace {

// A slot's row: the row of format whose literal pattern is pattern, or, where pattern
// is empty, every row of the format in the order its descriptor lists them.
struct SlotsOf {
    const FormatDescriptor* format;
    std::string_view pattern = {};
};

// Slots 1 to 16: the table's own rows, in its order. Where two of their patterns occur
// at one position the lower slot wins, and the default run searches exactly these.
constexpr SlotsOf kTableSlots[] = {
    /*  1 */ {&kStmFormat, "!Scream!"},
    /*  2 */ {&kS3mFormat, "SCRM"},
    /*  3 */ {&kModFormat, "M.K."},
    /*  4 */ {&kModFormat, "CHN"},
    /*  5 */ {&kModFormat, "10CH"},
    /*  6 */ {&kModFormat, "TZ "},
    /*  7 */ {&kMtmFormat, "MTM"},
    /*  8 */ {&kModFormat, "11CH"},
    /*  9 */ {&kModFormat, "12CH"},
    /* 10 */ {&kModFormat, "13CH"},
    /* 11 */ {&kModFormat, "14CH"},
    /* 12 */ {&kModFormat, "15CH"},
    /* 13 */ {&kModFormat, "16CH"},
    /* 14 */ {&kWaveFormat, "RIFF"},
    /* 15 */ {&kMidiFormat, "MThd"},
    /* 16 */ {&kVoiceFormat, "Creative Voice File"},
};
constexpr std::size_t kDefaultSlots = std::size(kTableSlots);
static_assert(kDefaultSlots == 16);

// Behind them, the formats asked for by switch, each with all its rows. No two of
// their patterns can occur at one position, with one exception: "OKTASONG" (Oktalyzer)
// begins with the MOD tag "OKTA", so Oktalyzer stands before the tags beyond the
// table, which come last. Otherwise the order is the order the switches were added in.
constexpr SlotsOf kSwitchedSlots[] = {
    {&kXmFormat},   {&kItFormat},    {&kMedFormat},    {&kOktalyzerFormat}, {&kComposer669Format},
    {&kPtmFormat},  {&kUltFormat},   {&kFarFormat},    {&kIffFormat},       {&kDmxMusFormat},
    {&kHmpFormat},  {&kCmfFormat},   {&kRadFormat},    {&kOggFormat},       {&kMp3Format},
    {&kFlacFormat}, {&kSunAuFormat}, {&kExtendedModFormat},
};

// Every format, in the order the manual lists their switches.
constexpr const FormatDescriptor* kKnownFormats[] = {
    &kStmFormat,        &kS3mFormat,    &kModFormat,  &kMtmFormat,         &kWaveFormat,
    &kMidiFormat,       &kVoiceFormat,  &kXmFormat,   &kItFormat,          &kExtendedModFormat,
    &kMedFormat,        &kOktalyzerFormat, &kComposer669Format, &kPtmFormat, &kUltFormat,
    &kFarFormat,        &kIffFormat,    &kDmxMusFormat, &kHmpFormat,       &kCmfFormat,
    &kRadFormat,        &kOggFormat,    &kMp3Format,  &kFlacFormat,        &kSunAuFormat,
};

// /ALL: every format, every sub-form.
constexpr FormatSwitch kAllSwitch{"/ALL", "/all"};

std::size_t indexOf(const FormatDescriptor* format) {
    const auto known = std::find(std::begin(kKnownFormats), std::end(kKnownFormats), format);
    if (known == std::end(kKnownFormats)) std::abort();  // a format the table orders but does not list
    return static_cast<std::size_t>(known - std::begin(kKnownFormats));
}

struct Row {
    const FormatRow* row;
    std::size_t format;
};

void addSlots(std::vector<Row>& rows, const SlotsOf& slots) {
    const std::size_t format = indexOf(slots.format);
    for (const FormatRow& row : slots.format->rows) {
        if (!slots.pattern.empty() && !(row.pattern == slots.pattern)) continue;
        rows.push_back({&row, format});
    }
}

// Every row of the program, in slot order; built once, never changed. A row named
// twice or left out, a pattern the search cannot take or a recognizer that takes
// another memory than its format keeps is a fault of the program, found at its start.
const std::vector<Row>& allRows() {
    static const std::vector<Row> rows = [] {
        std::vector<Row> built;
        for (const SlotsOf& slots : kTableSlots) addSlots(built, slots);
        if (built.size() != kDefaultSlots) std::abort();
        for (const SlotsOf& slots : kSwitchedSlots) addSlots(built, slots);
        std::size_t described = 0;
        for (const FormatDescriptor* format : kKnownFormats) described += format->rows.size();
        if (built.size() != described || built.size() > kSlotCount) std::abort();
        for (std::size_t k = 0; k < built.size(); ++k) {
            const FormatRow& row = *built[k].row;
            // The search looks for the first byte literally, and for every byte of the
            // longest pattern within the chunk's look-ahead.
            if (row.pattern.isClassAt(0) || row.pattern.size() > kMaxPatternLength) std::abort();
            if (!kKnownFormats[built[k].format]->serves(row)) std::abort();
            for (std::size_t j = 0; j < k; ++j) {
                if (built[j].row == built[k].row) std::abort();
            }
        }
        return built;
    }();
    return rows;
}

// The table whose active slots are those of the active rows.
SignatureTable tableOf(const std::vector<bool>& activeRows) {
    SignatureTable table{};
    const std::vector<Row>& rows = allRows();
    for (std::size_t k = 0; k < rows.size(); ++k) {
        // An inactive slot keeps its recognizer: it is bound, only its pattern is off.
        table[k].recognizer = rows[k].row->recognizer;
        table[k].format = rows[k].format;
        if (activeRows[k]) table[k].pattern = rows[k].row->pattern;
    }
    return table;
}

// The format switch of this spelling and the index of its format; null for /ALL's
// format.
struct SwitchOfFormat {
    const FormatSwitch* formatSwitch = nullptr;
    const FormatDescriptor* format = nullptr;
};

SwitchOfFormat findSwitch(std::string_view argument) {
    if (argument == kAllSwitch.upper || argument == kAllSwitch.lower) return {&kAllSwitch, nullptr};
    for (const FormatDescriptor* format : kKnownFormats) {
        for (const FormatSwitch& formatSwitch : format->switches) {
            if (argument == formatSwitch.upper || argument == formatSwitch.lower) return {&formatSwitch, format};
        }
    }
    return {};
}

}  // namespace

std::span<const FormatDescriptor* const> knownFormats() { return kKnownFormats; }

std::size_t formatIndex(const FormatDescriptor& format) { return indexOf(&format); }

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

FormatChoices everyFormChosen() { return FormatChoices(std::size(kKnownFormats)); }

bool isFormatSwitch(std::string_view argument) { return findSwitch(argument).formatSwitch != nullptr; }

std::vector<std::string_view> formatSwitchNames() {
    std::vector<std::string_view> names;
    for (const FormatDescriptor* format : kKnownFormats) {
        for (const FormatSwitch& formatSwitch : format->switches) names.push_back(formatSwitch.upper);
    }
    names.push_back(kAllSwitch.upper);
    return names;
}

FormatSelection selectFormats(std::span<const std::string> switches) {
    FormatSelection selection;
    if (switches.empty()) {
        selection.signatures = defaultSignatureTable();
        return selection;
    }
    // The sub-forms each format's switches asked for; none: the format is off.
    std::vector<std::uint32_t> forms(std::size(kKnownFormats), 0);
    for (const std::string& argument : switches) {
        const SwitchOfFormat found = findSwitch(argument);
        if (found.formatSwitch == nullptr) continue;  // unknown arguments are ignored silently
        if (found.format == nullptr) {
            std::fill(forms.begin(), forms.end(), FormatChoice::kEveryForm);
        } else {
            forms[indexOf(found.format)] |= found.formatSwitch->forms;
        }
    }
    const std::vector<Row>& rows = allRows();
    std::vector<bool> active(rows.size(), false);
    for (std::size_t k = 0; k < rows.size(); ++k) active[k] = (forms[rows[k].format] & rows[k].row->forms) != 0;
    selection.signatures = tableOf(active);
    for (std::size_t format = 0; format < forms.size(); ++format) selection.choices[format].forms = forms[format];
    return selection;
}

SignatureTable selectSignatures(std::span<const std::string> switches) {
    return selectFormats(switches).signatures;
}

FormatMemories::FormatMemories() {
    for (const FormatDescriptor* format : kKnownFormats) memories_.push_back(format->makeMemory());
}

}  // namespace tunedrg
