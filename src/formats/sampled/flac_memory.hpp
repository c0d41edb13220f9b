// What the FLAC recognizer keeps between finds: the chains of frames and of metadata
// blocks that earlier walks passed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <vector>

namespace tunedrg {

// What earlier frame walks learnt: chains of frames that decode, each with every
// kSampleEvery-th frame's place (offset, first sample number, frame index) and how far
// the chain is known to decode (and whether it breaks there: a frame that does not
// decode, fails a checksum, numbers itself out of turn or is cut by the end of the
// file). A frame's header names its place in the stream, checked by every walk, so
// from a frame a walk goes the same way for every stream of the same channel count
// and sample size; only where it stops depends on the stream's sample count. A later
// walk that reaches a remembered frame jumps to the last remembered frame of that chain
// at or before its sample count (or is rejected at once when the chain breaks before
// it), then decodes at most kSampleEvery frames. Without this, streams nested in a
// metadata block of one stream, each with another sample count, would each decode the
// shared frames up to their count: time would grow with the square of the file.
class FlacFrameMemory {
public:
    static constexpr std::size_t kSampleEvery = 16;
    // Bounds the memory a hostile file can claim (about 2 MiB); past it, frames are
    // merely not remembered.
    static constexpr std::size_t kMaxFrames = std::size_t{1} << 14;

    struct Context {
        std::uint32_t channels = 0;
        std::uint32_t bitsPerSample = 0;
        bool operator==(const Context&) const = default;
    };
    struct Place {
        std::int64_t offset = 0;       // of the frame
        std::uint64_t sample = 0;      // its first sample number
        std::uint64_t frameIndex = 0;  // frames before it
        bool operator==(const Place&) const = default;
    };
    enum class Ahead { Unknown, Broken, Jump };

    // Starts a walk of a stream of this context; what was learnt from other bytes is forgotten.
    void beginWalk(std::uint64_t generation, Context context);
    // For a walk at place that needs samples up to target (more than place.sample):
    // Broken when a known chain through place breaks before target; Jump with place
    // moved further along the chain when one is known; else Unknown.
    Ahead lookAhead(Place& place, std::uint64_t target);
    // The current walk decoded the frame at place.
    void pass(const Place& place);
    // The current walk ended: the frames decode up to end (the frame there is broken
    // when broken).
    void endWalk(const Place& end, bool broken);

    // Frames that walks decoded, for tests of the work a file costs.
    std::uint64_t framesDecoded = 0;

private:
    struct Chain {
        Context context;
        std::map<std::uint64_t, Place> bySample;  // the remembered places
        Place decodesTo;                          // the frames decode up to here
        bool broken = false;                      // and the frame there does not
    };
    struct Link {
        std::size_t chain;
        std::uint64_t sample;
        std::uint64_t frameIndex;
    };
    // Stores the current walk's places not yet stored, as part of chain.
    void store(std::size_t chain);

    std::uint64_t generation_ = 0;
    Context context_;
    std::vector<Chain> chains_;
    std::map<std::int64_t, Link> links_;  // every remembered place, by offset
    std::optional<std::size_t> joined_;   // the chain the current walk is on
    std::vector<Place> pending_;          // its sampled places not yet stored
    std::size_t passedCount_ = 0;
};

// The metadata blocks behind the STREAMINFO that the last metadata walk read and passed
// (each neither invalid, a second STREAMINFO nor the last block), in file order, and
// where the block behind the last of them lies. Where a block goes on to depends only
// on the file's bytes, so a later walk that reaches one of these blocks passes the
// rest of them too, one count each, and goes on where the last walk stopped: it reads
// only the blocks no walk read before it. Without this, streams nested in the padding
// block of the one before, a chain of them to the end of the file, make every find
// read the kMaxMetadataBlocks blocks ahead of it.
class FlacMetadataMemory {
public:
    // Starts a walk over bytes of this generation.
    void beginWalk(std::uint64_t generation);
    // When the last walk passed the block at offset: how many blocks it passed from
    // there on (that one included), and where the block behind them lies. The current
    // walk takes them as its own.
    struct Skip {
        std::int64_t blocks = 0;
        std::int64_t next = 0;
    };
    std::optional<Skip> joinAt(std::int64_t offset);
    // The current walk passed the block at offset; the next one lies at next.
    void pass(std::int64_t offset, std::int64_t next);
    // The current walk ended (whatever its outcome, but an input error): later walks
    // may follow it.
    void endWalk();

    // Block headers that walks read, for tests of the work a file costs.
    std::uint64_t blocksRead = 0;

private:
    std::uint64_t generation_ = 0;
    std::vector<std::int64_t> last_;     // the last walk's passed blocks
    std::int64_t lastNext_ = 0;          // the block behind them
    std::vector<std::int64_t> current_;  // the current walk's
    std::int64_t currentNext_ = 0;
    bool joined_ = false;  // the current walk has taken over the last one's blocks
};

// What the FLAC recognizer keeps between finds.
struct FlacMemory {
    FlacFrameMemory frames;
    FlacMetadataMemory metadata;
};

}  // namespace tunedrg
