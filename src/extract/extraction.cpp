// Y/N/A/S dialogue, overwrite guard and the block copy.
#include "extract/extraction.hpp"

#include <algorithm>
#include <optional>

#include "platform/outside_contact.hpp"
#include "run/run_state.hpp"
#include "run/texts.hpp"

namespace tunedrg {

namespace {

bool isYes(std::optional<char> answer) { return answer == 'Y' || answer == 'y'; }

// Opens the output under the overwrite guard; nothing when the find is to be skipped
// (an open that fails is a separate, run-ending case told apart by the flag).
std::optional<OutputFile> openOutput(RunState& run, const std::string& fileName, bool& createFailed) {
    createFailed = false;
    OutputFile file;
    switch (probeOutputName(fileName, run.scan.source.identity())) {
    case OutputNameState::IsScannedFile:
        // Truncating it would destroy the very data being scanned.
        run.console.message(texts::kIsScannedFile);
        return std::nullopt;
    case OutputNameState::Exists:
        run.console.message(texts::kOverwriteQuestion);
        if (!isYes(run.console.readAnswer())) return std::nullopt;
        file = OutputFile::replaceExisting(fileName);
        break;
    case OutputNameState::Free:
        file = OutputFile::createNew(fileName);
        break;
    }
    if (!file.isOpen()) {
        createFailed = true;
        return std::nullopt;
    }
    return file;
}

// Copies in blocks of one chunk; a failed transfer has already said why.
bool copyRange(ScanContext& scan, OutputFile& file, std::int64_t start, std::int64_t size) {
    scan.seekSource(start);
    std::int64_t left = size;
    while (left > 0) {
        const auto block = static_cast<std::size_t>(std::min<std::int64_t>(left, kChunkSize));
        if (scan.readChecked(scan.transferBuffer.data(), block)) return false;
        if (scan.writeChecked(file, scan.transferBuffer.data(), block)) return false;
        left -= static_cast<std::int64_t>(block);
    }
    return true;
}

}  // namespace

std::string outputFileName(std::uint16_t number, std::string_view extension) {
    return "mus_" + std::to_string(number) + std::string(extension);
}

bool extractRange(RunState& run, std::int64_t start, std::int64_t size, const std::string& fileName) {
    run.console.text(texts::kWritingTo);
    run.console.path(fileName);
    run.console.text(texts::kLineBreak);
    bool createFailed = false;
    std::optional<OutputFile> file = openOutput(run, fileName, createFailed);
    if (createFailed) {
        run.console.message(texts::kCannotCreate);
        run.endRunWithFailure = true;
        run.scan.position = run.scan.fileSize;
        return false;
    }
    if (!file) return false;
    const bool copied = copyRange(run.scan, *file, start, size);
    file->close();
    if (run.observer.copyFinished) {
        run.observer.copyFinished(fileName, start, size, copied);
        outside::noteContact();  // an observer may change the file
    }
    return copied;
}

bool offerExtraction(RunState& run, std::int64_t start, std::int64_t size, std::string_view extension) {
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
    const bool written = extractRange(run, start, size, outputFileName(state.nextNumber, extension));
    ++state.nextNumber;
    return written;
}

}  // namespace tunedrg
