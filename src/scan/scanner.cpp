// The file scan loop.
#include "scan/scanner.hpp"

#include <algorithm>

#include "platform/outside_contact.hpp"
#include "run/run_state.hpp"
#include "run/texts.hpp"
#include "scan/pass.hpp"

namespace tunedrg {

// Opens the file and alternates passes with recognizers: a pass leaves position at a find, the
// slot's recognizer moves it on, and the next pass starts there. One searcher serves all passes,
// so occurrences learned in one can answer the next.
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
    scan.position = 0;
    Spinner spinner;
    ChunkSearcher searcher(run.signatures);
    for (;;) {
        if (!scan.beginPass()) {
            console.message(texts::kCriticalError);
            scan.failureReported = true;
            break;
        }
        // This pass's size is already taken; the noted contact makes the next beginPass ask the
        // file again.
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
        run.signatures[pass.slot].recognizer(run);
        if (run.endRunWithFailure) break;
        // A recognizer may leave position past the end, which beginPass would refuse as a critical
        // error. With fileSize 1000, 1010 becomes 1000, and the next pass ends as exhausted.
        scan.position = std::min(scan.position, scan.fileSize);
    }
    scan.source.close();
    console.flush();
}

}  // namespace tunedrg
