// The limits of /UNPACK against hostile archives: how much one stream and one scanned
// file may decode, how far decoded bytes may outgrow their compressed bytes, how much
// memory xz may take and how deep streams inside streams are followed.
#pragma once

#include <cstdint>

namespace tunedrg::unpack {

inline constexpr std::int64_t kMostDecodedPerStream = std::int64_t{4} << 30;
// A scanned file may decode this many times its own size, plus the fixed allowance
// below, over all its streams at every depth.
inline constexpr std::int64_t kFileSizeFactor = 16;
inline constexpr std::int64_t kFileAllowance = std::int64_t{1} << 30;
// Beyond the first MiB of a stream, every decoded byte must come from at least
// 1/1,000 of a compressed byte: music compresses about 1:1, and the worst member seen
// in real game archives decodes 737:1.
inline constexpr std::int64_t kRatioFreeBytes = std::int64_t{1} << 20;
inline constexpr std::int64_t kMostRatio = 1000;
inline constexpr std::uint64_t kXzMemoryLimit = std::uint64_t{256} << 20;
// A stream's decoded bytes are searched for streams up to this depth (1: a stream in
// the scanned file itself).
inline constexpr int kMostDepth = 4;

// The allowance of decoded bytes of one scanned file of this size.
inline constexpr std::int64_t fileDecodeBudget(std::int64_t fileSize, std::int64_t fixed = kFileAllowance) {
    return kFileSizeFactor * fileSize + fixed;
}

// Whether decoded bytes may come from this many compressed bytes.
inline constexpr bool withinRatio(std::int64_t decoded, std::int64_t compressed) {
    return decoded <= kRatioFreeBytes || decoded - kRatioFreeBytes <= kMostRatio * compressed;
}

}  // namespace tunedrg::unpack
