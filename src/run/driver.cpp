// Run driver.
#include "run/driver.hpp"

#include <algorithm>

#include "platform/directory.hpp"
#include "platform/files.hpp"
#include "run/run_state.hpp"
#include "platform/texts.hpp"
#include "run/scan_loop.hpp"

namespace tunedrg {

namespace {

constexpr int kExitSuccess = 0;
constexpr int kExitFailure = 1;

void writeLine(Console& console, std::string_view text) {
    console.text(text);
    console.text(texts::kLineBreak);
}

void writeUsage(Console& console) {
    for (const std::string_view line : texts::kUsageLines) {
        writeLine(console, line);
    }
}

// "/?" is how DOS programs are asked for help; alone it cannot be meant as a mask.
bool isHelpRequest(std::string_view argument) {
    return argument == "--help" || argument == "-h" || argument == "/?";
}

bool alreadyListed(const std::vector<FileIdentity>& listed, const std::optional<FileIdentity>& file) {
    return file && std::find(listed.begin(), listed.end(), *file) != listed.end();
}

}  // namespace

RunFiles collectRunFiles(std::span<const std::string> arguments) {
    RunFiles files;
    if (arguments.empty()) return files;
    const MaskParts mask = splitMask(arguments[0]);
    std::vector<FileIdentity> listed;
    for (const std::string& name : collectMatchingNames(mask)) {
        files.paths.push_back(mask.directory + name);
        if (const auto identity = identityOf(files.paths.back())) listed.push_back(*identity);
    }
    for (const std::string& argument : arguments.subspan(1)) {
        if (isFormatSwitch(argument) || !isRegularFile(argument)) {
            files.switches.push_back(argument);
            continue;
        }
        const auto identity = identityOf(argument);
        if (alreadyListed(listed, identity)) continue;
        files.paths.push_back(argument);
        if (identity) listed.push_back(*identity);
    }
    return files;
}

namespace {

int runUntilDone(Console& console, std::span<const std::string> arguments) {
    writeLine(console, texts::kBanner);
    if (arguments.empty() || (arguments.size() == 1 && isHelpRequest(arguments[0]))) {
        writeUsage(console);
        return kExitSuccess;
    }
    if (arguments.size() == 1 && arguments[0] == "--version") return kExitSuccess;

    RunState run(console);
    const RunFiles files = collectRunFiles(arguments);
    const FormatSelection formats = selectFormats(files.switches);
    run.signatures = formats.signatures;
    run.formats.gameMusic.activeForms = formats.iffForms;
    if (files.paths.empty()) {
        console.message(texts::kNoFiles);
        return kExitFailure;
    }
    for (const std::string& path : files.paths) {
        scanFile(run, path);
        if (run.endRunWithFailure) return kExitFailure;
    }
    // A read or write error, or a file that shrank, ended the scan of its file only:
    // the later files were still scanned, but the run did not do all it was asked.
    return run.scan.failureReported ? kExitFailure : kExitSuccess;
}

}  // namespace

int runProgram(Console& console, std::span<const std::string> arguments) {
    const int code = runUntilDone(console, arguments);
    console.flush();
    return console.outputFailed() ? kExitFailure : code;
}

}  // namespace tunedrg
