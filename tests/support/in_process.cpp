/*
 * Runs one scan inside the calling process and returns a trace of it. The work directory becomes
 * the current one, the data is written there as a file, and the console and diagnostics are wired
 * to in-memory files. Observer callbacks fill the trace during the scan, and the text is read back
 * afterwards. The current directory is shared by the whole process, so calls must not overlap.
 */
#include "support/in_process.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>
#include <cstdio>
#include <stdexcept>

#include "platform/console.hpp"
#include "run/run_state.hpp"
#include "run/scan_loop.hpp"
#include "support/cli.hpp"
#include "support/descriptors.hpp"

namespace tunedrg::test {

namespace {

// Changes the current directory for the lifetime of the object.
class DirectoryChange {
public:
    explicit DirectoryChange(const std::filesystem::path& to) : from_(std::filesystem::current_path()) {
        std::filesystem::current_path(to);
    }
    ~DirectoryChange() { std::filesystem::current_path(from_); }

private:
    std::filesystem::path from_;
};

}  // namespace

ScanTrace scanInProcess(const InProcessScan& scan) {
    std::optional<ScratchDir> scratch;
    std::filesystem::path workDir = scan.workDir;
    if (workDir.empty()) {
        scratch.emplace();
        workDir = scratch->path();
    }
    // Declared after scratch, so it is destroyed first: the old directory is current again before
    // the scratch one is removed.
    const DirectoryChange inWorkDir(workDir);
    {
        // The scanned file sits beside the copies and is named by a relative path,
        // as when a user scans a file in the current directory.
        std::filesystem::path home = workDir;
        {
            // In a directory given by the caller this replaces a file of the same name, and
            // nothing here removes it afterwards.
            std::FILE* out = std::fopen((home / scan.fileName).c_str(), "wb");
            if (out == nullptr) throw std::runtime_error("cannot write the scanned file");
            std::fwrite(scan.data.data(), 1, scan.data.size(), out);
            std::fclose(out);
        }
        const std::string path = scan.fileName;

        const int input = memoryFile(scan.answers);
        const int output = memoryFile("");
        const int errors = memoryFile("");
        ScanTrace trace;
        {
            Console console(ConsoleEncoding::Utf8, scan.consoleFd >= 0 ? scan.consoleFd : output, input);
            RunState run(console);
            run.diagnostics.setFd(errors);
            run.signatures = scan.table ? *scan.table : defaultSignatureTable();
            // The callbacks hold trace by reference, so it is declared outside the block that run
            // lives in.
            run.observer.passStarted = [&](std::int64_t position) { trace.passStarts.push_back(position); };
            run.observer.copyFinished = [&](const std::string& name, std::int64_t start, std::int64_t size,
                                            bool written) {
                trace.copies.push_back({name, start, size, written});
            };
            // Comes after the defaults, so prepare can override the table, the observer or the
            // diagnostics.
            if (scan.prepare) scan.prepare(run);
            (scan.scanner != nullptr ? scan.scanner : scanFile)(run, path);
            trace.endRunWithFailure = run.endRunWithFailure;
            trace.failureReported = run.scan.failureReported;
        }
        trace.output = readAll(output);
        trace.errors = readAll(errors);
        ::close(input);
        ::close(output);
        ::close(errors);
        return trace;
    }
}

}  // namespace tunedrg::test
