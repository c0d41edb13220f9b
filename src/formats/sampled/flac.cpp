// FLAC streams, measured by decoding every frame to its end.
//
// Stream, from its first byte (the find); numbers big-endian:
//   0   4  "fLaC"                          the pattern
//   4      metadata blocks, each:
//     +0  1  bit 7: the last block; bits 0-6: type   0 STREAMINFO (first, once only),
//                                                     127 invalid
//     +1  3  length L of the block's body             the next block is at +4+L
//   STREAMINFO body (34 bytes):
//     +10 8  sample rate (20 bits), channels - 1 (3), bits per sample - 1 (5),
//            total samples (36)                       0 samples: unknown, rejected
//   then frames up to the total sample count, each:
//     header   sync 14 bits 11111111111110, a 0 bit, blocking strategy (so FFF8h or
//              FFF9h); block size code (4), sample rate code (4); channel assignment
//              (4), sample size code (3), a 0 bit; the frame number (fixed blocking)
//              or first sample number (variable) in UTF-8 form; the block size and
//              sample rate where their codes say they follow; CRC-8 of the header
//     one subframe per channel, each: a 0 bit, type (6), wasted-bits flag (1, then
//              the count in unary), then by type: CONSTANT one sample; VERBATIM a
//              sample per block sample; FIXED (order 0-4) and LPC (order 1-32) their
//              warm-up samples (LPC: then coefficient precision, shift and
//              coefficients) and a Rice-coded residual in 2^p partitions
//     footer   zero bits to the byte, CRC-16 of the whole frame
// No length field says where a frame ends, and a chance sync code inside a frame is
// not rare: so each frame is decoded to its last bit, and its CRC-16 must then match.
// The stream ends behind the frame that reaches the total sample count; a frame that
// does not decode, fails a checksum, numbers itself out of turn, runs past the count
// or is cut by the end of the file rejects the find.
#include "formats/sampled/flac.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <optional>

#include "formats/core/byte_order.hpp"
#include "platform/cp866.hpp"

namespace tunedrg {

namespace {

constexpr std::int64_t kMagicSize = 4;
constexpr std::int64_t kBlockHeaderSize = 4;
constexpr std::uint8_t kLastBlockFlag = 0x80;
constexpr std::uint8_t kStreamInfoType = 0;
constexpr std::uint8_t kInvalidType = 127;
constexpr std::uint32_t kStreamInfoSize = 34;
constexpr std::int64_t kStreamParametersOffset = 10;  // in the STREAMINFO body
// Real files hold a handful of metadata blocks; the walk of a chain of tiny hostile
// blocks stops here so that no find costs more than this many block headers.
constexpr int kMaxMetadataBlocks = 1024;
constexpr std::int64_t kFlacAdvance = 1;

// Min and max block size, min and max frame size, the packed stream parameters, MD5.
static_assert(2 + 2 + 3 + 3 + 8 + 16 == kStreamInfoSize);
static_assert(kStreamParametersOffset == 2 + 2 + 3 + 3);

constexpr Cp866Text kFlacHeader{"Найден FLAC"};

template <typename Word, Word kPolynomial>
constexpr std::array<Word, 256> makeCrcTable() {
    constexpr int kTopShift = sizeof(Word) * 8 - 8;
    constexpr Word kTopBit = static_cast<Word>(Word{1} << (sizeof(Word) * 8 - 1));
    std::array<Word, 256> table{};
    for (unsigned byte = 0; byte < 256; ++byte) {
        auto crc = static_cast<Word>(byte << kTopShift);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & kTopBit) ? static_cast<Word>((crc << 1) ^ kPolynomial) : static_cast<Word>(crc << 1);
        table[byte] = crc;
    }
    return table;
}
constexpr auto kCrc8Table = makeCrcTable<std::uint8_t, 0x07>();
constexpr auto kCrc16Table = makeCrcTable<std::uint16_t, 0x8005>();

enum class Outcome { Ok, Broken, InputError };

// Reads the bits of the file from a byte offset on, through a window of the file's
// bytes (held where the source holds them, else read). A read past the end of the
// file breaks the stream.
class BitReader {
public:
    BitReader(FieldReader& reader, std::int64_t start) : reader_(reader), byte_(start) {}

    std::int64_t byteOffset() const { return byte_; }
    bool aligned() const { return bit_ == 0; }

    // n (at most 32) bits as a number, the first bit the highest.
    Outcome bits(int n, std::uint32_t& value) {
        value = 0;
        while (n > 0) {
            std::uint8_t byte = 0;
            if (const Outcome fetched = current(byte); fetched != Outcome::Ok) return fetched;
            const int available = 8 - bit_;
            const int take = std::min(n, available);
            const auto chunk = static_cast<std::uint32_t>((byte >> (available - take)) & ((1u << take) - 1));
            value = (value << take) | chunk;
            n -= take;
            advance(take);
        }
        return Outcome::Ok;
    }
    // Skips n bits (any count).
    Outcome skip(std::uint64_t n) {
        const std::uint64_t total = static_cast<std::uint64_t>(bit_) + n;
        const auto bytes = static_cast<std::int64_t>(total / 8);
        if (!reader_.contains(byte_, bytes + (total % 8 != 0 ? 1 : 0))) return Outcome::Broken;
        byte_ += bytes;
        bit_ = static_cast<int>(total % 8);
        return Outcome::Ok;
    }
    // The count of 0 bits before the next 1 bit, which is taken too. More than 2^32
    // zeros cannot code a residual of 32 bits: the stream is broken.
    Outcome unary(std::uint32_t& zeros) {
        std::uint64_t count = 0;
        for (;;) {
            if (count > 0xFFFFFFFFu) return Outcome::Broken;
            std::uint8_t byte = 0;
            if (const Outcome fetched = current(byte); fetched != Outcome::Ok) return fetched;
            const auto rest = static_cast<std::uint8_t>(byte << bit_);
            if (rest == 0) {
                count += static_cast<std::uint64_t>(8 - bit_);
                advance(8 - bit_);
                continue;
            }
            const int leading = std::countl_zero(rest);
            zeros = static_cast<std::uint32_t>(count + static_cast<std::uint64_t>(leading));
            advance(leading + 1);
            return Outcome::Ok;
        }
    }
    // Moves to the next byte boundary; the bits skipped must be 0.
    Outcome align() {
        if (bit_ == 0) return Outcome::Ok;
        std::uint32_t padding = 0;
        if (const Outcome read = bits(8 - bit_, padding); read != Outcome::Ok) return read;
        return padding == 0 ? Outcome::Ok : Outcome::Broken;
    }

private:
    static constexpr std::size_t kWindow = 1 << 15;

    Outcome current(std::uint8_t& byte) {
        if (byte_ < windowStart_ || byte_ >= windowStart_ + windowSize_) {
            if (!reader_.contains(byte_, 1)) return Outcome::Broken;
            const auto count =
                static_cast<std::size_t>(std::min<std::int64_t>(kWindow, reader_.fileSize() - byte_));
            window_ = reader_.resident(byte_, count);
            if (window_ == nullptr) {
                if (reader_.peek(byte_, buffer_.data(), count) != count) return Outcome::InputError;
                window_ = buffer_.data();
            }
            windowStart_ = byte_;
            windowSize_ = static_cast<std::int64_t>(count);
        }
        byte = window_[byte_ - windowStart_];
        return Outcome::Ok;
    }
    void advance(int n) {
        bit_ += n;
        byte_ += bit_ / 8;
        bit_ %= 8;
    }

    FieldReader& reader_;
    std::int64_t byte_;
    int bit_ = 0;
    const std::uint8_t* window_ = nullptr;
    std::int64_t windowStart_ = 0;
    std::int64_t windowSize_ = 0;
    std::array<std::uint8_t, kWindow> buffer_;
};

struct StreamInfo {
    std::uint32_t channels = 0;
    std::uint32_t bitsPerSample = 0;
    std::uint64_t totalSamples = 0;
};

struct FrameHeader {
    std::uint32_t blockSize = 0;
    std::uint32_t channelAssignment = 0;
    std::uint32_t bitsPerSample = 0;
    bool variableBlocking = false;
    std::uint64_t number = 0;  // frame number, or first sample number
};

#define FLAC_TRY(expression)                                                              \
    do {                                                                                  \
        if (const Outcome outcome = (expression); outcome != Outcome::Ok) return outcome; \
    } while (false)

// The frame header at the reader (byte aligned), its CRC-8 checked.
Outcome readFrameHeader(BitReader& bits, const StreamInfo& info, FrameHeader& header) {
    std::array<std::uint8_t, 16> raw{};
    std::size_t length = 0;
    const auto take = [&](int n, std::uint32_t& value) {
        const Outcome read = bits.bits(n, value);
        if (read == Outcome::Ok) raw[length++] = static_cast<std::uint8_t>(value);
        return read;
    };
    std::uint32_t value = 0;
    FLAC_TRY(take(8, value));
    if (value != 0xFF) return Outcome::Broken;
    FLAC_TRY(take(8, value));
    if ((value & 0xFE) != 0xF8) return Outcome::Broken;
    header.variableBlocking = (value & 1) != 0;
    FLAC_TRY(take(8, value));
    const std::uint32_t blockCode = value >> 4;
    const std::uint32_t rateCode = value & 0x0F;
    if (blockCode == 0 || rateCode == 15) return Outcome::Broken;
    FLAC_TRY(take(8, value));
    header.channelAssignment = value >> 4;
    const std::uint32_t sizeCode = (value >> 1) & 0x07;
    if (header.channelAssignment > 10 || sizeCode == 3 || (value & 1) != 0) return Outcome::Broken;
    constexpr std::uint32_t kSampleSizes[8] = {0, 8, 12, 0, 16, 20, 24, 32};
    header.bitsPerSample = sizeCode == 0 ? info.bitsPerSample : kSampleSizes[sizeCode];

    // The number in UTF-8 form: up to 6 bytes (31 bits) for a frame number, 7 (36
    // bits) for a sample number.
    FLAC_TRY(take(8, value));
    const int ones = std::countl_one(static_cast<std::uint8_t>(value));
    if (ones == 1 || ones > (header.variableBlocking ? 7 : 6)) return Outcome::Broken;
    const int continuation = ones == 0 ? 0 : ones - 1;
    header.number = ones == 0 ? value : (value & (0xFFu >> (ones + 1)));
    for (int i = 0; i < continuation; ++i) {
        FLAC_TRY(take(8, value));
        if ((value & 0xC0) != 0x80) return Outcome::Broken;
        header.number = header.number * 64 + (value & 0x3F);
    }

    if (blockCode == 1) {
        header.blockSize = 192;
    } else if (blockCode <= 5) {
        header.blockSize = 576u << (blockCode - 2);
    } else if (blockCode <= 7) {
        FLAC_TRY(take(8, value));
        header.blockSize = value;
        if (blockCode == 7) {
            FLAC_TRY(take(8, value));
            header.blockSize = header.blockSize * 256 + value;
        }
        header.blockSize += 1;
    } else {
        header.blockSize = 256u << (blockCode - 8);
    }
    if (rateCode >= 12) {
        FLAC_TRY(take(8, value));
        if (rateCode != 12) FLAC_TRY(take(8, value));
    }
    std::uint32_t stated = 0;
    FLAC_TRY(bits.bits(8, stated));
    return flacCrc8(0, {raw.data(), length}) == stated ? Outcome::Ok : Outcome::Broken;
}

Outcome readResidual(BitReader& bits, std::uint32_t blockSize, std::uint32_t order) {
    std::uint32_t method = 0;
    std::uint32_t partitionOrder = 0;
    FLAC_TRY(bits.bits(2, method));
    if (method > 1) return Outcome::Broken;
    FLAC_TRY(bits.bits(4, partitionOrder));
    const int parameterBits = method == 0 ? 4 : 5;
    const std::uint32_t escape = method == 0 ? 15 : 31;
    const std::uint32_t partitions = 1u << partitionOrder;
    const std::uint32_t perPartition = blockSize >> partitionOrder;
    if (perPartition * partitions != blockSize || perPartition < order) return Outcome::Broken;
    for (std::uint32_t partition = 0; partition < partitions; ++partition) {
        const std::uint32_t samples = perPartition - (partition == 0 ? order : 0);
        std::uint32_t parameter = 0;
        FLAC_TRY(bits.bits(parameterBits, parameter));
        if (parameter == escape) {
            std::uint32_t rawBits = 0;
            FLAC_TRY(bits.bits(5, rawBits));
            FLAC_TRY(bits.skip(std::uint64_t{samples} * rawBits));
            continue;
        }
        for (std::uint32_t i = 0; i < samples; ++i) {
            std::uint32_t quotient = 0;
            FLAC_TRY(bits.unary(quotient));
            FLAC_TRY(bits.skip(parameter));
        }
    }
    return Outcome::Ok;
}

Outcome readSubframe(BitReader& bits, std::uint32_t blockSize, std::uint32_t sampleBits) {
    std::uint32_t head = 0;
    FLAC_TRY(bits.bits(8, head));
    if ((head & 0x80) != 0) return Outcome::Broken;
    const std::uint32_t type = (head >> 1) & 0x3F;
    if ((head & 1) != 0) {
        std::uint32_t zeros = 0;
        FLAC_TRY(bits.unary(zeros));
        if (zeros + 1 >= sampleBits) return Outcome::Broken;
        sampleBits -= zeros + 1;
    }
    if (type == 0) return bits.skip(sampleBits);                             // CONSTANT
    if (type == 1) return bits.skip(std::uint64_t{blockSize} * sampleBits);  // VERBATIM
    if (type >= 8 && type <= 12) {                                           // FIXED
        const std::uint32_t order = type - 8;
        if (order > blockSize) return Outcome::Broken;
        FLAC_TRY(bits.skip(std::uint64_t{order} * sampleBits));
        return readResidual(bits, blockSize, order);
    }
    if (type >= 32) {  // LPC
        const std::uint32_t order = type - 31;
        if (order > blockSize) return Outcome::Broken;
        FLAC_TRY(bits.skip(std::uint64_t{order} * sampleBits));
        std::uint32_t precision = 0;
        FLAC_TRY(bits.bits(4, precision));
        if (precision == 15) return Outcome::Broken;
        FLAC_TRY(bits.skip(5 + std::uint64_t{order} * (precision + 1)));
        return readResidual(bits, blockSize, order);
    }
    return Outcome::Broken;  // reserved types
}

// Decodes the frame at offset to its end and checks its CRC-16.
Outcome readFrame(FieldReader& reader, std::int64_t offset, const StreamInfo& info, FrameHeader& header,
                  std::int64_t& end) {
    BitReader bits(reader, offset);
    FLAC_TRY(readFrameHeader(bits, info, header));
    const std::uint32_t channels = header.channelAssignment <= 7 ? header.channelAssignment + 1 : 2;
    if (channels != info.channels || header.bitsPerSample == 0) return Outcome::Broken;
    for (std::uint32_t channel = 0; channel < channels; ++channel) {
        // The side channel carries one bit more: the second of left/side and
        // mid/side, the first of side/right.
        const bool side = (header.channelAssignment == 8 && channel == 1) ||
                          (header.channelAssignment == 9 && channel == 0) ||
                          (header.channelAssignment == 10 && channel == 1);
        FLAC_TRY(readSubframe(bits, header.blockSize, header.bitsPerSample + (side ? 1 : 0)));
    }
    FLAC_TRY(bits.align());
    const std::int64_t checked = bits.byteOffset() - offset;
    std::uint32_t stated = 0;
    FLAC_TRY(bits.bits(16, stated));
    end = bits.byteOffset();

    std::uint16_t crc = 0;
    std::array<std::uint8_t, 4096> chunk;
    for (std::int64_t done = 0; done < checked;) {
        const auto count = static_cast<std::size_t>(std::min<std::int64_t>(checked - done, chunk.size()));
        const std::uint8_t* bytes = reader.resident(offset + done, count);
        if (bytes == nullptr) {
            if (reader.peek(offset + done, chunk.data(), count) != count) return Outcome::InputError;
            bytes = chunk.data();
        }
        crc = flacCrc16(crc, {bytes, count});
        done += static_cast<std::int64_t>(count);
    }
    return crc == stated ? Outcome::Ok : Outcome::Broken;
}

#undef FLAC_TRY

}  // namespace

std::uint8_t flacCrc8(std::uint8_t crc, std::span<const std::uint8_t> bytes) {
    for (const std::uint8_t byte : bytes) crc = kCrc8Table[crc ^ byte];
    return crc;
}

std::uint16_t flacCrc16(std::uint16_t crc, std::span<const std::uint8_t> bytes) {
    for (const std::uint8_t byte : bytes)
        crc = static_cast<std::uint16_t>((crc << 8) ^ kCrc16Table[(crc >> 8) ^ byte]);
    return crc;
}

Verdict recognizeFlac(FieldReader& reader, FlacMemory& memory) {
    const std::int64_t start = reader.find();
    StreamInfo info;
    FlacMetadataMemory& metadata = memory.metadata;
    metadata.beginWalk(reader.generation());
    std::int64_t block = start + kMagicSize;
    for (std::int64_t count = 0;; ++count) {
        if (count > 0) {
            if (const auto skip = metadata.joinAt(block)) {
                // Each block passed counts as the plain walk would count it.
                count += skip->blocks;
                block = skip->next;
            }
        }
        std::array<std::uint8_t, kBlockHeaderSize> head;
        if (count >= kMaxMetadataBlocks) {
            metadata.endWalk();
            return Verdict::rejected(kFlacAdvance);
        }
        ++metadata.blocksRead;
        if (!reader.read(block, head)) {
            if (reader.shortfall() == Shortfall::BeyondEnd) metadata.endWalk();
            return missingField(reader, kFlacAdvance);
        }
        const std::uint8_t type = head[0] & ~kLastBlockFlag;
        const std::uint32_t length = be32(head.data()) & 0x00FFFFFF;
        if (type == kInvalidType || (count == 0) != (type == kStreamInfoType)) {
            metadata.endWalk();
            return Verdict::rejected(kFlacAdvance);
        }
        if (count == 0) {
            if (length != kStreamInfoSize) return Verdict::rejected(kFlacAdvance);
            std::array<std::uint8_t, 8> parameters;
            if (!reader.read(block + kBlockHeaderSize + kStreamParametersOffset, parameters))
                return missingField(reader, kFlacAdvance);
            const std::uint32_t high = be32(parameters.data());
            info.channels = ((high >> 9) & 0x07) + 1;
            info.bitsPerSample = ((high >> 4) & 0x1F) + 1;
            info.totalSamples = std::uint64_t{high & 0x0F} * 0x100000000u + be32(parameters.data() + 4);
            if (info.totalSamples == 0 || (high >> 12) == 0) return Verdict::rejected(kFlacAdvance);
        }
        const std::int64_t next = block + kBlockHeaderSize + length;
        const bool last = (head[0] & kLastBlockFlag) != 0;
        if (count > 0 && !last) metadata.pass(block, next);
        block = next;
        if (last) break;
    }
    metadata.endWalk();

    FlacFrameMemory& frames = memory.frames;
    frames.beginWalk(reader.generation(), {info.channels, info.bitsPerSample});
    FlacFrameMemory::Place place{block, 0, 0};
    while (place.sample < info.totalSamples) {
        const FlacFrameMemory::Ahead ahead = frames.lookAhead(place, info.totalSamples);
        if (ahead == FlacFrameMemory::Ahead::Broken) {
            frames.endWalk(place, true);
            return Verdict::rejected(kFlacAdvance);
        }
        if (ahead == FlacFrameMemory::Ahead::Jump) continue;
        frames.pass(place);
        ++frames.framesDecoded;
        FrameHeader header;
        std::int64_t end = 0;
        const Outcome outcome = readFrame(reader, place.offset, info, header, end);
        if (outcome == Outcome::InputError) return Verdict::endsScan();
        const bool inTurn = header.number == (header.variableBlocking ? place.sample : place.frameIndex);
        if (outcome == Outcome::Broken || !inTurn) {
            frames.endWalk(place, true);
            return Verdict::rejected(kFlacAdvance);
        }
        place = {end, place.sample + header.blockSize, place.frameIndex + 1};
    }
    frames.endWalk(place, false);
    // The last frame runs past the sample count: the count is not where a frame ends.
    if (place.sample != info.totalSamples) return Verdict::rejected(kFlacAdvance);
    const std::int64_t offset = place.offset;
    const std::int64_t size = offset - start;
    if (!rangeFits(start, size, reader.fileSize())) return Verdict::rejected(kFlacAdvance);
    return foundBehindItsEnd(reader.find(), kFlacHeader.view(), "flac", ".flac", start, size);
}

// The format as the signature table lists it.
namespace {

using namespace std::string_view_literals;

constexpr FormatRow kFormatRows[] = {{"fLaC"sv, judgedBy<recognizeFlac>}};
constexpr FormatSwitch kFormatSwitches[] = {{"/FLAC", "/flac"}};

}  // namespace

constinit const FormatDescriptor kFlacFormat =
    describeFormat<FlacMemory>("flac", kFormatRows, kFormatSwitches);

}  // namespace tunedrg
