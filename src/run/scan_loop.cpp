// The file scan loop and the action on verdicts.
#include "run/scan_loop.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>

#include "extract/report.hpp"
#include "platform/outside_contact.hpp"
#include "platform/texts.hpp"
#include "run/run_state.hpp"
#include "scan/pass.hpp"

namespace tunedrg {

namespace {

void writeReport(Console& console, const Find& find) {
    beginFindingReport(console, find.header);
    if (find.channelLine) {
        console.text(find.channelLine->lead);
        console.data({&find.channelLine->character, 1});
        console.text(texts::kLineBreak);
    }
    if (find.title) writeTitleLine(console, find.title->bytes(), find.title->onOwnLine());
    writeSizeAndOffset(console, find.size, find.start);
}

// The part of the path after its last "/".
std::string_view lastPart(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

OfferOutcome offerFind(RunState& run, const Find& find) {
    const std::string_view sourceName =
        run.copyNameSource.empty() ? lastPart(run.scannedPath) : std::string_view(run.copyNameSource);
    const CopyRequest request{.source = run.scan.window(),
                              .scanned = run.scan.source.identity(),
                              .start = find.start,
                              .size = find.size,
                              .extension = find.extension,
                              .patchOffset = find.patch ? find.patch->offset : 0,
                              .patchBytes = find.patch ? find.patch->bytes : std::string_view{},
                              .sourceName = sourceName,
                              .copyProgress = &run.observer.copyProgress,
                              .copyFinished = &run.observer.copyFinished};
    return offerExtraction(run.console, run.extraction, request);
}

// One line of standard error for an error with a file and its reason (0: the file
// ended before the bytes the size promised). Counted among the run's errors.
void reportError(RunState& run, std::string_view label, std::string_view path, int error) {
    DiagnosticLine line;
    line.text(label).path(path).text(texts::kReasonSeparator);
    if (error != 0) {
        line.reason(error);
    } else {
        line.text(texts::kFileShrank);
    }
    run.diagnostics.line(line);
    ++run.totals.errors;
}

std::string reasonText(int error) { return error != 0 ? std::strerror(error) : "File ended early"; }

// What a listing and standard error say of a copy that was asked for and not written.
void noteCopyNotWritten(RunState& run, const Find& find, const OfferOutcome& offer) {
    const auto listed = [&](std::string_view type, std::string_view reason) {
        if (run.listing != nullptr)
            run.listing->line(copyObject(type, run.scannedPath, find.start, offer.copyPath, reason));
    };
    switch (offer.failure) {
    case CopyFailure::CreateFailed:
        reportError(run, texts::kCannotCreateReason, offer.copyPath, offer.error);
        listed("copy_failed", reasonText(offer.error));
        return;
    case CopyFailure::WriteFailed:
        reportError(run, texts::kWriteErrorReason, offer.copyPath, offer.error);
        listed("copy_failed", reasonText(offer.error));
        return;
    case CopyFailure::ReadFailed: {
        const int error = run.scan.source.lastError();
        reportError(run, texts::kReadErrorReason, run.scannedPath, error);
        listed("copy_failed", reasonText(error));
        return;
    }
    case CopyFailure::None:
        break;
    }
    switch (offer.skip) {
    case CopySkip::None:
        return;
    case CopySkip::Declined:
        listed("copy_skipped", "Overwrite declined");
        break;
    case CopySkip::NameTaken:
        // Nobody was asked: without this line the copy would be missing unexplained.
        run.diagnostics.line(DiagnosticLine().text(texts::kCopyNameTaken).path(offer.copyPath));
        listed("copy_skipped", std::strerror(EEXIST));
        break;
    case CopySkip::IsScannedFile:
        listed("copy_skipped", "Is the file being scanned");
        break;
    case CopySkip::SameAsEarlier:
        run.diagnostics.line(DiagnosticLine().text(texts::kSameAsEarlierCopy).path(offer.sameAs));
        listed("copy_skipped", "Same bytes as an earlier copy");
        break;
    }
    ++run.totals.copiesSkipped;
}

}  // namespace

Verdict judgeFind(RunState& run, std::size_t slot) {
    FieldReader reader(run.scan.window(), run.scan.position, run.scan.fileSize);
    const SignatureSlot& judged = run.signatures[slot];
    return judged.recognizer(reader, run.formatMemories.of(judged.format), run.formatChoices[judged.format]);
}

void actOnVerdict(RunState& run, const Verdict& verdict) {
    ScanContext& scan = run.scan;
    switch (verdict.kind()) {
    case Verdict::Kind::EndsScan:
        run.fileReadFailed = true;
        scan.position = scan.fileSize;
        return;
    case Verdict::Kind::Rejected:
        break;
    case Verdict::Kind::Found: {
        const Find& find = verdict.find();
        writeReport(run.console, find);
        const OfferOutcome offer = offerFind(run, find);
        ++run.totals.finds;
        ++run.totals.findsByFormat[std::string(find.shortName)];
        if (offer.written) {
            ++run.totals.copiesWritten;
            run.totals.bytesWritten += find.size;
        }
        if (run.listing != nullptr) {
            run.listing->line(findObject(
                run.scannedPath, find,
                FindNotes{.copyPath = offer.written ? std::optional(offer.copyPath) : std::nullopt,
                          .sameAs = offer.skip == CopySkip::SameAsEarlier ? std::optional(offer.sameAs)
                                                                           : std::nullopt,
                          .otherNames = run.otherNames}));
        }
        noteCopyNotWritten(run, find, offer);
        switch (offer.failure) {
        case CopyFailure::CreateFailed:
            run.endRunWithFailure = true;
            scan.position = scan.fileSize;
            return;
        case CopyFailure::ReadFailed:
            run.fileReadFailed = true;
            scan.failureReported = true;
            scan.position = scan.fileSize;
            return;
        case CopyFailure::WriteFailed:
            scan.failureReported = true;
            scan.position = scan.fileSize;
            return;
        case CopyFailure::None:
            break;
        }
        // After S the advance counts from one byte behind the pattern's first.
        if (offer.answeredStop) scan.position += 1;
        break;
    }
    }
    scan.position = std::min(scan.position + verdict.advance(), scan.fileSize);
}

void scanFile(RunState& run, const std::string& path) {
    ScanContext& scan = run.scan;
    Console& console = run.console;
    if (path == "REALITY.FC") {
        console.notice(texts::kRealityHint);
        return;
    }
    console.flush();  // opening may wait for the disk
    if (!scan.source.open(path)) {
        console.messageWithPath(texts::kCannotOpen, path);
        ++run.totals.filesUnreadable;
        const int error = scan.source.lastError();
        reportError(run, texts::kCannotOpenReason, path, error != 0 ? error : EINVAL);
        return;
    }
    ++run.totals.filesOpened;
    run.scannedPath = path;
    console.path(path);
    console.text("  ");
    scanOpenFile(run);
}

namespace {

// The workers that search ahead of the scan of one file: started at the first pass
// that knows the file to be large enough, stopped before the file is closed. Where the
// file turns out dense with patterns, so that the scan searches every block itself,
// they are stopped too (while they run, every system call of the scan costs a little
// more), and started again once the scan has searched a stretch on its own, twice at
// most in a file (each new set of threads leaves some memory of its own behind).
class SearchAhead {
public:
    SearchAhead(RunState& run, ChunkSearcher& searcher) : run_(run), searcher_(searcher) {}
    ~SearchAhead() { stop(); }
    SearchAhead(const SearchAhead&) = delete;
    SearchAhead& operator=(const SearchAhead&) = delete;

    void followTheScan() {
        if (ahead_ && searcher_.aheadRefusalsInARow() >= kRefusalsToStop) {
            stop();
            resumeAt_ = ++stops_ > kMostRestarts ? std::numeric_limits<std::int64_t>::max()
                                                 : run_.scan.position + kStretchAlone;
        }
        if (ahead_ || run_.sweepAheadWorkers == 0 || run_.scan.fileSize < run_.sweepAheadFromSize ||
            run_.scan.position < resumeAt_)
            return;
        ahead_ = std::make_unique<SweepAhead>(run_.scan.source, searcher_.patterns(), searcher_.filter(),
                                              run_.console, workers());
        searcher_.attach(ahead_.get());
    }
    void stop() {
        searcher_.attach(nullptr);
        ahead_.reset();
    }

private:
    // Where the sweep lets many positions through (every format on: most are chance
    // MPEG frame syncs), each block costs its worker about a fifth more, and on a
    // machine with cores to spare one more worker keeps the scan as fast as without.
    unsigned workers() const {
        constexpr double kManyHitsPerMiB = 100;
        const bool busy = searcher_.filter().sweepHitsPerMiB() > kManyHitsPerMiB;
        return run_.sweepAheadWorkers + (busy && run_.sweepAheadWorkers >= 4 ? 1 : 0);
    }

    RunState& run_;
    ChunkSearcher& searcher_;
    std::unique_ptr<SweepAhead> ahead_;
    static constexpr int kRefusalsToStop = 4;
    static constexpr std::int64_t kStretchAlone = std::int64_t{8} << 20;
    static constexpr int kMostRestarts = 2;
    std::int64_t resumeAt_ = 0;
    int stops_ = 0;
};

}  // namespace

void scanOpenFile(RunState& run) {
    ScanContext& scan = run.scan;
    Console& console = run.console;
    scan.position = 0;
    run.fileReadFailed = false;
    Spinner spinner;
    ChunkSearcher& searcher = run.searcher();
    SearchAhead ahead(run, searcher);
    for (;;) {
        if (!scan.beginPass()) {
            const int sizeError = errno;
            console.message(texts::kCriticalError);
            scan.failureReported = true;
            run.fileReadFailed = true;
            // The size could not be read, or the file has become shorter than where the
            // scan stands.
            const auto size = scan.source.size();
            reportError(run, texts::kCriticalErrorReason, run.scannedPath,
                        size ? 0 : (sizeError != 0 ? sizeError : EIO));
            break;
        }
        ahead.followTheScan();
        if (run.observer.passStarted) {
            run.observer.passStarted(scan.position);
            outside::noteContact();  // an observer may change the file
        }
        const PassOutcome pass = runPass(scan, searcher, spinner, console);
        if (pass.end == PassEnd::ReadFailed) {  // the message has ended the line
            run.fileReadFailed = true;
            reportError(run, texts::kReadErrorReason, run.scannedPath, scan.source.lastError());
            break;
        }
        if (pass.end == PassEnd::FileExhausted) {
            console.text("\b \n");
            break;
        }
        console.text("\b ");  // erases the spinner before the report
        const Verdict verdict = judgeFind(run, pass.slot);
        if (run.observer.verdictGiven) {
            run.observer.verdictGiven(pass.slot, scan.position, verdict);
            outside::noteContact();  // an observer may change the file
        }
        actOnVerdict(run, verdict);
        if (run.endRunWithFailure) break;
    }
    ahead.stop();  // its workers read the file
    run.totals.bytesScanned += scan.fileSize;
    scan.source.close();
    ++(run.fileReadFailed ? run.totals.filesUnreadable : run.totals.filesScanned);
    if (run.listing != nullptr) run.listing->flush();
    console.flush();
}

}  // namespace tunedrg
