// Small tracker modules that play a short tune, for the demo data file.
#pragma once

#include <string_view>

#include "byte_builder.hpp"

namespace tunedrg::demo {

using test::Bytes;

// A 31-instrument MOD with the given tag at 1080 ("M.K.", "6CHN", "8TZ " ...) and
// channel count: two patterns of a melody and a bass line over a looped square wave.
Bytes makeTuneMod(std::string_view title, std::string_view tag, int channels);
// A Scream Tracker 2 module: one pattern, one sample at the end of the file.
Bytes makeTuneStm(std::string_view title);
// A Scream Tracker 3 module: one packed pattern, one sample at the end of the file;
// the instrument record follows the order list and pointer tables directly.
Bytes makeTuneS3m(std::string_view title);
// A MultiTracker module: two tracks, one pattern, one sample.
Bytes makeTuneMtm(std::string_view title);

}  // namespace tunedrg::demo
