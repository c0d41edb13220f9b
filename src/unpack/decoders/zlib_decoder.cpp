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
    LibraryStep step(std::span<const std::uint8_t> in, std::span<std::uint8_t> out, bool /*inputEnded*/) override {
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

// Memory for one trial inflate, on the caller's stack: the search's workers, which
// confirm zlib headers, allocate nothing. zlib asks for its state (about 7 KiB) and,
// once it has output, the 32 KiB window.
class TrialArena {
public:
    static voidpf allocate(voidpf opaque, uInt items, uInt size) {
        auto& arena = *static_cast<TrialArena*>(opaque);
        const std::size_t bytes = (static_cast<std::size_t>(items) * size + 15) & ~std::size_t{15};
        if (bytes > sizeof arena.bytes_ - arena.used_) return Z_NULL;
        void* at = arena.bytes_ + arena.used_;
        arena.used_ += bytes;
        return at;
    }
    static void release(voidpf, voidpf) {}

private:
    alignas(16) unsigned char bytes_[48 << 10];
    std::size_t used_ = 0;
};

}  // namespace

ZlibStart tryZlibStart(const std::uint8_t* deflateBytes, std::size_t count) {
    TrialArena arena;
    z_stream stream{};
    stream.zalloc = &TrialArena::allocate;
    stream.zfree = &TrialArena::release;
    stream.opaque = &arena;
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) return ZlibStart::Unknown;
    std::uint8_t out[kLeastZlibBytes];
    stream.next_in = const_cast<Bytef*>(deflateBytes);
    stream.avail_in = static_cast<uInt>(count);
    stream.next_out = out;
    stream.avail_out = sizeof out;
    const int result = inflate(&stream, Z_NO_FLUSH);
    const bool enough = stream.avail_out == 0;
    if (result == Z_STREAM_END) return enough ? ZlibStart::Gives : ZlibStart::Fails;
    if (result != Z_OK && result != Z_BUF_ERROR) return ZlibStart::Fails;
    return enough ? ZlibStart::Gives : ZlibStart::Unknown;
}

std::unique_ptr<StreamDecoder> makeDeflateDecoder(CompressedInput& input) {
    auto decoder = std::make_unique<DeflateDecoder>(input);
    if (!decoder->start()) return nullptr;
    return decoder;
}

RunningChecksum::RunningChecksum(ChecksumKind kind)
    : kind_(kind), value_(static_cast<std::uint32_t>(kind == ChecksumKind::Crc32 ? crc32(0, nullptr, 0)
                                                                                 : adler32(0, nullptr, 0))) {}

void RunningChecksum::add(std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        const uInt count = clampToUInt(bytes.size());
        value_ = static_cast<std::uint32_t>(kind_ == ChecksumKind::Crc32 ? crc32(value_, bytes.data(), count)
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
