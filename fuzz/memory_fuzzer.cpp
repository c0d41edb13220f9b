// libFuzzer target: the search, the recognizers and the action on their verdicts over
// a file held in memory. No file is written and no system call is made per input, so
// it runs many times faster than the whole-run target; every answer is "no".
//
// The whole input is the scanned file. Beyond what the sanitizers catch, every scan
// is checked for:
// - progress: every pass starts further on than the last, never beyond the end;
// - finds inside the file: a found range is not empty and ends inside the file;
// - exact sizes: every verdict of the default table's slots agrees with the plain size
//   rule of its slot (every field read straight from the bytes, every walk step by
//   step, nothing remembered), and the scan loop moves on by the verdict's advance.
// Each input is scanned three times: with the default table, with every format (/ALL),
// and with every format and the players' checks (/ALL /STRICT), whose finds of the
// default table's slots the plain size rules must find too, with the same sizes.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <span>
#include <string>

#include "plain_size_rules.hpp"
#include "platform/console.hpp"
#include "run/run_state.hpp"
#include "run/scan_loop.hpp"

namespace {

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "tunedrg_memory_fuzz: %s\n", what.c_str());
    std::abort();
}

void require(bool holds, const std::string& what) {
    if (!holds) fail(what);
}

// One run for the whole fuzzing process for each table, as one run scans many files:
// its memories must tell each input's bytes from those of the inputs before it.
tunedrg::RunState& sharedRun(bool everyFormat, bool strict) {
    static tunedrg::Console console(tunedrg::ConsoleEncoding::Utf8, -1, -1);
    static tunedrg::RunState defaultRun(console);
    static tunedrg::RunState allRun(console);
    static tunedrg::RunState strictRun(console);
    static const bool strictChosen = [] {
        for (tunedrg::FormatChoice& choice : strictRun.formatChoices) choice.strict = true;
        return true;
    }();
    if (strict && strictChosen) return strictRun;
    return everyFormat ? allRun : defaultRun;
}

// One scan of the file with the given table; the plain size rules are known for the
// default table's slots.
// With strict, the plain rules are known for the finds of the default table's slots:
// the players' checks only reject more.
void scanWith(const tunedrg::SignatureTable& table, bool plainRulesKnown, bool strict,
              std::span<const std::uint8_t> file) {
    tunedrg::RunState& run = sharedRun(!plainRulesKnown, strict);
    const auto size = file.size();
    const auto fileSize = static_cast<std::int64_t>(size);
    std::int64_t lastPass = -1;
    std::optional<std::int64_t> expectedNext;  // where the verdict's advance leads
    run.signatures = table;
    run.observer.passStarted = [&](std::int64_t position) {
        require(position > lastPass, "a pass does not move forward");
        require(position <= fileSize, "a pass starts beyond the end of the file");
        if (expectedNext)
            require(position == *expectedNext, "the scan did not move on by the verdict's advance");
        lastPass = position;
    };
    run.observer.verdictGiven = [&](std::size_t slot, std::int64_t find, const tunedrg::Verdict& verdict) {
        const std::string where = "slot " + std::to_string(slot + 1) + " at " + std::to_string(find);
        // Bytes in memory never fail to arrive: only an input error may end a scan.
        require(verdict.kind() != tunedrg::Verdict::Kind::EndsScan, where + ": a find ends the scan");
        require(verdict.advance() >= 1, where + ": an advance that does not move the scan on");
        if (verdict.isFound()) {
            const tunedrg::Find& found = verdict.find();
            require(found.size > 0 && found.start >= 0 && found.start + found.size <= fileSize,
                    where + ": a found range outside the file");
        }
        expectedNext = std::min(find + verdict.advance(), fileSize);
        if ((!plainRulesKnown && !strict) || slot >= 16) return;
        const auto plain = tunedrg::fuzz::plainFind(slot, file, find);
        if (strict) {
            require(!verdict.isFound() ||
                        (plain && plain->start == verdict.find().start && plain->size == verdict.find().size),
                    where + ": /STRICT finds what the plain rule does not");
            return;
        }
        if (verdict.isFound()) {
            const tunedrg::Find& found = verdict.find();
            require(plain && plain->start == found.start && plain->size == found.size,
                    where + ": the size differs from the plain rule");
        } else {
            require(!plain, where + ": the plain rule finds what the recognizer rejects");
        }
    };
    run.scan.source.openMemory(file);
    tunedrg::scanOpenFile(run);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> file(data, size);
    scanWith(tunedrg::defaultSignatureTable(), true, false, file);
    // Every format the program knows: no plain rules for those asked for by switch,
    // but every pass moves forward and every find lies inside the file.
    scanWith(tunedrg::fullSignatureTable(), false, false, file);
    scanWith(tunedrg::fullSignatureTable(), false, true, file);
    return 0;
}
