// Y/N/A/S dialogue, overwrite guard and the staged block copy.
#include "extract/extraction.hpp"

#include <algorithm>
#include <cerrno>
#include <optional>

#include "extract/report.hpp"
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

struct PlacingDecision {
    Placing placing;
    CopySkip skip = CopySkip::None;
    int error = 0;  // why the entry may not be replaced
};

PlacingDecision replacingIfAllowed(const std::string& path) {
    const int refusal = refusalToReplace(path);
    return refusal == 0 ? PlacingDecision{Placing::Replacing}
                        : PlacingDecision{Placing::CannotWrite, {}, refusal};
}

PlacingDecision decidePlacing(Console& console, const ExtractionState& state, const CopyRequest& request,
                              const std::string& path) {
    switch (probeOutputName(path, request.scanned)) {
    case OutputNameState::IsScannedFile:
        // Replacing it would destroy the very data being scanned.
        console.message(texts::kIsScannedFile);
        return {Placing::Skip, CopySkip::IsScannedFile};
    case OutputNameState::Exists:
        if (state.overwriteUnasked && !state.writtenThisRun.contains(path)) return replacingIfAllowed(path);
        if (state.neverAsk) return {Placing::Skip, CopySkip::NameTaken, EEXIST};
        console.message(texts::kOverwriteQuestion);
        if (!isYes(console.readAnswer())) return {Placing::Skip, CopySkip::Declined};
        return replacingIfAllowed(path);
    case OutputNameState::Free:
        break;
    }
    return {Placing::New};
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

// FNV-1a over the bytes of a copy as they stand under its name: the patch in place.
class CopyHash {
public:
    explicit CopyHash(const CopyRequest& request) : request_(request) {}
    // The block begins at offsetInCopy.
    void add(const std::uint8_t* bytes, std::size_t count, std::int64_t offsetInCopy) {
        const std::int64_t patchEnd =
            request_.patchOffset + static_cast<std::int64_t>(request_.patchBytes.size());
        for (std::size_t k = 0; k < count; ++k) {
            const std::int64_t at = offsetInCopy + static_cast<std::int64_t>(k);
            const bool patched = at >= request_.patchOffset && at < patchEnd;
            const auto byte = patched
                                  ? static_cast<std::uint8_t>(request_.patchBytes[at - request_.patchOffset])
                                  : bytes[k];
            value_ = (value_ ^ byte) * 0x100000001B3u;
        }
    }
    std::uint64_t value() const { return value_; }

private:
    const CopyRequest& request_;
    std::uint64_t value_ = 0xCBF29CE484222325u;
};

// Copies in blocks of one chunk; a failed transfer has already said why.
CopyFailure copyRange(Console& console, ExtractionState& state, const CopyRequest& request,
                      const std::string& fileName, StagedCopy& copy, CopyHash& hash) {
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
        if (state.unique) hash.add(state.copyBuffer.data(), block, offset - request.start);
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

// The bytes a copy of the request would hold, from the source, equal those of the
// file at path. Reads both in blocks; a read that fails says no.
bool sameBytes(ExtractionState& state, const CopyRequest& request, const std::string& path) {
    SourceFile earlier;
    if (!earlier.open(path) || earlier.size() != request.size) return false;
    std::vector<std::uint8_t> theirs(kCopyBlock);
    state.copyBuffer.resize(kCopyBlock);
    const std::int64_t patchEnd = request.patchOffset + static_cast<std::int64_t>(request.patchBytes.size());
    for (std::int64_t done = 0; done < request.size;) {
        const auto block = static_cast<std::size_t>(std::min<std::int64_t>(request.size - done, kCopyBlock));
        if (request.source.read(request.start + done, state.copyBuffer.data(), block) != block) return false;
        if (earlier.readAt(done, theirs.data(), block) != block) return false;
        for (std::int64_t at = std::max(done, request.patchOffset);
             at < std::min(done + std::int64_t(block), patchEnd); ++at) {
            state.copyBuffer[at - done] =
                static_cast<std::uint8_t>(request.patchBytes[at - request.patchOffset]);
        }
        if (!std::equal(theirs.begin(), theirs.begin() + static_cast<std::ptrdiff_t>(block),
                        state.copyBuffer.begin()))
            return false;
        done += static_cast<std::int64_t>(block);
    }
    return true;
}

// The hash of the bytes a copy of the request would hold, or nothing when they
// cannot be read (the copy will say so).
std::optional<std::uint64_t> hashOfRange(ExtractionState& state, const CopyRequest& request) {
    CopyHash hash(request);
    state.copyBuffer.resize(kCopyBlock);
    for (std::int64_t done = 0; done < request.size;) {
        const auto block = static_cast<std::size_t>(std::min<std::int64_t>(request.size - done, kCopyBlock));
        if (request.source.read(request.start + done, state.copyBuffer.data(), block) != block)
            return std::nullopt;
        hash.add(state.copyBuffer.data(), block, done);
        done += static_cast<std::int64_t>(block);
    }
    return hash.value();
}

// /UNIQUE: an earlier copy of this run with the same bytes. Only copies of the same
// size are hashed against, and a hash that matches is checked byte for byte, so no
// two different ranges are ever taken for one.
std::optional<std::string> earlierCopyWithSameBytes(ExtractionState& state, const CopyRequest& request) {
    const auto sameSize = [&](const ExtractionState::WrittenCopy& copy) { return copy.size == request.size; };
    if (std::none_of(state.writtenCopies.begin(), state.writtenCopies.end(), sameSize)) return std::nullopt;
    const auto hash = hashOfRange(state, request);
    if (!hash) return std::nullopt;
    for (const ExtractionState::WrittenCopy& copy : state.writtenCopies) {
        if (copy.size == request.size && copy.hash == *hash && sameBytes(state, request, copy.path))
            return copy.path;
    }
    return std::nullopt;
}

}  // namespace

std::string outputFileName(std::uint16_t number, std::string_view extension) {
    return "mus_" + std::to_string(number) + std::string(extension);
}

std::string namedCopyFileName(std::string_view sourceName, std::int64_t start, std::string_view extension) {
    constexpr std::size_t kLongestName = 255;  // NAME_MAX of every common file system
    std::string tail = ".";
    tail += formatHex(static_cast<std::uint64_t>(start));
    tail += extension;
    std::string source(sourceName);
    std::replace(source.begin(), source.end(), '/', '_');
    if (source.size() + tail.size() > kLongestName) {
        std::size_t keep = kLongestName > tail.size() ? kLongestName - tail.size() : 0;
        // Not inside a character: back off over continuation bytes to where one begins.
        while (keep > 0 && keep < source.size() && (static_cast<unsigned char>(source[keep]) & 0xC0) == 0x80)
            --keep;
        source.resize(keep);
    }
    return source + tail;
}

OfferOutcome extractRange(Console& console, ExtractionState& state, const CopyRequest& request,
                          const std::string& fileName) {
    const std::string path = pathInDirectory(state.outputDirectory, fileName);
    console.text(texts::kWritingTo);
    console.path(path);
    console.text(texts::kLineBreak);
    OfferOutcome outcome;
    outcome.copyPath = path;
    const PlacingDecision decision = decidePlacing(console, state, request, path);
    outcome.skip = decision.skip;
    outcome.error = decision.error;
    if (decision.placing == Placing::Skip) return outcome;
    StagedCopy copy;
    if (decision.placing == Placing::CannotWrite || !copy.create(state.outputDirectory)) {
        console.message(texts::kCannotCreate);
        outcome.failure = CopyFailure::CreateFailed;
        if (decision.placing != Placing::CannotWrite) outcome.error = copy.lastError();
        return outcome;
    }
    CopyHash hash(request);
    outcome.failure = copyRange(console, state, request, fileName, copy, hash);
    if (outcome.failure == CopyFailure::None) outcome.failure = finishCopy(console, request, copy);
    if (outcome.failure != CopyFailure::None) {
        if (outcome.failure == CopyFailure::WriteFailed) outcome.error = copy.lastError();
        copy.discard();
    } else if (!(decision.placing == Placing::Replacing ? copy.commitReplacing(path)
                                                        : copy.commitNew(path))) {
        console.message(texts::kCannotCreate);
        outcome.failure = CopyFailure::CreateFailed;
        outcome.error = copy.lastError();
        return outcome;
    }
    outcome.written = outcome.failure == CopyFailure::None;
    if (outcome.written) {
        state.writtenThisRun.insert(path);
        if (state.unique) state.writtenCopies.push_back({request.size, hash.value(), path});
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
    if (state.unique) {
        // Said before any name is taken: a numbered name stays free for the next copy.
        if (auto earlier = earlierCopyWithSameBytes(state, request)) {
            outcome.skip = CopySkip::SameAsEarlier;
            outcome.sameAs = std::move(*earlier);
            return outcome;
        }
    }
    if (state.namedCopies) {
        return extractRange(console, state, request,
                            namedCopyFileName(request.sourceName, request.start, request.extension));
    }
    outcome = extractRange(console, state, request, outputFileName(state.nextNumber, request.extension));
    ++state.nextNumber;
    return outcome;
}

}  // namespace tunedrg
