// Y/N/A/S dialogue, overwrite guard and the block copy.
#include "extract/extraction.hpp"

#include <algorithm>
#include <optional>

#include "platform/outside_contact.hpp"
#include "platform/texts.hpp"

namespace tunedrg {

namespace {

constexpr std::size_t kCopyBlock = 0x8000;  // one scan chunk per read and write

bool isYes(std::optional<char> answer) { return answer == 'Y' || answer == 'y'; }

enum class OpenResult { Opened, Skipped, Failed };

// Opens the output under the overwrite guard.
OpenResult openOutput(Console& console, const CopyRequest& request, const std::string& fileName,
                      OutputFile& file) {
    switch (probeOutputName(fileName, request.scanned)) {
    case OutputNameState::IsScannedFile:
        // Truncating it would destroy the very data being scanned.
        console.message(texts::kIsScannedFile);
        return OpenResult::Skipped;
    case OutputNameState::Exists:
        console.message(texts::kOverwriteQuestion);
        if (!isYes(console.readAnswer())) return OpenResult::Skipped;
        file = OutputFile::replaceExisting(fileName);
        break;
    case OutputNameState::Free:
        file = OutputFile::createNew(fileName);
        break;
    }
    return file.isOpen() ? OpenResult::Opened : OpenResult::Failed;
}

// Writes all bytes; a failure says so on the console.
bool writeAll(Console& console, OutputFile& file, const void* bytes, std::size_t count) {
    console.flush();  // a write to a slow disk is a wait too
    if (file.write(bytes, count) == count) return true;
    console.message(texts::kWriteError);
    return false;
}

// Copies in blocks of one chunk; a failed transfer has already said why.
CopyFailure copyRange(Console& console, ExtractionState& state, const CopyRequest& request, OutputFile& file) {
    state.copyBuffer.resize(kCopyBlock);
    std::int64_t offset = request.start;
    std::int64_t left = request.size;
    while (left > 0) {
        const auto block = static_cast<std::size_t>(std::min<std::int64_t>(left, kCopyBlock));
        if (request.source.read(offset, state.copyBuffer.data(), block) != block) {
            console.message(texts::kReadError);
            return CopyFailure::ReadFailed;
        }
        if (!writeAll(console, file, state.copyBuffer.data(), block)) return CopyFailure::WriteFailed;
        offset += static_cast<std::int64_t>(block);
        left -= static_cast<std::int64_t>(block);
    }
    return CopyFailure::None;
}

// Writes the patch over the copy just written, reopened by its name; the scanned
// file is never opened for writing.
CopyFailure patchCopy(Console& console, const CopyRequest& request, const std::string& fileName) {
    OutputFile copy = OutputFile::openForPatch(fileName);
    if (!copy.isOpen() || !copy.seek(request.patchOffset)) {
        console.message(texts::kWriteError);
        return CopyFailure::WriteFailed;
    }
    const bool patched = writeAll(console, copy, request.patchBytes.data(), request.patchBytes.size());
    copy.close();
    return patched ? CopyFailure::None : CopyFailure::WriteFailed;
}

}  // namespace

std::string outputFileName(std::uint16_t number, std::string_view extension) {
    return "mus_" + std::to_string(number) + std::string(extension);
}

OfferOutcome extractRange(Console& console, ExtractionState& state, const CopyRequest& request,
                          const std::string& fileName) {
    console.text(texts::kWritingTo);
    console.path(fileName);
    console.text(texts::kLineBreak);
    OfferOutcome outcome;
    OutputFile file;
    switch (openOutput(console, request, fileName, file)) {
    case OpenResult::Skipped:
        return outcome;
    case OpenResult::Failed:
        console.message(texts::kCannotCreate);
        outcome.failure = CopyFailure::CreateFailed;
        return outcome;
    case OpenResult::Opened:
        break;
    }
    outcome.failure = copyRange(console, state, request, file);
    file.close();
    outcome.written = outcome.failure == CopyFailure::None;
    if (request.copyFinished != nullptr && *request.copyFinished) {
        (*request.copyFinished)(fileName, request.start, request.size, outcome.written);
        outside::noteContact();  // an observer may change the file
    }
    if (outcome.written && !request.patchBytes.empty()) outcome.failure = patchCopy(console, request, fileName);
    return outcome;
}

OfferOutcome offerExtraction(Console& console, ExtractionState& state, const CopyRequest& request) {
    OfferOutcome outcome;
    if (state.stopAsking) return outcome;
    std::optional<char> answer;
    if (!state.yesToAll) {
        console.text(texts::kOfferQuestion);
        answer = console.readAnswer();
        if (answer == 'A' || answer == 'a') state.yesToAll = true;
    }
    if (answer == 'S' || answer == 's') {
        state.stopAsking = true;
        outcome.answeredStop = true;
        return outcome;
    }
    if (!isYes(answer) && !state.yesToAll) return outcome;
    outcome = extractRange(console, state, request, outputFileName(state.nextNumber, request.extension));
    ++state.nextNumber;
    return outcome;
}

}  // namespace tunedrg
