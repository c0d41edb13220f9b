// The extraction dialogue and the staged copy of a found range into a numbered file.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "platform/byte_source.hpp"
#include "platform/console.hpp"
#include "platform/files.hpp"

namespace tunedrg {

using ProgressClock = std::function<std::chrono::steady_clock::time_point()>;

// Copies larger than this show how far they have come, on a terminal.
inline constexpr std::int64_t kProgressShownAbove = std::int64_t{64} << 20;

// Lives for the whole run; the answers A and S act on every later file.
struct ExtractionState {
    std::uint16_t nextNumber = 0;  // wraps to 0 after 65,535
    bool yesToAll = false;         // answer "A" (or /Y): every later find is written unasked
    bool stopAsking = false;       // answer "S" (or /N): no more questions and no more copies
    // /OVR: the overwrite question is answered yes, unasked, for a name this run has
    // not written; a copy of this run is never replaced that way.
    bool overwriteUnasked = false;
    // Nobody reads the answers (a listing for scripts): an overwrite question that is
    // not answered by overwriteUnasked is answered no, unasked.
    bool neverAsk = false;
    std::string outputDirectory;  // where the copies go; empty: the current directory
    // /NAME: each copy is named after its source and offset instead of numbered.
    bool namedCopies = false;
    // /UNIQUE: no copy is written whose bytes equal those of a copy of this run.
    bool unique = false;
    // The copies of this run by size and hash of their bytes, for /UNIQUE.
    struct WrittenCopy {
        std::int64_t size;
        std::uint64_t hash;
        std::string path;
    };
    std::vector<WrittenCopy> writtenCopies;
    // The paths this run has put copies under.
    std::unordered_set<std::string> writtenThisRun;
    // A copy larger than progressAbove shows its percentage on a terminal, at most ten
    // times a second by clock (empty: the steady clock); never when not allowed.
    bool progressAllowed = true;
    std::int64_t progressAbove = kProgressShownAbove;
    ProgressClock clock;
    std::vector<std::uint8_t> copyBuffer;
};

// Told after every block copied into the staged copy for this name (not yet under
// its name), with the bytes copied so far.
using CopyProgress = std::function<void(const std::string& fileName, std::int64_t bytesCopied)>;
// Told when the extraction has finished with a file of this name for this range:
// written, the copy stands complete under its name; not written, nothing was left.
using CopyFinished =
    std::function<void(const std::string& fileName, std::int64_t start, std::int64_t size, bool written)>;

// One found range and how its copy is made.
struct CopyRequest {
    ByteSource& source;    // the scanned file's bytes
    FileIdentity scanned;  // never replaced, whatever the output name leads to
    std::int64_t start = 0;
    std::int64_t size = 0;
    std::string_view extension;
    // Written over the copy at patchOffset (inside the range) before it takes its
    // name; empty: no patch.
    std::int64_t patchOffset = 0;
    std::string_view patchBytes;
    // What /NAME names the copy after: the source's path below the directory it was
    // collected from.
    std::string_view sourceName;
    const CopyProgress* copyProgress = nullptr;  // optional observers
    const CopyFinished* copyFinished = nullptr;
};

enum class CopyFailure {
    None,
    ReadFailed,   // "Ошибка чтения" was written: the scan of the file ends
    WriteFailed,  // "Ошибка записи" was written: the scan of the file ends
    CreateFailed,  // "Не могу открыть файл на запись" was written: the run ends, exit code 1
};

// Why a copy that was asked for was not written, though nothing failed.
enum class CopySkip {
    None,
    Declined,       // the overwrite question was answered no
    NameTaken,      // the name exists and nobody was asked (a listing for scripts)
    IsScannedFile,  // the name leads to the file being scanned
    SameAsEarlier,  // /UNIQUE: a copy of this run holds the same bytes (sameAs)
};

struct OfferOutcome {
    bool answeredStop = false;  // the answer was S: the scan moves one byte further
    bool written = false;       // the whole range stands under its name
    // The copy's name in the output directory: when written, when skipped, when failed.
    std::string copyPath;
    CopyFailure failure = CopyFailure::None;
    // The system's error number of a failure other than a read (which the source
    // knows); 0 when none names one.
    int error = 0;
    CopySkip skip = CopySkip::None;
    std::string sameAs;  // the earlier copy with the same bytes
};

// "mus_" + number in decimal + extension.
std::string outputFileName(std::uint16_t number, std::string_view extension);
// /NAME: the source name with each "/" as "_", ".", the offset in hexadecimal (eight
// digits or more), the extension. A name that would pass 255 bytes keeps its end
// whole and cuts the source name, never inside a UTF-8 character.
std::string namedCopyFileName(std::string_view sourceName, std::int64_t start, std::string_view extension);

// Asks whether to write the range and writes it.
OfferOutcome offerExtraction(Console& console, ExtractionState& state, const CopyRequest& request);

// Writes the range to fileName in the output directory with its overwrite guard
// ("Пишем в файл:" names it with the output directory, when one is given). The
// copy is staged in a temporary file, the patch written through the same descriptor,
// and only a complete copy is renamed onto the name. A failed read or write removes
// the temporary file and says why; a name that had a file the user agreed to
// overwrite keeps it. When the copy cannot be created or put under its name (the
// entry there may not be replaced, or a name that was free has been taken
// meanwhile), "cannot create" is written.
OfferOutcome extractRange(Console& console, ExtractionState& state, const CopyRequest& request,
                          const std::string& fileName);

}  // namespace tunedrg
