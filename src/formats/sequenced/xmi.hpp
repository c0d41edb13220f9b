// XMI: Miles Sound System's extended MIDI, in IFF groups.
//
// From the find:
//    a FORM of type "XDIR" (its chunk INFO counts the songs), then at 8 + L + pad:
//    c   4      "CAT "
//   c+4  4  BE  length Lc                    the file ends at c + 8 + Lc
//   c+8  4      "XMID"                       the CAT holds one FORM "XMID" per song
//    or a lone FORM of type "XMID" (one song), or a CAT of type "XMID" found by its
//    own pattern.
#pragma once

#include "formats/core/iff_chunk.hpp"

namespace tunedrg {

// A FORM of type "XDIR" or "XMID" (the caller has read its type).
Verdict judgeXmiForm(FieldReader& reader, const iff::Group& form);
// "CAT ": an XMI when its type is "XMID".
Verdict recognizeCatXmi(FieldReader& reader);

}  // namespace tunedrg
