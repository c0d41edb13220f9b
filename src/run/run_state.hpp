// The run-wide state: everything that lives from start to exit.
#pragma once

#include "extract/extraction.hpp"
#include "platform/console.hpp"
#include "run/signature_table.hpp"
#include "scan/scan_context.hpp"

namespace tunedrg {

struct RunState {
    explicit RunState(Console& runConsole) : console(runConsole), scan(runConsole) {}

    Console& console;
    SignatureTable signatures{};  // the active table
    ScanContext scan;
    ExtractionState extraction;
    // Set when an output file could not be created: the run ends at once with
    // exit code 1, nothing more is written.
    bool endRunWithFailure = false;
};

}  // namespace tunedrg
