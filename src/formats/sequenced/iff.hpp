// IFF files behind one "FORM" pattern (XMI, AIFF, AIFC, 8SVX) and one "CAT " pattern
// (XMI). The form type lies behind the length, so the FORM recognizer reads it and
// reports only the types that memory.gameMusic.activeForms asks for.
#pragma once

#include <cstdint>
#include <optional>

#include "formats/core/recognizer.hpp"

namespace tunedrg {

// The size of an AIFF or AIFC from the offset of its FORM (start): the declared end
// (start + 8 + FORM length) unless the first sound data chunk's end (its offset + 8 +
// its length, no pad byte) lies inside the file and either lies beyond the declared end
// or the declared end lies beyond the end of the file: then that chunk's end.
std::int64_t aiffSize(std::int64_t start, std::int64_t declaredEnd, std::optional<std::int64_t> soundEnd,
                      std::int64_t fileSize);

Verdict recognizeForm(FieldReader& reader, FormatMemory& memory);    // "FORM"
Verdict recognizeCatXmi(FieldReader& reader, FormatMemory& memory);  // "CAT "

}  // namespace tunedrg
