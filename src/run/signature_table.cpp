// Default signature table and the format switches.
#include "run/signature_table.hpp"

#include <algorithm>

#include "formats/midi.hpp"
#include "formats/mod.hpp"
#include "formats/mtm.hpp"
#include "formats/scream_tracker.hpp"
#include "formats/wave_voice.hpp"

namespace tunedrg {

namespace {

using namespace std::string_view_literals;

constexpr SignatureTable kDefaultTable = {{
    /*  1 */ {"!Scream!"sv, recognizeStm},
    /*  2 */ {"SCRM"sv, recognizeS3m},
    /*  3 */ {"M.K."sv, recognizeStandardMod},
    /*  4 */ {"CHN"sv, recognizeDigitChnMod},
    /*  5 */ {"10CH"sv, recognizeTwoDigitChMod},
    /*  6 */ {"TZ "sv, recognizeTzMod},
    /*  7 */ {"MTM"sv, recognizeMtm},
    /*  8 */ {"11CH"sv, recognizeTwoDigitChMod},
    /*  9 */ {"12CH"sv, recognizeTwoDigitChMod},
    /* 10 */ {"13CH"sv, recognizeTwoDigitChMod},
    /* 11 */ {"14CH"sv, recognizeTwoDigitChMod},
    /* 12 */ {"15CH"sv, recognizeTwoDigitChMod},
    /* 13 */ {"16CH"sv, recognizeTwoDigitChMod},
    /* 14 */ {"RIFF"sv, recognizeWav},
    /* 15 */ {"MThd"sv, recognizeMidi},
    /* 16 */ {"Creative Voice File"sv, recognizeVoc},
}};

static_assert(std::all_of(kDefaultTable.begin(), kDefaultTable.end(), [](const SignatureSlot& slot) {
    return slot.pattern.size() <= kMaxPatternLength;
}));

struct FormatSwitch {
    std::string_view upper;
    std::string_view lower;
    std::array<bool, kSlotCount> slots;  // slot k+1 is copied when slots[k]
};

constexpr std::array<bool, kSlotCount> slotSet(std::initializer_list<int> numbers) {
    std::array<bool, kSlotCount> set{};
    for (const int number : numbers) set[static_cast<std::size_t>(number - 1)] = true;
    return set;
}

const std::array kFormatSwitches = {
    FormatSwitch{"/STM", "/stm", slotSet({1})},
    FormatSwitch{"/S3M", "/s3m", slotSet({2})},
    FormatSwitch{"/MOD", "/mod", slotSet({3, 4, 5, 6, 8, 9, 10, 11, 12, 13})},
    FormatSwitch{"/MTM", "/mtm", slotSet({7})},
    FormatSwitch{"/WAV", "/wav", slotSet({14})},
    FormatSwitch{"/MID", "/mid", slotSet({15})},
    FormatSwitch{"/VOC", "/voc", slotSet({16})},
};

const FormatSwitch* findSwitch(std::string_view argument) {
    for (const FormatSwitch& formatSwitch : kFormatSwitches) {
        if (argument == formatSwitch.upper || argument == formatSwitch.lower) return &formatSwitch;
    }
    return nullptr;
}

}  // namespace

const SignatureTable& defaultSignatureTable() { return kDefaultTable; }

SearchPatterns patternsOf(const SignatureTable& table) {
    SearchPatterns patterns;
    for (std::size_t slot = 0; slot < table.size(); ++slot) patterns[slot] = table[slot].pattern;
    return patterns;
}

bool isFormatSwitch(std::string_view argument) { return findSwitch(argument) != nullptr; }

SignatureTable selectSignatures(std::span<const std::string> switches) {
    if (switches.empty()) return kDefaultTable;
    SignatureTable active = kDefaultTable;
    for (SignatureSlot& slot : active) slot.pattern = {};
    for (const std::string& argument : switches) {
        const FormatSwitch* formatSwitch = findSwitch(argument);
        if (formatSwitch == nullptr) continue;  // unknown arguments are ignored silently
        for (std::size_t k = 0; k < kSlotCount; ++k) {
            if (formatSwitch->slots[k]) active[k].pattern = kDefaultTable[k].pattern;
        }
    }
    return active;
}

}  // namespace tunedrg
