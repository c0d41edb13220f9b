// The form of every recognizer: a function of the bytes it reads around one find.
//
// Called with the reader positioned on a find (reader.find() is the offset of the
// pattern's first byte), it reads the fields it needs and returns its verdict. It
// writes nothing, asks nothing and moves nothing: the scan loop acts on the verdict.
// What it may keep between finds lives in the run's FormatMemory.
#pragma once

#include <cstdint>

#include "formats/core/field_reader.hpp"
#include "formats/core/verdict.hpp"

namespace tunedrg {

struct FormatMemory;

using Recognizer = Verdict (*)(FieldReader& reader, FormatMemory& memory);

// The verdict for a field the reader could not give: a field beyond the end of the
// file rejects the find with the step's own advance, as a failed check at that step
// does; an input error ends the scan of the file.
inline Verdict missingField(const FieldReader& reader, std::int64_t advance) {
    if (reader.shortfall() == Shortfall::InputError) return Verdict::endsScan();
    return Verdict::rejected(advance);
}

}  // namespace tunedrg
