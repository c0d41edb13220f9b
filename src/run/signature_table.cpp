// The signature table built from the slot order, and the selection by switches.
#include "run/signature_table.hpp"

#include <algorithm>
#include <cstdlib>

#include "run/slot_order.hpp"
#include "unpack/stream_format.hpp"

namespace tunedrg {

namespace {

std::span<const FormatDescriptor* const> known() { return slotOrder().knownFormats; }

// /ALL: every format, every sub-form.
constexpr FormatSwitch kAllSwitch{"/ALL", "/all"};

std::size_t indexOf(const FormatDescriptor* format) {
    const std::span<const FormatDescriptor* const> formats = known();
    const auto listed = std::find(formats.begin(), formats.end(), format);
    if (listed == formats.end()) std::abort();  // a format the table orders but does not list
    return static_cast<std::size_t>(listed - formats.begin());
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
        for (const SlotsOf& slots : slotOrder().tableSlots) addSlots(built, slots);
        if (built.size() != slotOrder().tableSlots.size()) std::abort();
        for (const SlotsOf& slots : slotOrder().switchedSlots) addSlots(built, slots);
        std::size_t described = 0;
        for (const FormatDescriptor* format : known()) described += format->rows.size();
        if (built.size() != described || built.size() > kSlotCount) std::abort();
        for (std::size_t k = 0; k < built.size(); ++k) {
            const FormatRow& row = *built[k].row;
            // The search looks for the first byte literally, and for every byte of the
            // longest pattern within the chunk's look-ahead.
            if (row.pattern.isClassAt(0) || row.pattern.size() > kMaxPatternLength) std::abort();
            if (!known()[built[k].format]->serves(row)) std::abort();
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
    for (const FormatDescriptor* format : known()) {
        for (const FormatSwitch& formatSwitch : format->switches) {
            if (argument == formatSwitch.upper || argument == formatSwitch.lower)
                return {&formatSwitch, format};
        }
    }
    return {};
}

}  // namespace

std::span<const FormatDescriptor* const> knownFormats() { return known(); }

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
        std::fill_n(active.begin(), slotOrder().tableSlots.size(), true);
        return tableOf(active);
    }();
    return table;
}

FormatChoices everyFormChosen() { return FormatChoices(known().size()); }

bool isFormatSwitch(std::string_view argument) { return findSwitch(argument).formatSwitch != nullptr; }

std::vector<std::string_view> formatSwitchNames() {
    std::vector<std::string_view> names;
    for (const FormatDescriptor* format : known()) {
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
    std::vector<std::uint32_t> forms(known().size(), 0);
    for (const std::string& argument : switches) {
        const SwitchOfFormat found = findSwitch(argument);
        if (found.formatSwitch == nullptr) continue;  // unknown arguments are ignored silently
        if (found.format == nullptr) {
            std::fill(forms.begin(), forms.end(), FormatChoice::kEveryForm);
            forms[indexOf(&kStreamFormat)] = 0;  // /UNPACK asks for the streams, not /ALL
        } else {
            forms[indexOf(found.format)] |= found.formatSwitch->forms;
        }
    }
    const std::vector<Row>& rows = allRows();
    std::vector<bool> active(rows.size(), false);
    for (std::size_t k = 0; k < rows.size(); ++k)
        active[k] = (forms[rows[k].format] & rows[k].row->forms) != 0;
    selection.signatures = tableOf(active);
    for (std::size_t format = 0; format < forms.size(); ++format)
        selection.choices[format].forms = forms[format];
    return selection;
}

SignatureTable withStreamHeaders(const SignatureTable& table) {
    SignatureTable withStreams = table;
    const std::size_t streams = indexOf(&kStreamFormat);
    const std::vector<Row>& rows = allRows();
    for (std::size_t k = 0; k < rows.size(); ++k) {
        if (rows[k].format == streams) withStreams[k].pattern = rows[k].row->pattern;
    }
    return withStreams;
}

SignatureTable selectSignatures(std::span<const std::string> switches) {
    return selectFormats(switches).signatures;
}

FormatMemories::FormatMemories() : memories_(known().size()) {}

void* FormatMemories::of(std::size_t format) const {
    std::shared_ptr<void>& memory = memories_[format];
    if (!memory) memory = known()[format]->makeMemory();
    return memory.get();
}

}  // namespace tunedrg
