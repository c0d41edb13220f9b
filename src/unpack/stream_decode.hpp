// One stream decoded from its header to its end or to the first limit it hits, into a
// sink, a piece at a time; what its trailer or container says of the bytes is checked.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "platform/byte_source.hpp"
#include "unpack/stream_header.hpp"

namespace tunedrg::unpack {

class DecodedSink {
public:
    virtual ~DecodedSink() = default;
    // True when the bytes were taken.
    virtual bool take(std::span<const std::uint8_t> bytes) = 0;
};

enum class StreamEnd {
    Complete,    // ended as its format says
    Broken,      // corrupt or cut short after some bytes: those are kept
    NotAStream,  // gave too little before it failed: a chance header, nothing kept
    NoDecoder,   // this build has no library for it
    InputError,  // the scanned bytes could not be read
    SinkFailed,  // the decoded bytes could not be kept
    StreamCap,   // stopped at the limit of one stream
    FileCap,     // stopped at the limit of the scanned file
    RatioCap,    // stopped: far more decoded bytes than compressed ones
    MemoryCap,   // the stream needs more memory than its decoder may take
};

// Whether a limit stopped the stream.
constexpr bool isCap(StreamEnd end) {
    return end == StreamEnd::StreamCap || end == StreamEnd::FileCap || end == StreamEnd::RatioCap ||
           end == StreamEnd::MemoryCap;
}

enum class Check { NotMade, Matches, Mismatch };

struct DecodedStream {
    StreamEnd end = StreamEnd::NotAStream;
    std::int64_t decoded = 0;        // bytes handed to the sink
    std::int64_t compressedEnd = 0;  // the offset behind the stream's last byte read
    Check check = Check::NotMade;    // the CRC or Adler-32, of a complete stream
    // A complete zlib stream that decoded to the size its length prefix gives.
    bool sizeAsPrefixed = false;
};

// The buffers of decoding, kept from stream to stream by the caller.
class DecodeBuffers {
public:
    static constexpr std::size_t kPiece = std::size_t{64} << 10;
    std::span<std::uint8_t> piece() { return {piece_.get(), kPiece}; }
    std::span<std::uint8_t> readAhead();

private:
    std::unique_ptr<std::uint8_t[]> piece_{new std::uint8_t[kPiece]};
    std::unique_ptr<std::uint8_t[]> readAhead_;
};

// Decodes the stream of header from source into sink, taking at most mostDecoded
// bytes (what the scanned file has left of its allowance, already held to one
// stream's limit by the caller or not).
DecodedStream decodeStream(ByteSource& source, const StreamHeader& header, DecodedSink& sink,
                           std::int64_t mostDecoded, DecodeBuffers& buffers);

}  // namespace tunedrg::unpack
