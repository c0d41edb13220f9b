// The default table and the selection of active slots by the switches.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <random>
#include <set>

#include "dos_trackers.hpp"
#include "formats/iff_forms.hpp"
#include "run/signature_table.hpp"
#include "support/corpus.hpp"
#include "support/in_process.hpp"

namespace tunedrg {
namespace {

// Slot numbers (1-based) whose pattern is active.
std::vector<int> activeSlots(const std::vector<std::string>& switches) {
    const SignatureTable table = selectSignatures(switches);
    std::vector<int> active;
    for (std::size_t k = 0; k < table.size(); ++k) {
        if (!table[k].pattern.empty()) active.push_back(static_cast<int>(k + 1));
    }
    return active;
}

// Reads the default table, so the result does not depend on any switches.
std::vector<int> boundSlots() {
    std::vector<int> bound;
    for (std::size_t k = 0; k < kSlotCount; ++k) {
        if (defaultSignatureTable()[k].recognizer != nullptr) bound.push_back(static_cast<int>(k + 1));
    }
    return bound;
}

// Only slots that have a recognizer can be active; intersect the expectation with them.
std::vector<int> bound(std::vector<int> slots) {
    const std::vector<int> all = boundSlots();
    std::erase_if(slots, [&](int slot) { return std::find(all.begin(), all.end(), slot) == all.end(); });
    return slots;
}

TEST(SelectSignatures, SwitchesChooseTheirSlots) {
    // With no switches the result must be exactly these 16, so a slot further on that became
    // active by default would fail the first case.
    const std::vector<int> allSlots = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    const std::vector<int> modSlots = {3, 4, 5, 6, 8, 9, 10, 11, 12, 13};
    const struct {
        std::vector<std::string> switches;
        std::vector<int> slots;
    } cases[] = {
        {{}, allSlots},
        {{"/mod"}, modSlots},
        {{"/mod", "/MOD"}, modSlots},
        {{"/WAV", "/xyz"}, {14}},
        {{"/xyz"}, {}},
        {{"/Mod", "/MOD/"}, {}},
        {{"/stm", "/S3M", "/mtm"}, {1, 2, 7}},
        {{"/voc", "/MID", "/wav"}, {14, 15, 16}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(activeSlots(c.switches), bound(c.slots)) << ::testing::PrintToString(c.switches);
    }
}

TEST(SelectSignatures, TableHoldsItsPatternsInOrder) {
    const SignatureTable& table = defaultSignatureTable();
    // Covers the first 16 slots only; the table also has slots for other switches, such as /669.
    // The trailing space in "TZ " is part of the pattern.
    constexpr std::size_t kTableSlots = 16;
    const std::string_view patterns[kTableSlots] = {
        "!Scream!", "SCRM", "M.K.", "CHN",  "10CH", "TZ ",  "MTM",  "11CH",
        "12CH",     "13CH", "14CH", "15CH", "16CH", "RIFF", "MThd", "Creative Voice File"};
    for (std::size_t k = 0; k < kTableSlots; ++k) {
        EXPECT_EQ(table[k].pattern, patterns[k]) << "slot " << k + 1;
        EXPECT_NE(table[k].recognizer, nullptr) << "slot " << k + 1;
    }
    // "10CH" to "16CH" share one recognizer, which reads the digit from the tag.
    for (const std::size_t k : {7, 8, 9, 10, 11, 12}) EXPECT_EQ(table[k].recognizer, table[4].recognizer);
}

// The confirmations of the frame sync and of the 669 markers pass over chance
// occurrences the recognizer would reject: the same finds as without them, in fewer
// passes.
TEST(SelectSignatures, TheConfirmationsChangeNoFind) {
    const struct {
        const char* switchName;
        test::Bytes file;
        std::size_t confirmedSlots;
    } cases[] = {
        {"/MP3", test::corpusFile("libmp3-tag-perl__empty_10sec.mp3"), 1},
        {"/669", test::make669({.marker = "JN", .patterns = 2, .sampleLengths = {40, 7}}), 2},
    };
    for (const auto& c : cases) {
        std::mt19937 random(5);
        test::Bytes data(3 << 20);
        for (std::uint8_t& byte : data) byte = static_cast<std::uint8_t>(random());
        std::copy(c.file.begin(), c.file.end(), data.begin() + 1234567);
        const SignatureTable confirmed = selectSignatures(std::vector<std::string>{c.switchName});
        SignatureTable unconfirmed = confirmed;
        std::size_t confirmedSlots = 0;
        for (SignatureSlot& slot : unconfirmed) {
            if (slot.pattern.confirm == nullptr) continue;
            slot.pattern.confirm = nullptr;
            ++confirmedSlots;
        }
        ASSERT_EQ(confirmedSlots, c.confirmedSlots) << c.switchName;
        const test::ScanTrace with =
            test::scanInProcess({.data = data, .answers = "a\n", .table = confirmed});
        const test::ScanTrace without =
            test::scanInProcess({.data = data, .answers = "a\n", .table = unconfirmed});
        ASSERT_EQ(with.copies.size(), 1u) << c.switchName;
        EXPECT_EQ(with.copies[0].start, 1234567) << c.switchName;
        EXPECT_EQ(with.copies[0].size, static_cast<std::int64_t>(c.file.size())) << c.switchName;
        ASSERT_EQ(without.copies.size(), with.copies.size()) << c.switchName;
        EXPECT_EQ(without.copies[0].start, with.copies[0].start) << c.switchName;
        EXPECT_EQ(without.copies[0].size, with.copies[0].size) << c.switchName;
        EXPECT_LT(with.passStarts.size() * 10, without.passStarts.size()) << c.switchName;
    }
}

// The short names of the formats whose slots the switches make active, one per slot.
std::vector<std::string_view> activeRowFormats(const std::vector<std::string>& switches) {
    const FormatSelection selection = selectFormats(switches);
    std::vector<std::string_view> names;
    for (const SignatureSlot& slot : selection.signatures) {
        if (!slot.pattern.empty()) names.push_back(knownFormats()[slot.format]->name);
    }
    return names;
}

// Every switch of a descriptor asks for that format's rows and no other's; the FORM
// pattern serves three switches, its CAT row the XMI form alone, and the recognizer is
// told which forms were chosen.
TEST(FormatDescriptors, EachSwitchAsksForItsFormatsRows) {
    for (const FormatDescriptor* format : knownFormats()) {
        for (const FormatSwitch& formatSwitch : format->switches) {
            SCOPED_TRACE(formatSwitch.upper);
            const std::vector<std::string_view> names = activeRowFormats({std::string(formatSwitch.lower)});
            ASSERT_FALSE(names.empty());
            for (const std::string_view name : names) EXPECT_EQ(name, format->name);
        }
    }
    EXPECT_EQ(activeRowFormats({"/AIF"}).size(), 1u);  // FORM, not the XMI's CAT
    EXPECT_EQ(activeRowFormats({"/XMI"}).size(), 2u);
    const std::size_t iff = formatIndex(kIffFormat);
    EXPECT_EQ(selectFormats(std::vector<std::string>{"/aif", "/SVX"}).choices[iff].forms,
              kAiffForm | kSvxForm);
    EXPECT_EQ(selectFormats(std::vector<std::string>{"/XMI", "/ALL"}).choices[iff].forms,
              FormatChoice::kEveryForm);
}

// What the fuzzer's dictionary must hold: every literal pattern of every format.
TEST(FormatDescriptors, TheFuzzDictionaryHoldsEveryLiteralPattern) {
    std::ifstream in(std::string(TUNEDRG_SOURCE_DIR) + "/fuzz/tunedrg.dict");
    std::set<std::string> entries;
    for (std::string line; std::getline(in, line);) {
        if (line.size() < 2 || line.front() != '"' || line.back() != '"') continue;
        std::string bytes;
        for (std::size_t k = 1; k + 1 < line.size(); ++k) {
            if (line[k] == '\\' && line[k + 1] == 'x') {
                bytes += static_cast<char>(std::stoi(line.substr(k + 2, 2), nullptr, 16));
                k += 3;
            } else if (line[k] == '\\') {
                bytes += line[++k];
            } else {
                bytes += line[k];
            }
        }
        entries.insert(bytes);
    }
    ASSERT_FALSE(entries.empty());
    for (const FormatDescriptor* format : knownFormats()) {
        for (const FormatRow& row : format->rows) {
            if (row.pattern.hasClasses()) continue;
            EXPECT_TRUE(entries.contains(std::string(row.pattern.bytes)))
                << format->name << " " << row.pattern.bytes;
        }
    }
}

}  // namespace
}  // namespace tunedrg
