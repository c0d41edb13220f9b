// Y/N/A/S dialogue, overwrite guard and the staged block copy.
#include "extract/extraction.hpp"

#include <algorithm>
#include <optional>

#include "platform/files.hpp"
#include "platform/outside_contact.hpp"
#include "run/run_state.hpp"
#include "run/texts.hpp"

namespace tunedrg {

namespace {

bool isYes(std::optional<char> answer) { return answer == 'Y' || answer == 'y'; }

// How a copy goes under its name, as the overwrite guard decided.
enum class Placing {
    Skip,         // the find is not written
    CannotWrite,  // the entry there may not be replaced: the run ends
    New,          // the name was free: it must still be when the copy is complete
    Replacing,    // the user agreed to have the entry there replaced
};

Placing decidePlacing(RunState& run, const std::string& path) {
    switch (probeOutputName(path, run.scan.source.identity())) {
    case OutputNameState::IsScannedFile:
        // Replacing it would destroy the very data being scanned.
        run.console.message(texts::kIsScannedFile);
        return Placing::Skip;
    case OutputNameState::Exists:
        run.console.message(texts::kOverwriteQuestion);
        if (!isYes(run.console.readAnswer())) return Placing::Skip;
        return mayReplaceOutputName(path) ? Placing::Replacing : Placing::CannotWrite;
    case OutputNameState::Free:
        break;
    }
    return Placing::New;
}

void failCreate(RunState& run) {
    run.console.message(texts::kCannotCreate);
    run.endRunWithFailure = true;
    run.scan.position = run.scan.fileSize;
}

// Copies in blocks of one chunk; a failed transfer has already said why.
bool copyRange(RunState& run, StagedCopy& copy, const std::string& fileName, std::int64_t start,
               std::int64_t size) {
    ScanContext& scan = run.scan;
    scan.seekSource(start);
    std::int64_t left = size;
    while (left > 0) {
        const auto block = static_cast<std::size_t>(std::min<std::int64_t>(left, kChunkSize));
        if (scan.readChecked(scan.transferBuffer.data(), block)) return false;
        if (scan.writeChecked(copy, scan.transferBuffer.data(), block)) return false;
        left -= static_cast<std::int64_t>(block);
        if (run.observer.copyProgress) {
            run.observer.copyProgress(fileName, size - left);
            outside::noteContact();  // an observer may change the files
        }
    }
    return true;
}

// The patch and the close: what stands between a copied range and its commit.
bool finishCopy(ScanContext& scan, StagedCopy& copy, std::int64_t patchOffset, std::string_view patchBytes) {
    const bool patched =
        patchBytes.empty() || copy.writeAt(patchOffset, patchBytes.data(), patchBytes.size());
    if (patched && copy.close()) return true;
    scan.failWrite();
    return false;
}

}  // namespace

std::string outputFileName(std::uint16_t number, std::string_view extension) {
    return "mus_" + std::to_string(number) + std::string(extension);
}

bool extractRange(RunState& run, std::int64_t start, std::int64_t size, const std::string& fileName,
                  std::int64_t patchOffset, std::string_view patchBytes) {
    run.console.text(texts::kWritingTo);
    run.console.path(fileName);
    run.console.text(texts::kLineBreak);
    const std::string path = pathInDirectory(run.extraction.outputDirectory, fileName);
    const Placing placing = decidePlacing(run, path);
    if (placing == Placing::Skip) return false;
    StagedCopy copy;
    if (placing == Placing::CannotWrite || !copy.create(run.extraction.outputDirectory)) {
        failCreate(run);
        return false;
    }
    const bool written =
        copyRange(run, copy, fileName, start, size) && finishCopy(run.scan, copy, patchOffset, patchBytes);
    if (!written) {
        copy.discard();
    } else if (!(placing == Placing::Replacing ? copy.commitReplacing(path) : copy.commitNew(path))) {
        failCreate(run);
        return false;
    }
    if (run.observer.copyFinished) {
        run.observer.copyFinished(fileName, start, size, written);
        outside::noteContact();  // an observer may change the file
    }
    return written;
}

bool offerExtraction(RunState& run, std::int64_t start, std::int64_t size, std::string_view extension,
                     std::int64_t patchOffset, std::string_view patchBytes) {
    ExtractionState& state = run.extraction;
    if (state.stopAsking) return false;
    std::optional<char> answer;
    if (!state.yesToAll) {
        run.console.text(texts::kOfferQuestion);
        answer = run.console.readAnswer();
        if (answer == 'A' || answer == 'a') state.yesToAll = true;
    }
    const bool answeredStop = answer == 'S' || answer == 's';
    if (answeredStop) {
        state.stopAsking = true;
        // The recognizer's advance then counts from one byte after the pattern's first.
        run.scan.position += 1;
        return false;
    }
    if (!isYes(answer) && !state.yesToAll) return false;
    const bool written =
        extractRange(run, start, size, outputFileName(state.nextNumber, extension), patchOffset, patchBytes);
    ++state.nextNumber;
    return written;
}

}  // namespace tunedrg
