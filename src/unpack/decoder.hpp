// One small interface over the decoding libraries: a decoder pulls the compressed
// bytes of one stream from its input and fills the caller's buffer with decoded
// bytes, a piece at a time, so that no stream is ever held whole in memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include "platform/byte_source.hpp"
#include "unpack/codec.hpp"

namespace tunedrg::unpack {

// The compressed bytes [start, end) of a source, read in order, with a buffer the
// caller lends for reading ahead (kept from stream to stream: most streams met are
// chance headers that fail at once, and a buffer made and freed for each would cost
// more than the attempt).
class CompressedInput {
public:
    static constexpr std::size_t kReadAhead = std::size_t{64} << 10;

    CompressedInput(ByteSource& source, std::int64_t start, std::int64_t end,
                    std::span<std::uint8_t> readAhead)
        : source_(source), position_(start), end_(end), readAhead_(readAhead) {}
    // The lent buffer, kReadAhead bytes.
    std::span<std::uint8_t> readAhead() const { return readAhead_; }

    // Up to count bytes from the current position: fewer at the end of the range,
    // none after it or after a read that came back short (an input error or a file
    // that ended early).
    std::size_t read(std::uint8_t* destination, std::size_t count);
    std::int64_t position() const { return position_; }
    bool atEnd() const { return failed_ || position_ >= end_; }
    // A read came back short before the end of the range.
    bool failed() const { return failed_; }

private:
    ByteSource& source_;
    std::int64_t position_;
    std::int64_t end_;
    std::span<std::uint8_t> readAhead_;
    bool failed_ = false;
};

enum class DecodeStatus {
    Going,        // more may follow
    Ended,        // the stream ended as its format says it does
    Corrupt,      // the library refused the bytes
    Truncated,    // the input ended before the stream did
    NeedsMemory,  // the stream asks for more memory than its decoder may take
    InputError,   // the input could not be read
};

struct DecodeStep {
    std::size_t produced = 0;
    DecodeStatus status = DecodeStatus::Going;
};

class StreamDecoder {
public:
    virtual ~StreamDecoder() = default;
    // Decoded bytes into out: as many as fit, fewer only with a status other than
    // Going. After a status other than Going, nothing more comes.
    virtual DecodeStep decode(std::span<std::uint8_t> out) = 0;
    // How far into the input the stream has gone: exact once it has Ended.
    virtual std::int64_t inputEnd() const = 0;
    // LHA only: the CRC-16 of the bytes decoded so far, as the archive keeps it.
    virtual std::optional<std::uint16_t> lhaCrc() const { return std::nullopt; }
};

// What a decoder must know beyond its codec.
struct DecoderSetup {
    Codec codec = Codec::Stored;
    // Stored, LHA and an LZMA member without an end marker stop after this many bytes.
    std::optional<std::int64_t> decodedSize;
    bool lzmaEndMarker = true;   // ZipLzma: the member ends with an end marker
    std::string_view lhaMethod;  // Lha: "-lh5-", ...
};

// A decoder reading from input, or nullptr when this build has no library for the
// codec (or the library could not start one).
std::unique_ptr<StreamDecoder> makeDecoder(const DecoderSetup& setup, CompressedInput& input);

// The library-specific decoders, each built only with its library.
std::unique_ptr<StreamDecoder> makeDeflateDecoder(CompressedInput& input);
std::unique_ptr<StreamDecoder> makeBzip2Decoder(CompressedInput& input);
std::unique_ptr<StreamDecoder> makeXzDecoder(CompressedInput& input);
std::unique_ptr<StreamDecoder> makeZipLzmaDecoder(CompressedInput& input, const DecoderSetup& setup);
std::unique_ptr<StreamDecoder> makeZstdDecoder(CompressedInput& input);
std::unique_ptr<StreamDecoder> makeLhaDecoder(CompressedInput& input, const DecoderSetup& setup);

// The loop shared by the decoders whose libraries take input and give output in one
// call (zlib, bzip2, liblzma, zstd): the input is read ahead in blocks of its own.
class BufferedDecoder : public StreamDecoder {
public:
    explicit BufferedDecoder(CompressedInput& input) : input_(input) {}
    DecodeStep decode(std::span<std::uint8_t> out) final;
    std::int64_t inputEnd() const final { return input_.position() - static_cast<std::int64_t>(available_); }

protected:
    struct LibraryStep {
        std::size_t consumed = 0;
        std::size_t produced = 0;
        DecodeStatus status = DecodeStatus::Going;
    };
    // One call of the library: consumes from in, produces into out. inputEnded: no
    // byte follows in.
    virtual LibraryStep step(std::span<const std::uint8_t> in, std::span<std::uint8_t> out,
                             bool inputEnded) = 0;

private:
    // The first read is small: most headers met by chance fail within a few bytes,
    // and a stream that goes on reads in larger blocks.
    static constexpr std::size_t kFirstBlock = std::size_t{4} << 10;
    CompressedInput& input_;
    std::uint8_t* block_ = input_.readAhead().data();
    std::size_t nextRead_ = kFirstBlock;
    std::size_t offset_ = 0;
    std::size_t available_ = 0;
    bool finished_ = false;
};

}  // namespace tunedrg::unpack
