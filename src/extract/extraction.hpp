// The extraction dialogue and the copy of a found range into a numbered file.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/byte_source.hpp"
#include "platform/console.hpp"
#include "platform/files.hpp"

namespace tunedrg {

// Lives for the whole run; the answers A and S act on every later file.
struct ExtractionState {
    std::uint16_t nextNumber = 0;  // wraps to 0 after 65,535
    bool yesToAll = false;         // answer "A": every later find is written unasked
    bool stopAsking = false;       // answer "S": no more questions and no more copies
    std::vector<std::uint8_t> copyBuffer;
};

// Told when a copy has been written and closed: its name, the range, whether the
// whole range arrived in it.
using CopyFinished =
    std::function<void(const std::string& fileName, std::int64_t start, std::int64_t size, bool written)>;

// One found range and how its copy is made.
struct CopyRequest {
    ByteSource& source;      // the scanned file's bytes
    FileIdentity scanned;    // never truncated, whatever the output name leads to
    std::int64_t start = 0;
    std::int64_t size = 0;
    std::string_view extension;
    // Written over the copy at patchOffset once it is whole; empty: no patch.
    std::int64_t patchOffset = 0;
    std::string_view patchBytes;
    const CopyFinished* copyFinished = nullptr;  // optional observer
};

enum class CopyFailure {
    None,
    ReadFailed,    // "Ошибка чтения" was written: the scan of the file ends
    WriteFailed,   // "Ошибка записи" was written: the scan of the file ends
    CreateFailed,  // "Не могу открыть файл на запись" was written: the run ends, exit code 1
};

struct OfferOutcome {
    bool answeredStop = false;  // the answer was S: the scan moves one byte further
    bool written = false;       // a file was created and the whole range copied into it
    CopyFailure failure = CopyFailure::None;
};

// "mus_" + number in decimal + extension.
std::string outputFileName(std::uint16_t number, std::string_view extension);

// Asks whether to write the range and writes it.
OfferOutcome offerExtraction(Console& console, ExtractionState& state, const CopyRequest& request);

// Writes the range to fileName with its overwrite guard.
OfferOutcome extractRange(Console& console, ExtractionState& state, const CopyRequest& request,
                          const std::string& fileName);

}  // namespace tunedrg
