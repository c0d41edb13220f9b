// Run driver.
#include "run/driver.hpp"

#include <algorithm>
#include <chrono>
#include <map>
#include <utility>

#include "platform/directory.hpp"
#include "platform/files.hpp"
#include "platform/texts.hpp"
#include "run/progress.hpp"
#include "run/run_state.hpp"
#include "run/scan_loop.hpp"
#include "unpack/codec.hpp"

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
    const std::string missing = unpack::decodersMissing();
    if (!missing.empty()) writeLine(console, std::string(texts::kUsageDecodersMissing) + missing);
}

// "/?" is how DOS programs are asked for help; alone it cannot be meant as a mask.
bool isHelpRequest(std::string_view argument) {
    return argument == "--help" || argument == "-h" || argument == "/?";
}

// The switches that choose no format and take no value, one line each; "/O:" takes
// the directory after its colon and is read apart.
struct BatchSwitchForm {
    std::string_view upper;
    std::string_view lower;
    bool BatchSwitches::*flag;
};
constexpr BatchSwitchForm kBatchSwitchForms[] = {
    {"/SUB", "/sub", &BatchSwitches::subdirectories},
    {"/Y", "/y", &BatchSwitches::yes},
    {"/N", "/n", &BatchSwitches::no},
    {"/OVR", "/ovr", &BatchSwitches::overwrite},
    {"/LIST", "/list", &BatchSwitches::list},
    {"/NAME", "/name", &BatchSwitches::namedCopies},
    {"/UNIQUE", "/unique", &BatchSwitches::unique},
    {"/STRICT", "/strict", &BatchSwitches::strict},
    {"/UNPACK", "/unpack", &BatchSwitches::unpack},
};
constexpr std::string_view kOutputSwitchUpper = "/O:";
constexpr std::string_view kOutputSwitchLower = "/o:";

std::string asciiUpper(std::string_view text) {
    std::string upper(text);
    for (char& c : upper) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return upper;
}

bool isSwitchForm(std::string_view argument) {
    BatchSwitches ignored;
    return takeBatchSwitch(argument, ignored) || isFormatSwitch(argument);
}

}  // namespace

bool takeBatchSwitch(std::string_view argument, BatchSwitches& switches) {
    for (const BatchSwitchForm& form : kBatchSwitchForms) {
        if (argument == form.upper || argument == form.lower) {
            switches.*form.flag = true;
            return true;
        }
    }
    if (argument.starts_with(kOutputSwitchUpper) || argument.starts_with(kOutputSwitchLower)) {
        switches.outputDirectory = std::string(argument.substr(kOutputSwitchUpper.size()));
        return true;
    }
    return false;
}

BatchSwitches batchSwitchesOf(std::span<const std::string> arguments) {
    BatchSwitches switches;
    for (const std::string& argument : arguments) takeBatchSwitch(argument, switches);
    return switches;
}

std::vector<std::string_view> batchSwitchNames() {
    std::vector<std::string_view> names;
    for (const BatchSwitchForm& form : kBatchSwitchForms) names.push_back(form.upper);
    names.push_back(kOutputSwitchUpper);
    return names;
}

ArgumentKind classifyArgument(const std::string& argument) {
    if (isSwitchForm(argument)) return ArgumentKind::Switch;
    if (examineEntry(argument).kind != EntryKind::Missing) return ArgumentKind::Path;
    if (argument.starts_with('-')) return ArgumentKind::UnknownSwitch;
    if (argument.starts_with('/') && argument.find('/', 1) >= argument.size() - 1)
        return ArgumentKind::UnknownSwitch;
    return ArgumentKind::MissingPath;
}

std::optional<std::string> closeSwitch(std::string_view argument, const std::string* next) {
    std::string candidate(argument);
    if (candidate.starts_with("--")) {
        candidate.replace(0, 2, "/");
    } else if (candidate.starts_with('-')) {
        candidate.replace(0, 1, "/");
    }
    if (candidate.size() > 2 && candidate.back() == '/') candidate.pop_back();
    const std::string upper = asciiUpper(candidate);
    if (upper == "/O") return std::string(kOutputSwitchUpper) + (next != nullptr ? *next : "");
    if (upper.starts_with(kOutputSwitchUpper)) {
        return std::string(kOutputSwitchUpper) + candidate.substr(kOutputSwitchUpper.size());
    }
    std::vector<std::string_view> names = formatSwitchNames();
    for (const std::string_view name : batchSwitchNames()) names.push_back(name);
    for (const std::string_view name : names) {
        if (upper == name) return std::string(name);
    }
    return std::nullopt;
}

namespace {

// One file of the run, in scan order.
struct RunFile {
    std::string path;
    std::string copyNameSource;           // its path below the directory it was collected from
    std::vector<std::string> otherNames;  // other names it was reached under
};

std::string_view lastPart(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// "dir/" for a directory given as "dir" or "dir/".
std::string asDirectoryPart(const std::string& directory) {
    return directory.ends_with('/') ? directory : directory + "/";
}

// The files of the run and what the arguments said on the way: the list grows in
// scan order, and a file already in it (the same device and inode) is not scanned
// again, only its other name noted.
class FileCollector {
public:
    FileCollector(RunState& run, bool subdirectories) : run_(run), subdirectories_(subdirectories) {}

    // The mask's files are each scanned under their own name, links or not, as the
    // directory lists them; with /SUB, each file of the tree once.
    void addMask(const std::string& mask) {
        MaskParts parts = splitMask(mask);
        const bool isDirectory =
            !hasWildcards(parts.nameMask) && examineEntry(mask).kind == EntryKind::Directory;
        if (isDirectory) parts = {asDirectoryPart(mask), "*.*"};
        const std::size_t before = files_.size();
        addDirectoryFiles(parts, subdirectories_, isDirectory);
        if (files_.size() == before && !parts.nameMask.empty() && !hasWildcards(parts.nameMask)) {
            const Entry entry = examineEntry(mask);
            if (entry.kind == EntryKind::Missing) error(texts::kNoSuchFile, mask, entry.error);
        }
    }

    // An argument after the mask that the classification made a path.
    void addOperand(const std::string& path) {
        const Entry entry = examineEntry(path);
        switch (entry.kind) {
        case EntryKind::RegularFile:
            add(path, std::string(lastPart(path)), true);
            return;
        case EntryKind::Directory:
            addDirectoryFiles({asDirectoryPart(path), "*.*"}, true, true);
            return;
        case EntryKind::Missing:
            error(texts::kNoSuchFile, path, entry.error);
            break;
        case EntryKind::DanglingLink:
            error(texts::kDanglingLink, path, entry.error);
            break;
        case EntryKind::Other:
            error(texts::kNotFileNorDirectory, path, 0);
            break;
        }
        operandFailed_ = true;
    }

    std::vector<RunFile>& files() { return files_; }
    bool operandFailed() const { return operandFailed_; }

private:
    // mask's files; below its directory too with /SUB. once: a file reached before is
    // not scanned again (every file of a tree, every operand); said: a directory that
    // cannot be listed is said on the console as well as with its reason.
    void addDirectoryFiles(const MaskParts& mask, bool once, bool said) {
        const UnreadableDirectory unreadable = [&](const std::string& directory, int errorNumber) {
            if (subdirectories_ || said) run_.console.messageWithPath(texts::kCannotReadDirectory, directory);
            ++run_.totals.directoriesUnreadable;
            error(texts::kCannotReadDirectoryReason, directory, errorNumber);
        };
        const auto take = [&](const std::string& path) {
            add(path, path.substr(mask.directory.size()), once || subdirectories_);
        };
        if (subdirectories_) {
            for (const std::string& path : collectMatchingPathsInTree(mask, unreadable)) take(path);
        } else {
            for (const std::string& name : collectMatchingNames(mask, unreadable))
                take(mask.directory + name);
        }
    }

    void add(const std::string& path, std::string copyNameSource, bool once) {
        const auto identity = identityOf(path);
        if (identity) {
            const auto [known, isNew] =
                byIdentity_.try_emplace({identity->device, identity->inode}, files_.size());
            if (!isNew && once) {
                RunFile& first = files_[known->second];
                const bool noted =
                    path == first.path || std::find(first.otherNames.begin(), first.otherNames.end(), path) !=
                                              first.otherNames.end();
                if (!noted) first.otherNames.push_back(path);
                return;
            }
        }
        files_.push_back({path, std::move(copyNameSource), {}});
    }

    void error(std::string_view label, const std::string& path, int errorNumber) {
        DiagnosticLine line;
        line.text(label).path(path);
        if (errorNumber != 0) line.text(texts::kReasonSeparator).reason(errorNumber);
        run_.diagnostics.line(line);
        ++run_.totals.errors;
    }

    RunState& run_;
    bool subdirectories_;
    std::vector<RunFile> files_;
    std::map<std::pair<dev_t, ino_t>, std::size_t> byIdentity_;
    bool operandFailed_ = false;
};

// "tunedrg: нет такого ключа: ARG", and the switch it is close to.
void warnOfUnknownSwitch(Diagnostics& diagnostics, const std::string& argument, const std::string* next) {
    DiagnosticLine line;
    line.text(texts::kNoSuchSwitch).path(argument);
    if (const auto close = closeSwitch(argument, next)) {
        line.text(texts::kMaybeSwitch).path(*close);
        if (close->ends_with(':')) line.text(texts::kOutputSwitchPlaceholder);
        line.text(texts::kMaybeSwitchEnd);
    }
    diagnostics.line(line);
}

struct CollectedRun {
    std::vector<RunFile> files;
    // Every argument after the mask that the classification made a switch, batch
    // switches excepted: those that match nothing count too ("x /xyz" searches nothing).
    std::vector<std::string> switches;
    bool operandFailed = false;
};

CollectedRun collectTheRun(RunState& run, std::span<const std::string> arguments, bool subdirectories) {
    FileCollector collector(run, subdirectories);
    CollectedRun collected;
    collector.addMask(arguments[0]);
    BatchSwitches ignored;
    for (std::size_t k = 1; k < arguments.size(); ++k) {
        const std::string& argument = arguments[k];
        switch (classifyArgument(argument)) {
        case ArgumentKind::Switch:
            if (!takeBatchSwitch(argument, ignored)) collected.switches.push_back(argument);
            break;
        case ArgumentKind::UnknownSwitch:
            // "/O DIR": the next argument is the directory, unless it is a switch itself.
            warnOfUnknownSwitch(
                run.diagnostics, argument,
                k + 1 < arguments.size() && !isSwitchForm(arguments[k + 1]) ? &arguments[k + 1] : nullptr);
            collected.switches.push_back(argument);
            break;
        case ArgumentKind::Path:
        case ArgumentKind::MissingPath:
            collector.addOperand(argument);
            break;
        }
    }
    collected.files = std::move(collector.files());
    collected.operandFailed = collector.operandFailed();
    return collected;
}

// Before the banner: a listing holds standard output for itself, and everything the
// console would say there is dropped but for the messages, which go to standard error.
void applyToConsole(const BatchSwitches& batch, Console& console) {
    if (batch.list) console.showMessagesOnly(2);
}

void applyToExtraction(const BatchSwitches& batch, ExtractionState& extraction) {
    extraction.yesToAll = batch.yes;
    extraction.overwriteUnasked = batch.overwrite;
    extraction.namedCopies = batch.namedCopies;
    extraction.unique = batch.unique;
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
    if (batch.outputDirectory) {
        if (const int refusal = refusalToWriteInto(*batch.outputDirectory)) {
            console.messageWithPath(texts::kCannotWriteDirectory, *batch.outputDirectory);
            run.diagnostics.line(DiagnosticLine()
                                     .text(texts::kCannotWriteDirectoryReason)
                                     .path(*batch.outputDirectory)
                                     .text(texts::kReasonSeparator)
                                     .reason(refusal));
            ++run.totals.errors;
            return kExitFailure;
        }
    }
    const CollectedRun collected = collectTheRun(run, arguments, batch.subdirectories);
    // The batch switches are not among the switches: "x /SUB" searches the default
    // table as "x" does, and "x /SUB /xyz" nothing, as "x /xyz" does.
    const FormatSelection formats = selectFormats(collected.switches);
    run.signatures = batch.unpack ? withStreamHeaders(formats.signatures) : formats.signatures;
    if (batch.unpack) run.unpack = std::make_unique<UnpackRun>();
    run.formatChoices = formats.choices;
    for (FormatChoice& choice : run.formatChoices) choice.strict = batch.strict;
    if (collected.files.empty()) {
        console.message(texts::kNoFiles);
        return kExitFailure;
    }
    ScanProgress progress(run, collected.files.size(), batch.subdirectories);
    for (std::size_t k = 0; k < collected.files.size(); ++k) {
        const RunFile& file = collected.files[k];
        run.copyNameSource = file.copyNameSource;
        run.otherNames = file.otherNames;
        progress.fileBegins(k, file.path);
        scanFile(run, file.path);
        if (run.endRunWithFailure) return kExitFailure;
    }
    progress.stop();
    // A read or write error, or a file that shrank, ended the scan of its file only:
    // the later files were still scanned, but the run did not do all it was asked;
    // nor did it when a name after the mask could not be scanned.
    return run.scan.failureReported || collected.operandFailed ? kExitFailure : kExitSuccess;
}

// "12,3": seconds with one decimal, as the program's language writes them.
std::string secondsText(std::chrono::steady_clock::duration elapsed) {
    const auto tenths = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count() / 100;
    return std::to_string(tenths / 10) + "," + std::to_string(tenths % 10);
}

// Two lines on standard error: what was scanned and found, and what was written.
void writeSummary(RunState& run, const BatchSwitches& batch, std::chrono::steady_clock::duration elapsed) {
    const RunTotals& totals = run.totals;
    DiagnosticLine scanned;
    scanned.text(texts::kSummaryFiles).number(totals.filesOpened);
    scanned.text(texts::kSummaryBytes).number(totals.bytesScanned);
    scanned.text(texts::kSummaryFinds).number(totals.finds);
    if (!totals.findsByFormat.empty()) {
        std::string byFormat;
        for (const auto& [format, count] : totals.findsByFormat) {
            byFormat += (byFormat.empty() ? " (" : ", ") + format + " " + std::to_string(count);
        }
        scanned.path(byFormat + ")");
    }
    scanned.text(texts::kSummaryTime).text(secondsText(elapsed)).text(texts::kSeconds);
    run.diagnostics.line(scanned);

    DiagnosticLine written;
    written.text(texts::kSummaryCopies).number(totals.copiesWritten);
    if (totals.copiesWritten > 0) {
        if (batch.outputDirectory) {
            written.text(texts::kSummaryInto).path(*batch.outputDirectory);
        } else {
            written.text(texts::kSummaryIntoCurrent);
        }
    }
    written.text(texts::kSummarySkipped).number(totals.copiesSkipped);
    written.text(texts::kSummaryErrors).number(totals.errors);
    run.diagnostics.line(written);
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
    const auto started = std::chrono::steady_clock::now();
    const BatchSwitches batch = batchSwitchesOf(arguments.subspan(1));
    applyToConsole(batch, console);
    writeLine(console, texts::kBanner);

    RunState run(console);
    run.diagnostics.setFd(2);
    // The messages beside a listing go to standard error too.
    struct Sharing {
        Console& console;
        ~Sharing() { console.shareMessagesWith(nullptr); }
    } sharing{console};
    if (batch.list) console.shareMessagesWith(&run.diagnostics);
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
    if (run.totals.filesOpened > 0) writeSummary(run, batch, std::chrono::steady_clock::now() - started);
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
