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
    std::string outputDirectory;   // where the copies go; empty: the current directory
};

// "mus_" + number in decimal + extension.
std::string outputFileName(std::uint16_t number, std::string_view extension);

// Asks whether to write the range and writes it, with the patch as extractRange
// applies it. True only when the whole range was copied and put under its name. The
// answer "S" moves position one byte on.
bool offerExtraction(RunState& run, std::int64_t start, std::int64_t size, std::string_view extension,
                     std::int64_t patchOffset = 0, std::string_view patchBytes = {});

// Writes the range to fileName in the output directory with its overwrite guard. The
// copy is staged in a temporary file; patchBytes (none when empty) are written over
// the copy's bytes at patchOffset through the same descriptor; only a complete copy
// is renamed onto the name. The patch must lie inside the range. True when the copy
// stands under its name.
//
// A failed read or write removes the temporary file, says why and ends the scan of
// the file; a name that had a file the user agreed to overwrite keeps it. When the
// copy cannot be created or put under its name (the entry may not be replaced, or a
// name that was free has been taken meanwhile), "cannot create" is written and the run
// is marked to end with exit code 1 as soon as control is back in the scan loop.
bool extractRange(RunState& run, std::int64_t start, std::int64_t size, const std::string& fileName,
                  std::int64_t patchOffset, std::string_view patchBytes);

}  // namespace tunedrg
