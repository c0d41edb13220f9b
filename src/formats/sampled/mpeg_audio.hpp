// MPEG audio (MP3 and its layers I and II) recognizer: an optional ID3v2 tag, a run of
// frames walked by their headers, an optional ID3v1 tag.
#pragma once

#include <cstddef>
#include <cstdint>
#include <set>
#include <vector>

#include "formats/core/format_descriptor.hpp"

namespace tunedrg {

// What a frame header says, when all of its fields hold allowed values.
struct MpegFrameHeader {
    std::uint8_t version = 0;       // the header's two version bits: 0 MPEG 2.5, 2 MPEG 2, 3 MPEG 1
    std::uint8_t layer = 0;         // 1, 2 or 3
    std::uint8_t rateIndex = 0;     // sampling rate index, 0 to 2
    std::uint8_t bitrateIndex = 0;  // 1 to 14
    std::uint8_t channels = 0;      // 1 (mono) or 2 (stereo, joint stereo, dual channel)
    std::int64_t frameSize = 0;     // bytes from this header to the next
};

// The header in the four bytes at header, or a frame size of 0 when they are not one
// (no sync, a reserved version, layer, sampling rate or emphasis, a free-format or
// invalid bitrate).
MpegFrameHeader decodeMpegFrameHeader(const std::uint8_t* header);

// The frames of one run must share version, layer, sampling rate and channel count, and
// in layers I and II also the bitrate (only layer III streams change it from frame to
// frame): a header that differs in one of them ends the run. The channel count, not
// the channel mode, is kept: encoders write their Xing or Info frame as stereo in
// front of joint stereo frames.
constexpr bool sameStream(const MpegFrameHeader& a, const MpegFrameHeader& b) {
    return a.version == b.version && a.layer == b.layer && a.rateIndex == b.rateIndex &&
           a.channels == b.channels && (a.layer == 3 || a.bitrateIndex == b.bitrateIndex);
}

// Frames that earlier walks passed on the way to a run cut by the end of the file.
// Where a run goes from a frame depends only on the file (the frame's own header fixes
// what the frames behind it must share), so a later walk that reaches such a frame is
// cut too and is rejected there. Without this, a file of nothing but chained frames
// that the end cuts makes each of its frames' finds walk to the end: time grows with
// the square of the file. Runs that end otherwise need no memory: a long one is
// found and the scan goes on behind it, a short one costs a few steps.
class FrameRunMemory {
public:
    // Only every kSampleEvery-th frame of a walk is remembered: a later walk that enters
    // the run at a frame passed before follows the same frames from there, so it meets
    // a remembered one within kSampleEvery steps.
    static constexpr std::size_t kSampleEvery = 16;
    // Bounds the memory a hostile file can claim (under 1 MiB); when it is full, the
    // frame furthest ahead gives way to a nearer one.
    static constexpr std::size_t kMaxFrames = std::size_t{1} << 14;

    // Starts a walk for the find at position: what was learnt from other bytes, or at
    // offsets before position (no later walk goes back to them), is forgotten.
    void beginWalk(std::uint64_t generation, std::int64_t position);
    bool knownCut(std::int64_t frame) const { return cut_.count(frame) != 0; }
    // The current walk passes the frame at this offset.
    void pass(std::int64_t frame);
    // The current walk reached a frame cut by the end of the file.
    void cutWalk();
    // The current walk ended otherwise.
    void forgetWalk() { passed_.clear(); }

    // Frame headers that walks decoded, for tests of the work a file costs.
    std::uint64_t headersDecoded = 0;
    std::size_t size() const { return cut_.size(); }

private:
    std::uint64_t generation_ = 0;
    std::set<std::int64_t> cut_;
    std::vector<std::int64_t> passed_;  // the sampled frames of the current walk
    std::size_t passedCount_ = 0;       // every frame of the current walk
};

// The fewest frames a run must hold to be found: see mpeg_audio.cpp for the odds. A
// run behind an ID3v2 tag, or whose first frame holds an encoder's header (Xing,
// Info, VBRI) or name (LAME), needs kMinimumMpegFrames; any other run needs
// kMinimumPlainMpegFrames, since tables in programs and data repeat a valid header at
// a frame's distance far more often than random bytes do.
inline constexpr int kMinimumMpegFrames = 4;
inline constexpr int kMinimumPlainMpegFrames = 32;

// Whether the first frame of a run (frame, its size bytes held) carries an encoder's
// mark: a Xing or Info header behind the side information, a VBRI header at offset 36,
// or the name LAME anywhere in it.
bool mpegFrameHasEncoderMark(const MpegFrameHeader& header, const std::uint8_t* frame, std::size_t size);

// Whether a layer I frame's bit allocations, as far as the size bytes of the frame
// from its header hold them, are ones a decoder takes: each is 4 bits, one per
// channel for the subbands below the bound (32, or in joint stereo 4, 8, 12 or 16 by
// the mode extension) and one for both above it, behind the header and its CRC where
// it has one; the value 15 is forbidden, and players reject the frame. Chance frames
// of repeated data fail it: FF FF xx FF, the layer I header of a table of negative
// 32-bit numbers, is followed by more FFh.
bool layerOneAllocationsValid(const std::uint8_t* frame, std::size_t size);
inline constexpr std::size_t kMostLayerOneAllocationBytes = 6 + 32;

Verdict recognizeMpegFrames(FieldReader& reader, FrameRunMemory& runs);  // FFh then E0h..FFh

// Whether the held bytes from a frame sync could begin a run of frames: false only
// when they hold no valid header there, or, where the first frame ends, a header that
// is none or of another stream; recognizeMpegFrames rejects such a find.
bool mpegSyncMayBeginRun(const std::uint8_t* bytes, std::size_t held);
Verdict recognizeId3Tagged(FieldReader& reader, FrameRunMemory& runs);  // "ID3"

extern const FormatDescriptor kMp3Format;

}  // namespace tunedrg
