// The run-wide state: everything that lives from start to exit.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "extract/extraction.hpp"
#include "platform/console.hpp"
#include "run/listing.hpp"
#include "run/signature_table.hpp"
#include "run/unpack_run.hpp"
#include "scan/chunk_searcher.hpp"
#include "scan/scan_context.hpp"

namespace tunedrg {

// Optional watchers of the run's progress, for tests and the fuzzer; empty in the
// program itself.
struct RunObserver {
    // A pass begins at this position (after the size has been read anew).
    std::function<void(std::int64_t position)> passStarted;
    // A recognizer has judged the find of this slot (0 for slot 1) at this position.
    std::function<void(std::size_t slot, std::int64_t find, const Verdict& verdict)> verdictGiven;
    // This many bytes of the range have been copied into the staged copy for this name,
    // which is not yet under its name; called after every block.
    CopyProgress copyProgress;
    // The extraction has finished with a file of this name for this range: written,
    // the copy stands complete under its name; not written, nothing was left behind.
    CopyFinished copyFinished;
};

struct RunState {
    explicit RunState(Console& runConsole)
        : console(runConsole), diagnostics(runConsole.encoding()), scan(runConsole) {
        diagnostics.flushFirst(&console);
    }

    Console& console;
    // Standard error, once the driver has given it its descriptor; dropped till then.
    Diagnostics diagnostics;
    SignatureTable signatures{};  // the active table
    ScanContext scan;
    ExtractionState extraction;
    // Set when an output file could not be created: the run ends at once with
    // exit code 1, nothing more is written.
    bool endRunWithFailure = false;
    RunObserver observer;
    // Where every find goes as a line for scripts; null without a listing.
    Listing* listing = nullptr;
    RunTotals totals;
    std::string scannedPath;  // the path of the file being scanned, as listed
    // What /NAME names the copies of the file being scanned after (empty: the last
    // part of its path), and the other names it was reached under.
    std::string copyNameSource;
    std::vector<std::string> otherNames;
    bool fileReadFailed = false;  // reading the file being scanned has failed
    // The memory of every format (each keyed by the generation of the window's bytes),
    // and what the run chose for each.
    FormatMemories formatMemories;
    FormatChoices formatChoices = everyFormChosen();
    // Worker threads that read and search ahead of the scan, for files of at least
    // sweepAheadFromSize bytes on disk (below that, starting them costs more than
    // they save); none on a machine with too few cores. A busy sweep (one that lets
    // many positions through) gets more where the cores allow.
    unsigned sweepAheadWorkers = SweepAhead::workersFor(std::thread::hardware_concurrency());
    unsigned busySweepAheadWorkers = SweepAhead::busyWorkersFor(std::thread::hardware_concurrency());
    std::int64_t sweepAheadFromSize = std::int64_t{8} << 20;

    // /UNPACK: compressed streams decoded and scanned; null without it.
    std::unique_ptr<UnpackRun> unpack;
    // The scan the loop is in: scan itself, or the scan of a stream's decoded bytes.
    ScanContext* current = &scan;
    ScanContext& scanning() { return *current; }

    // The search for the active table, with what it has learned (also keyed by the
    // window's generation); built anew when the table changes.
    ChunkSearcher& searcher() {
        const SearchPatterns patterns = patternsOf(signatures);
        if (!searcher_ || searchedPatterns_ != patterns) {
            searcher_.emplace(patterns);
            searchedPatterns_ = patterns;
        }
        return *searcher_;
    }

private:
    std::optional<ChunkSearcher> searcher_;
    SearchPatterns searchedPatterns_{};
};

}  // namespace tunedrg
