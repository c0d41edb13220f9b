// Jazz Jackrabbit 2 music (J2B): a 24-byte "MUSE" header in front of one zlib stream
// that holds a Galaxy Sound System module (RIFF "AM  " or "AMFF").
#pragma once

#include <cstdint>
#include <optional>

#include "formats/core/format_descriptor.hpp"

namespace tunedrg {

inline constexpr std::int64_t kJ2bHeaderSize = 24;

// The file's size as its header gives it: the total length, which must be the header
// and the packed block it names, a block that holds at least the zlib header. Nothing
// where the fields disagree.
std::optional<std::int64_t> j2bSize(std::uint32_t totalLength, std::uint32_t packedLength);

// Pattern: "MUSE" DEh ADh at file offset 0.
Verdict recognizeJ2b(FieldReader& reader);

extern const FormatDescriptor kJ2bFormat;

}  // namespace tunedrg
