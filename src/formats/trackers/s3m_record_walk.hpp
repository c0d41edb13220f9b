// The two walks of the S3M recognizer over its instrument records, made cheap for
// files where every few bytes hold a find whose records overlap those of the finds
// around it (a file of nothing but "SCRM" asks up to 32,767 records of each find).
// Both answer exactly as a walk that reads one record after the other would.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "formats/core/field_reader.hpp"
#include "formats/trackers/s3m_layout.hpp"

namespace tunedrg {

inline constexpr std::size_t kS3mRecordSize = s3m::kRecordSize;

// The bytes a sample of length samples takes with the record's pack byte and flags.
std::int64_t s3mSampleBytes(std::uint8_t pack, std::uint8_t flags, std::uint32_t length);

// The end of an instrument record's sample data from the module start, or 0 for a
// record without the "SCRS" marker.
std::int64_t s3mSampleEnd(std::span<const std::uint8_t, kS3mRecordSize> record);

// How much work the walks of a run have done, for tests that check that it grows
// with the file and not with the file times the record count.
struct S3mWalkCounters {
    std::uint64_t recordsEvaluated = 0;  // records whose end was computed from their bytes
    std::uint64_t wordsEvaluated = 0;    // position table entries looked at one by one
    std::uint64_t bytesSearched = 0;     // bytes searched for a record marker
};

struct S3mWalkTables;

// What the walks have learnt, the S3M format's memory. Every entry is keyed by
// the generation of the bytes it was learnt from.
class S3mWalkMemory {
public:
    S3mWalkMemory();
    ~S3mWalkMemory();
    S3mWalkMemory(const S3mWalkMemory&) = delete;
    S3mWalkMemory& operator=(const S3mWalkMemory&) = delete;

    S3mWalkCounters counters;
    // The tables, allocated at the first S3M find.
    S3mWalkTables& tables();

private:
    std::unique_ptr<S3mWalkTables> tables_;
};

// The first look: the largest sample end among count records that follow one another
// from first, as a walk with one field read per record finds it. nullopt when a
// record is missing: then the reader is spent and says why. 0 for count < 1.
std::optional<std::int64_t> s3mLargestEndOfRecordRun(FieldReader& reader, S3mWalkMemory& memory,
                                                     std::int64_t first, int count);

// The second look: the largest sample end among the records at start + 16 × p for
// the count 16-bit positions p of the table at start + 96 + orders. nullopt when the
// table or a listed record lies beyond the end of the file or cannot be read in full:
// the find is no module (the reader is not spent). Nothing is read beyond the end. The walk may stop at the
// first record whose end lies beyond the file (start + end > fileSize) and answer that end: the find is no
// module either way, whatever the records after it hold.
std::optional<std::int64_t> s3mLargestEndByPositionTable(FieldReader& reader, S3mWalkMemory& memory,
                                                         std::int64_t start, std::uint16_t orders, int count);

}  // namespace tunedrg
