// The two walks of the S3M recognizer over its instrument records, made cheap for
// files where every few bytes hold a find whose records overlap those of the finds
// around it (a file of nothing but "SCRM" asks up to 32,767 records of each find).
// Both answer exactly as a walk that reads one record after the other would.
#pragma once

#include <cstdint>
#include <optional>

namespace tunedrg {

class ScanContext;

// What the S3M walks of a run have learnt (held by the run's FormatMemory).
class S3mWalkMemory {};

// The first look: the largest sample end among count records that follow one another
// from first, as the recognizer's own walk with seekSource(first) and one readQuiet
// per record finds it. nullopt when a record comes up short; then position is
// fileSize, as the failed readQuiet leaves it. Otherwise the read offset is left
// behind the last record. Nothing is read for count < 1.
std::optional<std::int64_t> s3mLargestEndOfRecordRun(ScanContext& scan, std::int64_t first, int count);

// The second look: the largest sample end among the records at start + 16 × p for
// the count 16-bit positions p of the table at start + 96 + orders. nullopt when the
// table or a record cannot be read in full: the find is no module, and the scan goes
// on (neither position nor the read offset is touched). The walk may stop at the
// first record whose end lies beyond the file (start + end > fileSize) and answer
// that end: the find is no module either way, whatever the records after it hold.
std::optional<std::int64_t> s3mLargestEndByPositionTable(ScanContext& scan, std::int64_t start,
                                                         std::uint16_t orders, int count);

// How much work the walks have done in this process, for tests that check that it
// grows with the file and not with the file times the record count.
struct S3mWalkCounters {
    std::uint64_t recordsEvaluated = 0;  // records whose end was computed from their bytes
    std::uint64_t wordsEvaluated = 0;    // position table entries looked at one by one
    std::uint64_t bytesSearched = 0;     // bytes searched for a record marker
};
S3mWalkCounters s3mWalkCounters();

}  // namespace tunedrg
