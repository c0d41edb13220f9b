// The run-wide state: everything that lives from start to exit.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "extract/extraction.hpp"
#include "formats/chain_memory.hpp"
#include "platform/console.hpp"
#include "run/signature_table.hpp"
#include "scan/scan_context.hpp"

namespace tunedrg {

// Optional watchers of the run's progress, for tests and the fuzzer; empty in the
// program itself.
struct RunObserver {
    // A pass begins at this position (after the size has been read anew).
    std::function<void(std::int64_t position)> passStarted;
    // extractRange has copied this many bytes of the range into the staged copy for
    // this name, which is not yet under its name; called after every block.
    std::function<void(const std::string& fileName, std::int64_t bytesCopied)> copyProgress;
    // extractRange has finished with a file of this name for this range: written,
    // the copy stands complete under its name; not written, nothing was left behind.
    std::function<void(const std::string& fileName, std::int64_t start, std::int64_t size, bool written)>
        copyFinished;
};

struct RunState {
    explicit RunState(Console& runConsole) : console(runConsole), scan(runConsole) {}

    Console& console;
    SignatureTable signatures{};  // the active table
    ScanContext scan;
    ExtractionState extraction;
    // Set when an output file could not be created: the run ends at once with
    // exit code 1, nothing more is written.
    bool endRunWithFailure = false;
    RunObserver observer;
    // What the walks of the current file have learnt, one memory per kind of chain.
    ChainMemory midiTrackChains;
    ChainMemory voiceBlockChains;
};

}  // namespace tunedrg
