// The scan of one file: chunked passes, the spinner, and the hand-over to recognizers.
#pragma once

#include <string>

namespace tunedrg {

struct RunState;

// Scans the file at path from start to end, handing every find to its slot's
// recognizer and starting a new pass where the recognizer left position.
void scanFile(RunState& run, const std::string& path);

}  // namespace tunedrg
