// Y/N/A/S dialogue, overwrite guard and the staged block copy.
#include "extract/extraction.hpp"

#include <algorithm>
#include <optional>

#include "platform/outside_contact.hpp"
#include "platform/texts.hpp"

namespace tunedrg {

namespace {

constexpr std::size_t kCopyBlock = 0x8000;  // one scan chunk per read and write

bool isYes(std::optional<char> answer) { return answer == 'Y' || answer == 'y'; }

// How a copy goes under its name, as the overwrite guard decided.
enum class Placing {
    Skip,         // the find is not written
    CannotWrite,  // the entry there may not be replaced: the run ends
    New,          // the name was free: it must still be when the copy is complete
    Replacing,    // the user agreed to have the entry there replaced
};

Placing decidePlacing(Console& console, const ExtractionState& state, const CopyRequest& request,
                      const std::string& path) {
    switch (probeOutputName(path, request.scanned)) {
    case OutputNameState::IsScannedFile:
        // Replacing it would destroy the very data being scanned.
        console.message(texts::kIsScannedFile);
        return Placing::Skip;
    case OutputNameState::Exists:
        if (state.overwriteUnasked && !state.writtenThisRun.contains(path)) {
            return mayReplaceOutputName(path) ? Placing::Replacing : Placing::CannotWrite;
        }
        if (state.neverAsk) return Placing::Skip;
        console.message(texts::kOverwriteQuestion);
        if (!isYes(console.readAnswer())) return Placing::Skip;
        return mayReplaceOutputName(path) ? Placing::Replacing : Placing::CannotWrite;
    case OutputNameState::Free:
        break;
    }
    return Placing::New;
}

// The percentage of a long copy on the line below "Пишем в файл:", which is empty
// then: drawn at the start and at most ten times a second, erased at the end.
class ProgressLine {
public:
    ProgressLine(Console& console, const ExtractionState& state, std::int64_t total)
        : console_(console),
          clock_(state.clock),
          total_(total),
          active_(state.progressAllowed && total > state.progressAbove && console.isTerminal()) {}
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    void show(std::int64_t done) {
        if (!active_) return;
        const auto now = clock_ ? clock_() : std::chrono::steady_clock::now();
        if (shown_ && now - lastShown_ < kInterval) return;
        const std::string percent = std::to_string(done * 100 / total_);
        std::string line = "\r";
        line.append(3 - std::min<std::size_t>(percent.size(), 3), ' ').append(percent).append("%");
        console_.text(line);
        lastShown_ = now;
        shown_ = true;
    }
    // Leaves the line empty again, the cursor at its start.
    void erase() {
        if (!shown_) return;
        console_.text("\r    \r");
        shown_ = false;
    }

private:
    static constexpr std::chrono::milliseconds kInterval{100};
    Console& console_;
    const ProgressClock& clock_;
    std::int64_t total_;
    bool active_;
    bool shown_ = false;
    std::chrono::steady_clock::time_point lastShown_{};
};

// Copies in blocks of one chunk; a failed transfer has already said why.
CopyFailure copyRange(Console& console, ExtractionState& state, const CopyRequest& request,
                      const std::string& fileName, StagedCopy& copy) {
    state.copyBuffer.resize(kCopyBlock);
    ProgressLine progress(console, state, request.size);
    std::int64_t offset = request.start;
    std::int64_t left = request.size;
    while (left > 0) {
        progress.show(request.size - left);
        const auto block = static_cast<std::size_t>(std::min<std::int64_t>(left, kCopyBlock));
        if (request.source.read(offset, state.copyBuffer.data(), block) != block) {
            progress.erase();
            console.message(texts::kReadError);
            return CopyFailure::ReadFailed;
        }
        console.flush();  // a write to a slow disk is a wait too
        if (copy.write(state.copyBuffer.data(), block) != block) {
            progress.erase();
            console.message(texts::kWriteError);
            return CopyFailure::WriteFailed;
        }
        offset += static_cast<std::int64_t>(block);
        left -= static_cast<std::int64_t>(block);
        if (request.copyProgress != nullptr && *request.copyProgress) {
            (*request.copyProgress)(fileName, request.size - left);
            outside::noteContact();  // an observer may change the files
        }
    }
    progress.erase();
    return CopyFailure::None;
}

// The patch and the close: what stands between a copied range and its commit.
CopyFailure finishCopy(Console& console, const CopyRequest& request, StagedCopy& copy) {
    const bool patched =
        request.patchBytes.empty() ||
        copy.writeAt(request.patchOffset, request.patchBytes.data(), request.patchBytes.size());
    if (patched && copy.close()) return CopyFailure::None;
    console.message(texts::kWriteError);
    return CopyFailure::WriteFailed;
}

}  // namespace

std::string outputFileName(std::uint16_t number, std::string_view extension) {
    return "mus_" + std::to_string(number) + std::string(extension);
}

OfferOutcome extractRange(Console& console, ExtractionState& state, const CopyRequest& request,
                          const std::string& fileName) {
    const std::string path = pathInDirectory(state.outputDirectory, fileName);
    console.text(texts::kWritingTo);
    console.path(path);
    console.text(texts::kLineBreak);
    OfferOutcome outcome;
    const Placing placing = decidePlacing(console, state, request, path);
    if (placing == Placing::Skip) return outcome;
    StagedCopy copy;
    if (placing == Placing::CannotWrite || !copy.create(state.outputDirectory)) {
        console.message(texts::kCannotCreate);
        outcome.failure = CopyFailure::CreateFailed;
        return outcome;
    }
    outcome.failure = copyRange(console, state, request, fileName, copy);
    if (outcome.failure == CopyFailure::None) outcome.failure = finishCopy(console, request, copy);
    if (outcome.failure != CopyFailure::None) {
        copy.discard();
    } else if (!(placing == Placing::Replacing ? copy.commitReplacing(path) : copy.commitNew(path))) {
        console.message(texts::kCannotCreate);
        outcome.failure = CopyFailure::CreateFailed;
        return outcome;
    }
    outcome.written = outcome.failure == CopyFailure::None;
    if (outcome.written) {
        state.writtenThisRun.insert(path);
        outcome.copyPath = path;
    }
    if (request.copyFinished != nullptr && *request.copyFinished) {
        (*request.copyFinished)(fileName, request.start, request.size, outcome.written);
        outside::noteContact();  // an observer may change the file
    }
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
