// DMX MUS scores, the music lumps of Doom-engine games.
#pragma once

#include "formats/core/format_descriptor.hpp"

namespace tunedrg {

Verdict recognizeDmxMus(FieldReader& reader);  // "MUS" 1Ah

extern const FormatDescriptor kDmxMusFormat;

}  // namespace tunedrg
