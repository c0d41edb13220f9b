// The file scan loop and the action on verdicts.
#include "run/scan_loop.hpp"

#include <algorithm>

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

OfferOutcome offerFind(RunState& run, const Find& find) {
    const CopyRequest request{.source = run.scan.window(),
                              .scanned = run.scan.source.identity(),
                              .start = find.start,
                              .size = find.size,
                              .extension = find.extension,
                              .patchOffset = find.patch ? find.patch->offset : 0,
                              .patchBytes = find.patch ? find.patch->bytes : std::string_view{},
                              .copyProgress = &run.observer.copyProgress,
                              .copyFinished = &run.observer.copyFinished};
    return offerExtraction(run.console, run.extraction, request);
}

}  // namespace

Verdict judgeFind(RunState& run, std::size_t slot) {
    FieldReader reader(run.scan.window(), run.scan.position, run.scan.fileSize);
    return run.signatures[slot].recognizer(reader, run.formats);
}

void actOnVerdict(RunState& run, const Verdict& verdict) {
    ScanContext& scan = run.scan;
    switch (verdict.kind()) {
    case Verdict::Kind::EndsScan:
        scan.position = scan.fileSize;
        return;
    case Verdict::Kind::Rejected:
        break;
    case Verdict::Kind::Found: {
        writeReport(run.console, verdict.find());
        const OfferOutcome offer = offerFind(run, verdict.find());
        switch (offer.failure) {
        case CopyFailure::CreateFailed:
            run.endRunWithFailure = true;
            scan.position = scan.fileSize;
            return;
        case CopyFailure::ReadFailed:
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
        console.text(texts::kRealityHint);
        console.text(texts::kLineBreak);
        return;
    }
    console.flush();  // opening may wait for the disk
    if (!scan.source.open(path)) {
        console.text(texts::kBell);
        console.text(texts::kCannotOpen);
        console.path(path);
        console.text(texts::kLineBreak);
        return;
    }
    console.path(path);
    console.text("  ");
    scanOpenFile(run);
}

void scanOpenFile(RunState& run) {
    ScanContext& scan = run.scan;
    Console& console = run.console;
    scan.position = 0;
    Spinner spinner;
    ChunkSearcher& searcher = run.searcher();
    for (;;) {
        if (!scan.beginPass()) {
            console.message(texts::kCriticalError);
            scan.failureReported = true;
            break;
        }
        if (run.observer.passStarted) {
            run.observer.passStarted(scan.position);
            outside::noteContact();  // an observer may change the file
        }
        const PassOutcome pass = runPass(scan, searcher, spinner, console);
        if (pass.end == PassEnd::ReadFailed) break;  // the message has ended the line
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
    scan.source.close();
    console.flush();
}

}  // namespace tunedrg
