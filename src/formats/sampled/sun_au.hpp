// Sun/NeXT audio files (AU).
#pragma once

#include "formats/core/format_descriptor.hpp"

namespace tunedrg {

Verdict recognizeSunAu(FieldReader& reader);  // ".snd"

extern const FormatDescriptor kSunAuFormat;

}  // namespace tunedrg
