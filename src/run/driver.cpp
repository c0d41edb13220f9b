// Run driver.
#include "run/driver.hpp"

#include <algorithm>

#include "platform/directory.hpp"
#include "platform/files.hpp"
#include "platform/texts.hpp"
#include "run/run_state.hpp"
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

bool isSwitch(std::string_view argument, std::string_view upper, std::string_view lower) {
    return argument == upper || argument == lower;
}

std::vector<std::string> pathsOfTheMask(const MaskParts& mask, bool subdirectories, Console& console) {
    if (subdirectories) {
        return collectMatchingPathsInTree(mask, [&](const std::string& directory) {
            console.messageWithPath(texts::kCannotReadDirectory, directory);
        });
    }
    std::vector<std::string> paths;
    for (const std::string& name : collectMatchingNames(mask)) paths.push_back(mask.directory + name);
    return paths;
}

}  // namespace

bool takeBatchSwitch(std::string_view argument, BatchSwitches& switches) {
    if (isSwitch(argument, "/SUB", "/sub")) {
        switches.subdirectories = true;
    } else if (isSwitch(argument, "/Y", "/y")) {
        switches.yes = true;
    } else if (isSwitch(argument, "/N", "/n")) {
        switches.no = true;
    } else if (isSwitch(argument, "/OVR", "/ovr")) {
        switches.overwrite = true;
    } else if (isSwitch(argument, "/LIST", "/list")) {
        switches.list = true;
    } else if (argument.starts_with("/O:") || argument.starts_with("/o:")) {
        switches.outputDirectory = std::string(argument.substr(3));
    } else {
        return false;
    }
    return true;
}

BatchSwitches batchSwitchesOf(std::span<const std::string> arguments) {
    BatchSwitches switches;
    for (const std::string& argument : arguments) takeBatchSwitch(argument, switches);
    return switches;
}

RunFiles collectRunFiles(std::span<const std::string> arguments, bool subdirectories, Console& console) {
    RunFiles files;
    if (arguments.empty()) return files;
    std::vector<FileIdentity> listed;
    for (std::string& path : pathsOfTheMask(splitMask(arguments[0]), subdirectories, console)) {
        files.paths.push_back(std::move(path));
        if (const auto identity = identityOf(files.paths.back())) listed.push_back(*identity);
    }
    BatchSwitches ignored;
    for (const std::string& argument : arguments.subspan(1)) {
        if (takeBatchSwitch(argument, ignored)) continue;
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

// Before the banner: a listing holds standard output for itself, and everything the
// console would say there is dropped but for the messages, which go to standard error.
void applyToConsole(const BatchSwitches& batch, Console& console) {
    if (batch.list) console.showMessagesOnly(2);
}

void applyToExtraction(const BatchSwitches& batch, ExtractionState& extraction) {
    extraction.yesToAll = batch.yes;
    extraction.overwriteUnasked = batch.overwrite;
    if (batch.outputDirectory) extraction.outputDirectory = *batch.outputDirectory;
    if (batch.list) {
        // Nobody reads the questions: only /Y writes, and an existing name is kept
        // unless /OVR replaces it.
        extraction.neverAsk = true;
        extraction.progressAllowed = false;
        if (!batch.yes) extraction.stopAsking = true;
    }
    if (batch.no) extraction.stopAsking = true;  // /N wins over /Y
}

int scanTheRun(RunState& run, std::span<const std::string> arguments, const BatchSwitches& batch) {
    Console& console = run.console;
    if (batch.outputDirectory && !isWritableDirectory(*batch.outputDirectory)) {
        console.messageWithPath(texts::kCannotWriteDirectory, *batch.outputDirectory);
        return kExitFailure;
    }
    const RunFiles files = collectRunFiles(arguments, batch.subdirectories, console);
    // The batch switches are not among files.switches: "x /SUB" searches the default
    // table as "x" does, and "x /SUB foo" nothing, as "x foo" does.
    const FormatSelection formats = selectFormats(files.switches);
    run.signatures = formats.signatures;
    run.formatChoices = formats.choices;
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

int runUntilDone(Console& console, std::span<const std::string> arguments, bool& listingFailed) {
    if (arguments.empty() || (arguments.size() == 1 && isHelpRequest(arguments[0]))) {
        writeLine(console, texts::kBanner);
        writeUsage(console);
        return kExitSuccess;
    }
    if (arguments.size() == 1 && arguments[0] == "--version") {
        writeLine(console, texts::kBanner);
        return kExitSuccess;
    }
    const BatchSwitches batch = batchSwitchesOf(arguments.subspan(1));
    applyToConsole(batch, console);
    writeLine(console, texts::kBanner);

    RunState run(console);
    applyToExtraction(batch, run.extraction);
    std::optional<Listing> listing;
    if (batch.list) {
        listing.emplace(1);
        run.listing = &*listing;
    }
    const int code = scanTheRun(run, arguments, batch);
    if (listing) {
        // The totals close every listing, also of a run that ended early.
        listing->line(totalsObject(run.totals));
        listing->flush();
        listingFailed = listing->failed();
    }
    return code;
}

}  // namespace

int runProgram(Console& console, std::span<const std::string> arguments) {
    bool listingFailed = false;
    const int code = runUntilDone(console, arguments, listingFailed);
    console.flush();
    return console.outputFailed() || listingFailed ? kExitFailure : code;
}

}  // namespace tunedrg
