// The extraction dialogue and the copy of a found range into a numbered file.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tunedrg {

struct RunState;

// Lives for the whole run; the answers A and S act on every later file.
struct ExtractionState {
    std::uint16_t nextNumber = 0;  // wraps to 0 after 65,535
    bool yesToAll = false;         // answer "A": every later find is written unasked
    bool stopAsking = false;       // answer "S": no more questions and no more copies
};

// "mus_" + number in decimal + extension.
std::string outputFileName(std::uint16_t number, std::string_view extension);

// Asks whether to write the range and writes it. True only when a file was created
// and the whole range copied into it. The answer "S" moves position one byte on.
bool offerExtraction(RunState& run, std::int64_t start, std::int64_t size, std::string_view extension);

// Writes the range to fileName with its overwrite guard. True when copied in full.
// When the file cannot be created, the message is written and the run is marked to
// end with exit code 1 as soon as control is back in the scan loop.
bool extractRange(RunState& run, std::int64_t start, std::int64_t size, const std::string& fileName);

}  // namespace tunedrg
