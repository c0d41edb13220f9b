// The scan loop as it was first written: every pass reads its chunks afresh from the
// file into the transfer buffer, one read each, and tries the slots one after
// another with searchChunk. It is the reference that the program's scan loop is
// held to.
#pragma once

#include <string>

#include "run/signature_table.hpp"
#include "scan/pass.hpp"

namespace tunedrg {
struct RunState;
}

namespace tunedrg::test {

// One pass from scan.position after beginPass, as runPass does it, with the
// straightforward search.
PassOutcome referencePass(ScanContext& scan, const SignatureTable& table, Spinner& spinner, Console& console);

// scanFile built on referencePass.
void referenceScanFile(RunState& run, const std::string& path);

}  // namespace tunedrg::test
