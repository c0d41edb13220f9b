// Scream Tracker 2 (STM) and Scream Tracker 3 (S3M) recognizers.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "formats/core/format_descriptor.hpp"
#include "formats/trackers/s3m_record_walk.hpp"

namespace tunedrg {

inline constexpr std::size_t kStmSampleCount = 31;

struct StmSample {
    std::uint16_t length = 0;     // bytes
    std::uint16_t paragraph = 0;  // 16-byte units from the module start; read only when length != 0
};

// The end of the data of the sample with the highest paragraph among those with a
// length; the first of equal paragraphs counts. 0 when no sample has both.
std::int64_t stmSize(std::span<const StmSample, kStmSampleCount> samples);

// Offset from module byte 96 of the first instrument record that the header's counts
// imply: (orders + 2 × instruments + 2 × patterns) mod 65,536 rounded up to a
// paragraph, and 65,536 when that sum is 0.
std::int64_t s3mRecordsOffset(std::uint16_t orders, std::uint16_t instruments, std::uint16_t patterns);

// /STRICT: the header fields that every tracker writes, from the module's first byte.
// STM (48 bytes): file type 2 (a module) at 29, major version 2 at 30, at most 64
// patterns at 33, a global volume of at most 64 (or 58h, which a converter writes)
// at 34. S3M (48 bytes): file type 10h at 29, a tracker version word at 40 whose top
// nibble names a tracker (1 to 7), format version 1 or 2 at 42.
bool stmHeaderPlausible(std::span<const std::uint8_t, 48> header);
bool s3mHeaderPlausible(std::span<const std::uint8_t, 48> header);

Verdict recognizeStm(FieldReader& reader, const FormatChoice& choice);  // slot 1, "!Scream!"
// Slot 2, "SCRM".
Verdict recognizeS3m(FieldReader& reader, S3mWalkMemory& walks, const FormatChoice& choice);

extern const FormatDescriptor kStmFormat;
extern const FormatDescriptor kS3mFormat;

}  // namespace tunedrg
