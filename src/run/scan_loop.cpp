// The file scan loop and the action on verdicts.
#include "run/scan_loop.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>

#include "extract/report.hpp"
#include "platform/outside_contact.hpp"
#include "platform/texts.hpp"
#include "run/run_state.hpp"
#include "scan/pass.hpp"
#include "unpack/codec.hpp"
#include "unpack/limits.hpp"
#include "unpack/stream_decode.hpp"
#include "unpack/stream_format.hpp"

namespace tunedrg {

namespace {

// "В архиве: music/a.mod (zip, deflate), смещение 76352 (00012A40h)": a stream
// without a name is named by its format alone.
void writeStreamLink(Console& console, const unpack::StreamLink& link) {
    console.text(texts::kInArchive);
    const std::string_view format = unpack::containerName(link.container);
    const std::string method =
        link.method.empty() ? std::string(format) : std::string(format) + ", " + link.method;
    if (link.member.empty()) {
        console.text(method);
    } else {
        console.name(link.member);
        console.text(" (" + method + ")");
    }
    console.text(texts::kArchiveOffset);
    console.text(formatDecimal(link.offset) + " (" + formatHex(static_cast<std::uint64_t>(link.offset)) +
                 "h)");
}

void writeReport(RunState& run, const Find& find) {
    Console& console = run.console;
    if (run.unpack && !run.unpack->chain.empty()) {
        // Before the report's header, where the find lies: each stream of its chain.
        console.text(texts::kLineBreak);
        for (const unpack::StreamLink& link : run.unpack->chain) {
            writeStreamLink(console, link);
            console.text(texts::kLineBreak);
        }
        console.text(find.header);
        console.text(texts::kLineBreak);
    } else {
        beginFindingReport(console, find.header);
    }
    if (find.channelLine) {
        console.text(find.channelLine->lead);
        console.data({&find.channelLine->character, 1});
        console.text(texts::kLineBreak);
    }
    if (find.title) writeTitleLine(console, find.title->bytes(), find.title->onOwnLine());
    writeSizeAndOffset(console, find.size, find.start);
}

void scanStream(RunState& run, const unpack::StreamHeader& header);

// What /NAME names a copy from a stream's decoded bytes after: the source, then each
// stream's member (or its format, for a stream without a name), joined by dots; the
// control bytes of a member's name as '_'. Empty outside streams.
std::string streamCopySource(std::string_view sourceName, std::span<const unpack::StreamLink> chain) {
    if (chain.empty()) return {};
    std::string source(sourceName);
    for (const unpack::StreamLink& link : chain) {
        source += '.';
        if (link.member.empty()) {
            source += unpack::containerName(link.container);
            continue;
        }
        for (const char c : link.member) {
            const auto byte = static_cast<unsigned char>(c);
            source += byte < 0x20 || byte == 0x7F ? '_' : c;
        }
    }
    return source;
}

// The part of the path after its last "/".
std::string_view lastPart(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

OfferOutcome offerFind(RunState& run, const Find& find) {
    std::string_view sourceName =
        run.copyNameSource.empty() ? lastPart(run.scannedPath) : std::string_view(run.copyNameSource);
    const std::string inStream = run.unpack ? streamCopySource(sourceName, run.unpack->chain) : std::string();
    if (!inStream.empty()) sourceName = inStream;
    // The bytes come from the scan the loop is in (a stream's decoded bytes with
    // /UNPACK); the file never replaced is the scanned file itself.
    const CopyRequest request{.source = run.scanning().window(),
                              .scanned = run.scan.source.identity(),
                              .start = find.start,
                              .size = find.size,
                              .extension = find.extension,
                              .patchOffset = find.patch ? find.patch->offset : 0,
                              .patchBytes = find.patch ? find.patch->bytes : std::string_view{},
                              .sourceName = sourceName,
                              .copyProgress = &run.observer.copyProgress,
                              .copyFinished = &run.observer.copyFinished};
    return offerExtraction(run.console, run.extraction, request);
}

// One line of standard error for an error with a file and its reason (0: the file
// ended before the bytes the size promised). Counted among the run's errors.
void reportError(RunState& run, std::string_view label, std::string_view path, int error) {
    DiagnosticLine line;
    line.text(label).path(path).text(texts::kReasonSeparator);
    if (error != 0) {
        line.reason(error);
    } else {
        line.text(texts::kFileShrank);
    }
    run.diagnostics.line(line);
    ++run.totals.errors;
}

std::string reasonText(int error) { return error != 0 ? std::strerror(error) : "File ended early"; }

// What a listing and standard error say of a copy that was asked for and not written.
void noteCopyNotWritten(RunState& run, const Find& find, const OfferOutcome& offer) {
    const auto listed = [&](std::string_view type, std::string_view reason) {
        if (run.listing != nullptr)
            run.listing->line(copyObject(type, run.scannedPath, find.start, offer.copyPath, reason));
    };
    switch (offer.failure) {
    case CopyFailure::CreateFailed:
        reportError(run, texts::kCannotCreateReason, offer.copyPath, offer.error);
        listed("copy_failed", reasonText(offer.error));
        return;
    case CopyFailure::WriteFailed:
        reportError(run, texts::kWriteErrorReason, offer.copyPath, offer.error);
        listed("copy_failed", reasonText(offer.error));
        return;
    case CopyFailure::ReadFailed: {
        const int error = run.scan.source.lastError();
        reportError(run, texts::kReadErrorReason, run.scannedPath, error);
        listed("copy_failed", reasonText(error));
        return;
    }
    case CopyFailure::None:
        break;
    }
    switch (offer.skip) {
    case CopySkip::None:
        return;
    case CopySkip::Declined:
        listed("copy_skipped", "Overwrite declined");
        break;
    case CopySkip::NameTaken:
        // Nobody was asked: without this line the copy would be missing unexplained.
        run.diagnostics.line(DiagnosticLine().text(texts::kCopyNameTaken).path(offer.copyPath));
        listed("copy_skipped", std::strerror(EEXIST));
        break;
    case CopySkip::IsScannedFile:
        listed("copy_skipped", "Is the file being scanned");
        break;
    case CopySkip::SameAsEarlier:
        run.diagnostics.line(DiagnosticLine().text(texts::kSameAsEarlierCopy).path(offer.sameAs));
        listed("copy_skipped", "Same bytes as an earlier copy");
        break;
    }
    ++run.totals.copiesSkipped;
}

}  // namespace

Verdict judgeFind(RunState& run, std::size_t slot) {
    ScanContext& scan = run.scanning();
    FieldReader reader(scan.window(), scan.position, scan.fileSize);
    const SignatureSlot& judged = run.signatures[slot];
    return judged.recognizer(reader, run.formatMemories.of(judged.format), run.formatChoices[judged.format]);
}

void actOnVerdict(RunState& run, const Verdict& verdict) {
    ScanContext& scan = run.scanning();
    switch (verdict.kind()) {
    case Verdict::Kind::Stream:
        if (run.unpack) {
            const auto& memory = run.formatMemories.of<unpack::StreamMemory>(kStreamFormat);
            if (const unpack::StreamHeader* header =
                    memory.judgedAt(scan.window().generation(), scan.position))
                scanStream(run, *header);
        }
        if (run.endRunWithFailure) {
            scan.position = scan.fileSize;
            return;
        }
        break;
    case Verdict::Kind::EndsScan:
        run.fileReadFailed = true;
        scan.position = scan.fileSize;
        return;
    case Verdict::Kind::Rejected:
        break;
    case Verdict::Kind::Found: {
        const Find& find = verdict.find();
        writeReport(run, find);
        const OfferOutcome offer = offerFind(run, find);
        ++run.totals.finds;
        ++run.totals.findsByFormat[std::string(find.shortName)];
        if (offer.written) {
            ++run.totals.copiesWritten;
            run.totals.bytesWritten += find.size;
        }
        if (run.listing != nullptr) {
            run.listing->line(findObject(
                run.scannedPath, find,
                FindNotes{.copyPath = offer.written ? std::optional(offer.copyPath) : std::nullopt,
                          .sameAs = offer.skip == CopySkip::SameAsEarlier ? std::optional(offer.sameAs)
                                                                          : std::nullopt,
                          .otherNames = run.otherNames,
                          .inside = run.unpack ? std::span<const unpack::StreamLink>(run.unpack->chain)
                                               : std::span<const unpack::StreamLink>{}}));
        }
        noteCopyNotWritten(run, find, offer);
        switch (offer.failure) {
        case CopyFailure::CreateFailed:
            run.endRunWithFailure = true;
            scan.position = scan.fileSize;
            return;
        case CopyFailure::ReadFailed:
            run.fileReadFailed = true;
            scan.failureReported = true;
            scan.position = scan.fileSize;
            return;
        case CopyFailure::WriteFailed:
            scan.failureReported = true;
            scan.position = scan.fileSize;
            return;
        case CopyFailure::None:
            break;
        }
        // After S the advance counts from one byte behind the pattern's first.
        if (offer.answeredStop) scan.position += 1;
        break;
    }
    }
    scan.position = std::min(scan.position + verdict.advance(), scan.fileSize);
}

void scanFile(RunState& run, const std::string& path) {
    ScanContext& scan = run.scan;
    Console& console = run.console;
    if (path == "REALITY.FC") {
        console.notice(texts::kRealityHint);
        return;
    }
    console.flush();  // opening may wait for the disk
    if (!scan.source.open(path)) {
        console.messageWithPath(texts::kCannotOpen, path);
        ++run.totals.filesUnreadable;
        const int error = scan.source.lastError();
        reportError(run, texts::kCannotOpenReason, path, error != 0 ? error : EINVAL);
        return;
    }
    ++run.totals.filesOpened;
    run.scannedPath = path;
    console.path(path);
    console.text("  ");
    scanOpenFile(run);
}

namespace {

// The workers that search ahead of the scan of one file: started at the first pass
// that knows the file to be large enough, stopped before the file is closed. Where the
// file turns out dense with patterns, so that the scan searches every block itself,
// they are stopped too (while they run, every system call of the scan costs a little
// more), and started again once the scan has searched a stretch on its own, twice at
// most in a file (each new set of threads leaves some memory of its own behind).
class SearchAhead {
public:
    SearchAhead(RunState& run, ScanContext& scan, ChunkSearcher& searcher)
        : run_(run), scan_(scan), searcher_(searcher) {}
    ~SearchAhead() { stop(); }
    SearchAhead(const SearchAhead&) = delete;
    SearchAhead& operator=(const SearchAhead&) = delete;

    void followTheScan() {
        if (ahead_ && searcher_.aheadRefusalsInARow() >= kRefusalsToStop) {
            stop();
            resumeAt_ = ++stops_ > kMostRestarts ? std::numeric_limits<std::int64_t>::max()
                                                 : scan_.position + kStretchAlone;
        }
        if (ahead_ || run_.sweepAheadWorkers == 0 || scan_.fileSize < run_.sweepAheadFromSize ||
            scan_.position < resumeAt_)
            return;
        ahead_ = std::make_unique<SweepAhead>(scan_.source, searcher_.patterns(), searcher_.filter(),
                                              run_.console, workers());
        searcher_.attach(ahead_.get());
    }
    void stop() {
        searcher_.attach(nullptr);
        ahead_.reset();
    }

private:
    // A sweep that lets more than about a hundred random positions a MiB through
    // costs its workers enough that more of them pay.
    unsigned workers() const {
        constexpr double kManyHitsPerMiB = 100;
        const bool busy = searcher_.filter().sweepHitsPerMiB() > kManyHitsPerMiB;
        return busy ? std::max(run_.busySweepAheadWorkers, run_.sweepAheadWorkers) : run_.sweepAheadWorkers;
    }

    RunState& run_;
    ScanContext& scan_;
    ChunkSearcher& searcher_;
    std::unique_ptr<SweepAhead> ahead_;
    static constexpr int kRefusalsToStop = 4;
    static constexpr std::int64_t kStretchAlone = std::int64_t{8} << 20;
    static constexpr int kMostRestarts = 2;
    std::int64_t resumeAt_ = 0;
    int stops_ = 0;
};

// The passes over the open file of scan, from its first byte to its end (or the end
// of the run): the scanned file, or the decoded bytes of a stream (nested), whose end
// leaves the file's line as it is.
void scanPasses(RunState& run, ScanContext& scan, ChunkSearcher& searcher, Spinner& spinner, bool nested) {
    Console& console = run.console;
    scan.position = 0;
    SearchAhead ahead(run, scan, searcher);
    for (;;) {
        if (!scan.beginPass()) {
            const int sizeError = errno;
            console.message(texts::kCriticalError);
            scan.failureReported = true;
            run.fileReadFailed = true;
            // The size could not be read, or the file has become shorter than where the
            // scan stands.
            const auto size = scan.source.size();
            reportError(run, texts::kCriticalErrorReason, run.scannedPath,
                        size ? 0 : (sizeError != 0 ? sizeError : EIO));
            break;
        }
        ahead.followTheScan();
        if (run.observer.passStarted) {
            run.observer.passStarted(scan.position);
            outside::noteContact();  // an observer may change the file
        }
        const PassOutcome pass = runPass(scan, searcher, spinner, console);
        if (pass.end == PassEnd::ReadFailed) {  // the message has ended the line
            run.fileReadFailed = true;
            reportError(run, texts::kReadErrorReason, run.scannedPath, scan.source.lastError());
            break;
        }
        if (pass.end == PassEnd::FileExhausted) {
            if (!nested) console.text("\b \n");
            break;
        }
        console.text("\b ");  // erases the spinner before the report
        const Verdict verdict = judgeFind(run, pass.slot);
        if (run.observer.verdictGiven) {
            run.observer.verdictGiven(pass.slot, scan.position, verdict);
            outside::noteContact();  // an observer may change the file
        }
        actOnVerdict(run, verdict);
        if (run.endRunWithFailure) break;
    }
    ahead.stop();  // its workers read the file
}

// What a stream's end says on standard error, behind the stream's chain.
std::string_view capText(unpack::StreamEnd end) {
    switch (end) {
    case unpack::StreamEnd::StreamCap:
        return texts::kCapOfStream;
    case unpack::StreamEnd::FileCap:
        return texts::kCapOfFile;
    case unpack::StreamEnd::RatioCap:
        return texts::kCapOfRatio;
    case unpack::StreamEnd::MemoryCap:
        return texts::kCapOfMemory;
    default:
        return {};
    }
}

// On standard error ("tunedrg: " and the line): the stream's chain, each stream as in
// the report and joined by " / ", then why.
void sayOfStream(RunState& run, const unpack::StreamLink& link, std::string_view why) {
    std::vector<unpack::StreamLink> chain = run.unpack->chain;
    chain.push_back(link);
    DiagnosticLine line;
    line.text(texts::kInArchive);
    for (std::size_t k = 0; k < chain.size(); ++k) {
        const unpack::StreamLink& at = chain[k];
        const std::string_view format = unpack::containerName(at.container);
        const std::string method =
            at.method.empty() ? std::string(format) : std::string(format) + ", " + at.method;
        if (k > 0) line.text(" / ");
        if (at.member.empty()) {
            line.text(method);
        } else {
            line.name(at.member).text(" (" + method + ")");
        }
        line.text(texts::kArchiveOffset)
            .text(formatDecimal(at.offset) + " (" + formatHex(static_cast<std::uint64_t>(at.offset)) + "h)");
    }
    run.diagnostics.line(line.text(why));
}

// The decoded bytes of one stream: in memory while they fit the level's buffer, then
// in the scratch file, emptied only then (a stream met by chance costs no system call).
class LevelSink final : public unpack::DecodedSink {
public:
    explicit LevelSink(UnpackLevel& level) : level_(level) { level_.held.clear(); }
    bool take(std::span<const std::uint8_t> bytes) override {
        if (!inFile_ && level_.held.size() + bytes.size() <= UnpackLevel::kHeldInMemory) {
            level_.held.insert(level_.held.end(), bytes.begin(), bytes.end());
            return true;
        }
        if (!inFile_) {
            inFile_ = true;
            if (!level_.scratch.reset() || !level_.scratch.append(level_.held.data(), level_.held.size()))
                return false;
            level_.held.clear();
        }
        return level_.scratch.append(bytes.data(), bytes.size());
    }
    // Opens the bytes taken for the level's scan.
    bool open() {
        if (!inFile_) {
            level_.scan.source.openMemory(level_.held);
            return true;
        }
        return level_.scan.source.openDuplicate(level_.scratch.descriptor());
    }

private:
    UnpackLevel& level_;
    bool inFile_ = false;
};

// Decodes the stream of header into the scratch file of its depth and scans that as
// a file of its own; the scan of the bytes that hold it then goes on where it was.
void scanStream(RunState& run, const unpack::StreamHeader& header) {
    UnpackRun& unpacking = *run.unpack;
    ScanContext& outer = run.scanning();
    const std::size_t depth = unpacking.chain.size() + 1;
    UnpackRun::Covered& covered = unpacking.covered[depth - 1];
    if (covered.generation == outer.window().generation() && header.headerAt < covered.until) return;
    // A file whose allowance is spent said so when it ran out: its later streams are
    // left alone, unsaid.
    if (!unpack::isBuilt(header.codec) || unpacking.decodeAllowance <= 0) return;
    const unpack::StreamLink link = unpack::linkOf(header);
    if (depth > static_cast<std::size_t>(unpack::kMostDepth)) {
        // A zlib header is two bytes that chance makes often: at the depth limit it
        // goes unsaid; every other header is said.
        if (header.container != unpack::Container::Zlib) sayOfStream(run, link, texts::kCapOfDepth);
        return;
    }
    if (unpacking.levels.size() < depth)
        unpacking.levels.push_back(std::make_unique<UnpackLevel>(run.console, patternsOf(run.signatures)));
    UnpackLevel& level = *unpacking.levels[depth - 1];
    LevelSink sink(level);
    const unpack::DecodedStream decoded =
        unpack::decodeStream(outer.window(), header, sink, unpacking.decodeAllowance, unpacking.buffers);
    unpacking.decodeAllowance -= decoded.decoded;
    switch (decoded.end) {
    case unpack::StreamEnd::NotAStream:
    case unpack::StreamEnd::NoDecoder:
    case unpack::StreamEnd::InputError:  // the scan of the bytes that hold it meets it too
        return;
    case unpack::StreamEnd::SinkFailed:
        sayOfStream(run, link, texts::kScratchFailed);
        return;
    default:
        break;
    }
    covered = {outer.window().generation(), decoded.compressedEnd};
    if (unpack::isCap(decoded.end)) sayOfStream(run, link, capText(decoded.end));
    // A zlib header is two bytes that chance makes often, and a stream behind one may
    // decode for a while before its check fails (the zlib data of a PNG image, cut into
    // its chunks, decodes to the first chunk's end): its mismatch is said only where
    // the stream gave a find, behind the finds. Every other stream's is said at once,
    // and so is that of a zlib stream whose length prefix its decoded size confirms.
    const bool mismatch = decoded.check == unpack::Check::Mismatch;
    const bool bareZlib = header.container == unpack::Container::Zlib && !decoded.sizeAsPrefixed;
    if (mismatch && !bareZlib) sayOfStream(run, link, texts::kChecksumMismatch);
    if (decoded.decoded == 0 || !sink.open()) return;
    unpacking.chain.push_back(link);
    const bool fileReadFailed = run.fileReadFailed;
    const std::int64_t findsBefore = run.totals.finds;
    run.current = &level.scan;
    scanPasses(run, level.scan, level.searcher, *unpacking.spinner, true);
    run.current = &outer;

    run.fileReadFailed = fileReadFailed;  // a read of the scratch file is not one of the scanned file
    level.scan.source.close();
    if (level.scan.failureReported) outer.failureReported = true;
    level.scan.failureReported = false;
    unpacking.chain.pop_back();
    if (mismatch && bareZlib && run.totals.finds > findsBefore)
        sayOfStream(run, link, texts::kChecksumMismatch);
}

}  // namespace

void scanOpenFile(RunState& run) {
    ScanContext& scan = run.scan;
    run.fileReadFailed = false;
    Spinner spinner;
    if (run.unpack) {
        run.unpack->startFile(scan.source.size().value_or(0));
        run.unpack->spinner = &spinner;
    }
    scanPasses(run, scan, run.searcher(), spinner, false);
    run.totals.bytesScanned += scan.fileSize;
    scan.source.close();
    ++(run.fileReadFailed ? run.totals.filesUnreadable : run.totals.filesScanned);
    if (run.listing != nullptr) run.listing->flush();
    run.console.flush();
}

}  // namespace tunedrg
