// The scan of one file: passes of the search, a recognizer's verdict on every find,
// and the one place that acts on verdicts.
#pragma once

#include <string>

#include "formats/core/verdict.hpp"

namespace tunedrg {

struct RunState;

// Scans the file at path from start to end, handing every find to its slot's
// recognizer and acting on its verdict.
void scanFile(RunState& run, const std::string& path);

// The scan of the file already open in run.scan.source, from its first byte; closes
// it at the end.
void scanOpenFile(RunState& run);

// The recognizer's verdict on the find at run.scan.position of the given slot.
Verdict judgeFind(RunState& run, std::size_t slot);

// Acts on a verdict for the find at run.scan.position: reports and offers a find,
// then moves position on by the advance (one more after the answer S). The only
// writer of position besides the pass.
void actOnVerdict(RunState& run, const Verdict& verdict);

}  // namespace tunedrg
