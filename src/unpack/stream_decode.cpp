// The decoding of one stream under the limits.
#include "unpack/stream_decode.hpp"

#include <algorithm>
#include <array>
#include <memory>

#include "formats/core/byte_order.hpp"
#include "unpack/checksum.hpp"
#include "unpack/decoder.hpp"
#include "unpack/limits.hpp"

namespace tunedrg::unpack {

namespace {

DecoderSetup setupOf(const StreamHeader& header) {
    return DecoderSetup{.codec = header.codec,
                        .decodedSize = header.decodedSize,
                        .lzmaEndMarker = header.lzmaEndMarker,
                        .lhaMethod = header.lhaMethod};
}

// The checksum the container keeps over the decoded bytes, where it keeps one that
// zlib computes.
std::optional<ChecksumKind> checksumOf(const StreamHeader& header) {
    // The trailer is asked before the container. Formats that match neither line get no checksum
    // here; LHA's CRC comes from its decoder instead.
    if (header.trailer == Trailer::ZlibAdler) return ChecksumKind::Adler32;
    if (header.trailer == Trailer::GzipCrc || header.container == Container::Zip) return ChecksumKind::Crc32;
    return std::nullopt;
}

// The CRC-32 a zip member without sizes in its header keeps in the data descriptor
// behind its data: an optional "PK\7\8", the CRC, the sizes (4 or, ZIP64, 8 bytes each).
std::optional<std::uint32_t> descriptorCrc(ByteSource& source, std::int64_t at) {
    // Eight bytes cover the signature and the CRC. Without a signature the CRC and two 4-byte
    // sizes still make twelve, so a whole descriptor does not fail this read.
    std::array<std::uint8_t, 8> bytes{};
    if (source.read(at, bytes.data(), bytes.size()) != bytes.size()) return std::nullopt;
    const bool signature = le32(bytes.data()) == 0x08074B50;
    return signature ? le32(bytes.data() + 4) : le32(bytes.data());
}

// An empty value means that there is nothing to compare with, and the result's check keeps its
// default.
struct Expected {
    std::optional<std::uint32_t> value;
    std::optional<std::uint32_t> sizeModulo;  // gzip: the decoded size modulo 2^32
    std::int64_t trailerSize = 0;
};

// What the decoded bytes must sum to, and how many trailer bytes follow the stream.
Expected expectedChecksum(ByteSource& source, const StreamHeader& header, std::int64_t streamEnd) {
    std::array<std::uint8_t, 8> bytes{};
    switch (header.trailer) {
    case Trailer::GzipCrc:
        // A trailer cut short gives an empty Expected: no comparison is made and compressedEnd
        // stays at the end of the deflate data.
        if (source.read(streamEnd, bytes.data(), 8) != 8) return {};
        return {le32(bytes.data()), le32(bytes.data() + 4), 8};
    case Trailer::ZlibAdler:
        if (source.read(streamEnd, bytes.data(), 4) != 4) return {};
        // zlib stores its Adler-32 big-endian, whereas gzip's fields are little-endian.
        return {be32(bytes.data()), std::nullopt, 4};
    case Trailer::None:
        break;
    }
    if (header.container == Container::Zip) {
        if (header.crc32) return {header.crc32, std::nullopt, 0};
        // A zip descriptor is read but not counted: the trailer size stays 0.
        return {descriptorCrc(source, streamEnd), std::nullopt, 0};
    }
    return {};
}

}  // namespace

std::span<std::uint8_t> DecodeBuffers::readAhead() {
    // Allocated at the first call and kept for later streams; new without parentheses leaves the
    // bytes unset, which saves clearing 64 KiB.
    if (!readAhead_) readAhead_.reset(new std::uint8_t[CompressedInput::kReadAhead]);
    return {readAhead_.get(), CompressedInput::kReadAhead};
}

// Decodes piece by piece into the sink. Each round cuts or flags the piece by the limits, delivers
// it, and only then looks at the decoder's status. The checksum is compared after a regular end
// and does not change result.end, so a mismatch is still Complete.
DecodedStream decodeStream(ByteSource& source, const StreamHeader& header, DecodedSink& sink,
                           std::int64_t mostDecoded, DecodeBuffers& buffers) {
    DecodedStream result;
    // Declared before the decoder, which holds a reference to it and so must be destroyed first.
    CompressedInput input(source, header.dataAt, header.dataEnd, buffers.readAhead());
    const std::unique_ptr<StreamDecoder> decoder = makeDecoder(setupOf(header), input);
    if (!decoder) {
        result.end = isBuilt(header.codec) ? StreamEnd::NotAStream : StreamEnd::NoDecoder;
        return result;
    }
    const std::optional<ChecksumKind> checksumKind = checksumOf(header);
    // The fallback kind merely fills the constructor; without a checksumKind nothing is added or
    // compared.
    RunningChecksum checksum(checksumKind.value_or(ChecksumKind::Crc32));
    const std::int64_t least = header.container == Container::Zlib ? kLeastZlibBytes : 1;
    const std::int64_t limit = std::min(mostDecoded, kMostDecodedPerStream);
    const std::span<std::uint8_t> piece = buffers.piece();
    for (;;) {
        DecodeStep step = decoder->decode(piece);
        std::int64_t produced = static_cast<std::int64_t>(step.produced);
        const std::int64_t compressed = decoder->inputEnd() - header.dataAt;
        StreamEnd capHit = StreamEnd::Complete;
        // The part that still fits is delivered: with a limit of 1000, 900 decoded and a piece of
        // 300, produced becomes 100. A stream that ends exactly at the limit hits no cap.
        if (result.decoded + produced > limit) {
            produced = limit - result.decoded;
            // FileCap needs the caller's allowance to be the smaller bound; when the two are equal
            // the stream's own cap is named.
            capHit = limit == mostDecoded && mostDecoded < kMostDecodedPerStream ? StreamEnd::FileCap
                                                                                 : StreamEnd::StreamCap;
        } else if (!withinRatio(result.decoded + produced, compressed)) {
            // Unlike above, the piece is delivered whole before the stop. Example: 1 MiB +
            // 5,000,000 bytes from 4,000 compressed ones exceed the 4,000,000 allowed beyond the
            // first MiB.
            capHit = StreamEnd::RatioCap;
        }
        if (produced > 0) {
            const std::span<const std::uint8_t> bytes(piece.data(), static_cast<std::size_t>(produced));
            if (checksumKind) checksum.add(bytes);
            // A refused piece is not added to result.decoded, and compressedEnd keeps its value
            // from the round before.
            if (!sink.take(bytes)) {
                result.end = StreamEnd::SinkFailed;
                return result;
            }
            result.decoded += produced;
        }
        result.compressedEnd = decoder->inputEnd();
        // Checked ahead of the status, so a cap wins even if the decoder ended in the same step.
        if (capHit != StreamEnd::Complete) {
            result.end = capHit;
            return result;
        }
        if (step.status == DecodeStatus::Going) continue;
        if (step.status == DecodeStatus::Ended) break;
        if (step.status == DecodeStatus::NeedsMemory) {
            result.end = StreamEnd::MemoryCap;
        } else if (step.status == DecodeStatus::InputError) {
            result.end = StreamEnd::InputError;
        } else {
            // Corrupt and Truncated arrive here. The bytes given so far decide between a real
            // stream that broke and a chance header; in both cases the sink has already received
            // them.
            result.end = result.decoded >= least ? StreamEnd::Broken : StreamEnd::NotAStream;
        }
        return result;
    }
    // A regular end is not enough: an empty stream has 0 bytes, less than the least of 1, and
    // counts as NotAStream.
    if (result.decoded < least) {
        result.end = StreamEnd::NotAStream;
        return result;
    }
    result.end = StreamEnd::Complete;
    const Expected expected = expectedChecksum(source, header, result.compressedEnd);
    // Added after the lookup, which needs the place where the trailer begins.
    result.compressedEnd += expected.trailerSize;
    if (header.container == Container::Lha) {
        const auto crc = decoder->lhaCrc();
        if (header.crc16 && crc) result.check = *crc == *header.crc16 ? Check::Matches : Check::Mismatch;
    } else if (expected.value && checksumKind && RunningChecksum::available()) {
        // The cast takes the size modulo 2^32, as gzip stores it: a stream of exactly 4 GiB, the
        // most allowed, compares as 0.
        const bool sizeMatches =
            !expected.sizeModulo || *expected.sizeModulo == static_cast<std::uint32_t>(result.decoded);
        result.check = checksum.value() == *expected.value && sizeMatches ? Check::Matches : Check::Mismatch;
    }
    result.sizeAsPrefixed = header.lengthPrefix && *header.lengthPrefix == result.decoded;
    return result;
}

}  // namespace tunedrg::unpack
