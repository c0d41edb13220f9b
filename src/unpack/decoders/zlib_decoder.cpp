// Raw deflate through zlib, and zlib's CRC-32 and Adler-32.
#include "unpack/checksum.hpp"
#include "unpack/decoder.hpp"
#include "unpack/stream_header.hpp"

#ifdef TUNEDRG_HAVE_ZLIB
#include <zlib.h>

#include <limits>
#endif

namespace tunedrg::unpack {

#ifdef TUNEDRG_HAVE_ZLIB

namespace {

// zlib counts in uInt: no step hands it more than that.
uInt clampToUInt(std::size_t count) {
    return static_cast<uInt>(std::min<std::size_t>(count, std::numeric_limits<uInt>::max()));
}

class DeflateDecoder final : public BufferedDecoder {
public:
    explicit DeflateDecoder(CompressedInput& input) : BufferedDecoder(input) {}
    ~DeflateDecoder() override {
        if (started_) inflateEnd(&stream_);
    }
    bool start() {
        // Negative window bits: raw deflate, no header and no check of zlib's own;
        // the containers' headers and checks are judged by the caller.
        started_ = inflateInit2(&stream_, -MAX_WBITS) == Z_OK;
        return started_;
    }

private:
    LibraryStep step(std::span<const std::uint8_t> in, std::span<std::uint8_t> out,
                     bool /*inputEnded*/) override {
        stream_.next_in = const_cast<Bytef*>(in.data());
        stream_.avail_in = clampToUInt(in.size());
        stream_.next_out = out.data();
        stream_.avail_out = clampToUInt(out.size());
        const uInt inBefore = stream_.avail_in;
        const uInt outBefore = stream_.avail_out;
        const int result = inflate(&stream_, Z_NO_FLUSH);
        LibraryStep step{.consumed = inBefore - stream_.avail_in, .produced = outBefore - stream_.avail_out};
        if (result == Z_STREAM_END) {
            step.status = DecodeStatus::Ended;
        } else if (result == Z_DATA_ERROR || result == Z_NEED_DICT || result == Z_STREAM_ERROR) {
            step.status = DecodeStatus::Corrupt;
        } else if (result == Z_MEM_ERROR) {
            step.status = DecodeStatus::NeedsMemory;
        }
        return step;
    }

    z_stream stream_{};
    bool started_ = false;
};

// The trial inflate of each thread, made at its first trial and reset for each one
// after: the search's workers, which confirm zlib headers, allocate once and then
// nothing while they search, and a trial costs no set-up. zlib's state (about 7 KiB)
// and its 32 KiB window come from an arena of the thread's own. The arena lives on the
// heap, not in the thread's storage: that storage is made and zeroed for every thread
// at its start, also in runs that never decode.
class TrialInflate {
public:
    TrialInflate() {
        stream_.zalloc = &TrialInflate::allocate;
        stream_.zfree = &TrialInflate::release;
        stream_.opaque = this;
        ready_ = inflateInit2(&stream_, -MAX_WBITS) == Z_OK;
    }
    TrialInflate(const TrialInflate&) = delete;
    TrialInflate& operator=(const TrialInflate&) = delete;
    // The stream, reset; nullptr when zlib could not start one.
    z_stream* fresh() {
        if (!ready_ || inflateReset(&stream_) != Z_OK) return nullptr;
        return &stream_;
    }

private:
    static voidpf allocate(voidpf opaque, uInt items, uInt size) {
        auto& trial = *static_cast<TrialInflate*>(opaque);
        const std::size_t bytes = (static_cast<std::size_t>(items) * size + 15) & ~std::size_t{15};
        if (bytes > sizeof trial.arena_ - trial.used_) return Z_NULL;
        void* at = trial.arena_ + trial.used_;
        trial.used_ += bytes;
        return at;
    }
    static void release(voidpf, voidpf) {}

    alignas(16) unsigned char arena_[48 << 10];
    std::size_t used_ = 0;
    z_stream stream_{};
    bool ready_ = false;
};

}  // namespace

ZlibStart tryZlibStart(const std::uint8_t* deflateBytes, std::size_t count) {
    // The first block's header settles half of the chance ones without zlib: its type
    // (bits 1 and 2 of the first byte) is never 3, and a stored block (type 0) gives
    // its length and that length's complement in the four bytes behind the first.
    if (count == 0) return ZlibStart::Unknown;
    const int blockType = (deflateBytes[0] >> 1) & 3;
    if (blockType == 3) return ZlibStart::Fails;
    if (blockType == 0 && count >= 5) {
        const unsigned length = deflateBytes[1] | deflateBytes[2] << 8;
        const unsigned complement = deflateBytes[3] | deflateBytes[4] << 8;
        if ((length ^ complement) != 0xFFFF) return ZlibStart::Fails;
    }
    thread_local std::unique_ptr<TrialInflate> trial;
    if (!trial) trial = std::make_unique<TrialInflate>();
    z_stream* const trialStream = trial->fresh();
    if (trialStream == nullptr) return ZlibStart::Unknown;
    z_stream& stream = *trialStream;
    // Block by block (Z_BLOCK stops behind each): the first block must end without an
    // error, and the stream give at least kLeastZlibBytes. What comes out is dropped.
    std::uint8_t out[1024];
    stream.next_in = const_cast<Bytef*>(deflateBytes);
    stream.avail_in = static_cast<uInt>(count);
    bool blockEnded = false;
    ZlibStart start = ZlibStart::Unknown;
    for (;;) {
        stream.next_out = out;
        stream.avail_out = sizeof out;
        const int result = inflate(&stream, Z_BLOCK);
        const bool enough = stream.total_out >= static_cast<uLong>(kLeastZlibBytes);
        // Bit 7 of data_type: inflate stopped at the end of a block.
        if (result == Z_OK && (stream.data_type & 128) != 0) blockEnded = true;
        if (result == Z_STREAM_END) {
            start = enough ? ZlibStart::Gives : ZlibStart::Fails;
            break;
        }
        if (result != Z_OK && result != Z_BUF_ERROR) {
            start = ZlibStart::Fails;
            break;
        }
        if (blockEnded && enough) {
            start = ZlibStart::Gives;
            break;
        }
        if (stream.avail_in == 0 || (result == Z_BUF_ERROR && stream.avail_out != 0)) break;  // ran out
    }
    return start;
}

std::unique_ptr<StreamDecoder> makeDeflateDecoder(CompressedInput& input) {
    auto decoder = std::make_unique<DeflateDecoder>(input);
    if (!decoder->start()) return nullptr;
    return decoder;
}

RunningChecksum::RunningChecksum(ChecksumKind kind)
    : kind_(kind),
      value_(static_cast<std::uint32_t>(kind == ChecksumKind::Crc32 ? crc32(0, nullptr, 0)
                                                                    : adler32(0, nullptr, 0))) {}

void RunningChecksum::add(std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        const uInt count = clampToUInt(bytes.size());
        value_ =
            static_cast<std::uint32_t>(kind_ == ChecksumKind::Crc32 ? crc32(value_, bytes.data(), count)
                                                                    : adler32(value_, bytes.data(), count));
        bytes = bytes.subspan(count);
    }
}

bool RunningChecksum::available() { return true; }

#else

std::unique_ptr<StreamDecoder> makeDeflateDecoder(CompressedInput&) { return nullptr; }
ZlibStart tryZlibStart(const std::uint8_t*, std::size_t) { return ZlibStart::Unknown; }

RunningChecksum::RunningChecksum(ChecksumKind kind) : kind_(kind), value_(0) {}
void RunningChecksum::add(std::span<const std::uint8_t>) {}
bool RunningChecksum::available() { return false; }

#endif

}  // namespace tunedrg::unpack
