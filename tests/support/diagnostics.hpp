// The expected standard error of a run: the closing summary and the lines of
// warnings and reasons, in UTF-8 (the console's encoding in the tests).
#pragma once

#include <cstdint>
#include <string>

namespace tunedrg::test {

// What a run's summary counts.
struct Summary {
    int files = 0;
    std::int64_t bytes = 0;
    int finds = 0;
    std::string byFormat = {};  // "mid 1, wav 3"; empty without finds
    int copies = 0;
    std::string where = {};  // the output directory as typed; empty: the current one
    int skipped = 0;
    int errors = 0;
};

// The summary's two lines, the time as "T".
std::string summaryLines(const Summary& summary);
// The errors with the time of the summary as "T", so that they compare exactly.
std::string withoutTime(const std::string& errors);
// "tunedrg: " + text + line break.
std::string errorLine(const std::string& text);

}  // namespace tunedrg::test
