// UltraTracker modules (ULT), which start with their pattern "MAS_UTrack_V00".
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "formats/core/format_descriptor.hpp"
#include "formats/trackers/ult_track_index.hpp"

namespace tunedrg {

inline constexpr int kUltMaxSamples = 255;
inline constexpr int kUltMaxTracks = 32 * 256;  // channels × patterns
// A track is 64 rows; an event is at most 7 bytes and covers at least one row.
inline constexpr std::int64_t kUltMaxTrackBytes = 64 * 7;

// The length of the tracks stored from bytes[0], each of 64 rows, or kUltTracksCut when
// bytes end first, kUltNotATrack when a repeat count is 0 or runs past its track's end:
// the plain walk, event by event, that the recognizer's walk through its index of
// event stretches (formats/ult_track_index.hpp) decides as.
inline constexpr std::int64_t kUltTracksCut = -1;
inline constexpr std::int64_t kUltNotATrack = -2;
std::int64_t ultTracksLength(std::span<const std::uint8_t> bytes, int tracks);

// Where the tracks stored from offset end (the offset behind their last event), walked
// through the index and never beyond limit: as ultTracksLength over the bytes from
// offset to limit (at most tracks × kUltMaxTrackBytes of them) decides, with
// kUltNotATrack for both of its refusals; nothing after an input error.
std::optional<std::int64_t> ultTracksEnd(FieldReader& reader, UltTrackIndex& index, std::int64_t offset,
                                         int tracks, std::int64_t limit);

// Each find costs at most this many bytes read: the header fields, three fields of
// every sample record and every track.
inline constexpr std::int64_t kUltMaxBytesRead =
    1 + 1 + 1 + 9 * kUltMaxSamples + 2 + 32 + kUltMaxTracks * kUltMaxTrackBytes;

// Pattern: "MAS_UTrack_V00" at module offset 0.
Verdict recognizeUlt(FieldReader& reader, UltTrackIndex& trackIndex);

extern const FormatDescriptor kUltFormat;

}  // namespace tunedrg
