// The formats' memory of a run.
#include "formats/format_memory.hpp"

#include "formats/trackers/s3m_record_walk.hpp"

namespace tunedrg {

FormatMemory::FormatMemory() : s3mWalks(std::make_unique<S3mWalkMemory>()) {}
FormatMemory::~FormatMemory() = default;

}  // namespace tunedrg
