// Runs the scan of one file inside the test process, with a given answer stream,
// and records what the run did: its console output, every pass start and every copy.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "byte_builder.hpp"
#include "run/signature_table.hpp"

namespace tunedrg {
struct RunState;
}

namespace tunedrg::test {

struct CopyRecord {
    std::string fileName;
    std::int64_t start;
    std::int64_t size;
    bool written;
};

struct ScanTrace {
    std::string output;                    // console bytes (UTF-8 mode)
    std::string errors;                    // standard error's bytes: the reasons of errors
    std::vector<std::int64_t> passStarts;  // the position at the start of every pass
    std::vector<CopyRecord> copies;
    bool endRunWithFailure = false;
    bool failureReported = false;  // a read, write or critical error was reported
};

struct InProcessScan {
    Bytes data;                                          // the scanned file's contents
    std::string answers;                                 // standard input
    std::optional<SignatureTable> table = std::nullopt;  // default: every slot active
    std::function<void(RunState&)> prepare = nullptr;    // adjusts the run before the scan
    std::filesystem::path workDir = {};                  // where copies go (default: a scratch dir)
    std::string fileName = "scanned.bin";
    // The console's output goes here instead (a terminal, a pipe); output is then empty.
    int consoleFd = -1;
    // The scan loop to run: the program's, or the reference it is compared with.
    void (*scanner)(RunState&, const std::string&) = nullptr;
};

ScanTrace scanInProcess(const InProcessScan& scan);

}  // namespace tunedrg::test
