// FLAC recognizer: the metadata blocks, then every frame decoded to its end, up to the
// sample count of the stream's STREAMINFO block.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <vector>

#include "formats/recognizer.hpp"

namespace tunedrg {

// FLAC's checksums: CRC-8 (polynomial 07h) of a frame header and CRC-16 (polynomial
// 8005h) of a whole frame, both not reflected and starting at 0, continued from crc.
std::uint8_t flacCrc8(std::uint8_t crc, std::span<const std::uint8_t> bytes);
std::uint16_t flacCrc16(std::uint16_t crc, std::span<const std::uint8_t> bytes);

// Frames that earlier walks passed on the way to a break: a frame that does not
// decode, fails a checksum or is cut by the end of the file. A frame's header names
// its place in the stream (its frame or first sample number, checked by every walk),
// so from a frame the walk goes the same way for every stream of the same channel
// count and sample size: the samples it covers before the break are fixed. A later
// walk that reaches such a frame and still needs more samples than that is rejected
// there. Without this, streams nested in a metadata block of a long stream that breaks
// would each decode all of its frames.
class FlacFrameMemory {
public:
    // Only every kSampleEvery-th frame of a walk is remembered (see ChainMemory).
    static constexpr std::size_t kSampleEvery = 16;
    // Bounds the memory a hostile file can claim (about 1 MiB); past it, walks are
    // merely not remembered.
    static constexpr std::size_t kMaxFrames = std::size_t{1} << 14;

    struct Context {
        std::uint32_t channels = 0;
        std::uint32_t bitsPerSample = 0;
        bool operator==(const Context&) const = default;
    };

    // Starts a walk for the find at position: what was learnt from other bytes, or at
    // offsets before position (no later walk goes back to them), is forgotten.
    void beginWalk(std::uint64_t generation, std::int64_t position, Context context);
    // The sample number at which the frames from this one break, when an earlier walk
    // of the same context found out.
    std::optional<std::uint64_t> knownBreak(std::int64_t frame) const;
    // The current walk passes the frame at this offset.
    void pass(std::int64_t frame);
    // The current walk broke at this sample number.
    void breakWalk(std::uint64_t samplesBeforeBreak);
    // The current walk ended otherwise.
    void forgetWalk() { passed_.clear(); }

    // Frames that walks decoded, for tests of the work a file costs.
    std::uint64_t framesDecoded = 0;

private:
    struct Known {
        Context context;
        std::uint64_t breaksAt;
    };
    std::uint64_t generation_ = 0;
    Context context_;
    std::map<std::int64_t, Known> broken_;
    std::vector<std::int64_t> passed_;
    std::size_t passedCount_ = 0;
};

Verdict recognizeFlac(FieldReader& reader, FormatMemory& memory);  // "fLaC"

}  // namespace tunedrg
