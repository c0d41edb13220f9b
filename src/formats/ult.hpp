// UltraTracker modules (ULT), which start with their pattern "MAS_UTrack_V00".
#pragma once

#include <cstdint>
#include <span>

#include "formats/recognizer.hpp"

namespace tunedrg {

inline constexpr int kUltMaxSamples = 255;
inline constexpr int kUltMaxTracks = 32 * 256;  // channels × patterns
// A track is 64 rows; an event is at most 7 bytes and covers at least one row.
inline constexpr std::int64_t kUltMaxTrackBytes = 64 * 7;

// The length of the tracks stored from bytes[0], each of 64 rows, or kUltTracksCut when
// bytes end first, kUltNotATrack when a repeat count is 0 or runs past its track's end.
inline constexpr std::int64_t kUltTracksCut = -1;
inline constexpr std::int64_t kUltNotATrack = -2;
std::int64_t ultTracksLength(std::span<const std::uint8_t> bytes, int tracks);

// The same walk over bytes that arrive a piece at a time: each call gets the bytes so
// far (the earlier ones unchanged) and goes on from the last whole event.
class UltTrackWalk {
public:
    explicit UltTrackWalk(int tracks) : tracks_(tracks) {}
    std::int64_t resume(std::span<const std::uint8_t> bytes);
    // The bytes in front of the next event: a caller may drop them and call forget,
    // after which the bytes it passes begin at that event.
    std::size_t consumed() const { return at_; }
    void forgetConsumed() { at_ = 0; }

private:
    int tracks_;
    int track_ = 0;
    int row_ = 0;
    std::size_t at_ = 0;
};

// Each find costs at most this many bytes read: the header fields, three fields of
// every sample record and every track.
inline constexpr std::int64_t kUltMaxBytesRead =
    1 + 1 + 1 + 9 * kUltMaxSamples + 2 + 32 + kUltMaxTracks * kUltMaxTrackBytes;

// Pattern: "MAS_UTrack_V00" at module offset 0.
Verdict recognizeUlt(FieldReader& reader, FormatMemory& memory);

}  // namespace tunedrg
