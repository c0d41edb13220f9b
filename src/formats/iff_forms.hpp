// The one "FORM" pattern serves the IFF forms of two families: XMI (sequenced music)
// and AIFF, AIFC and 8SVX (sampled sound). The form type lies behind the length, so
// one recognizer reads it and hands the form to its family, for the types the run's
// switches asked for (/XMI, /AIF, /SVX; /ALL asks for all three).
#pragma once

#include <cstdint>

#include "formats/core/chain_memory.hpp"
#include "formats/core/format_descriptor.hpp"

namespace tunedrg {

// The sub-forms of the IFF format, as FormatChoice::forms holds them.
inline constexpr std::uint32_t kXmiForm = 1;   // "XDIR" followed by a CAT of "XMID", or a lone "XMID"
inline constexpr std::uint32_t kAiffForm = 2;  // "AIFF" and "AIFC"
inline constexpr std::uint32_t kSvxForm = 4;   // "8SVX"

// "FORM"; soundChunkWalks serves the AIFF chunk walks.
Verdict recognizeForm(FieldReader& reader, ChainMemory& soundChunkWalks, const FormatChoice& choice);

extern const FormatDescriptor kIffFormat;

}  // namespace tunedrg
