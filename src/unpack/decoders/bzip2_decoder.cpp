// bzip2 streams through libbz2.
#include "unpack/decoder.hpp"

#ifdef TUNEDRG_HAVE_BZIP2
#include <bzlib.h>

#include <algorithm>
#include <limits>
#endif

namespace tunedrg::unpack {

#ifdef TUNEDRG_HAVE_BZIP2

namespace {

// libbz2 counts in unsigned int where a span counts in size_t: a span too large for it is offered
// in part, and step reports what was used of that part.
unsigned int clampToUnsigned(std::size_t count) {
    return static_cast<unsigned int>(std::min<std::size_t>(count, std::numeric_limits<unsigned int>::max()));
}

class Bzip2Decoder final : public BufferedDecoder {
public:
    explicit Bzip2Decoder(CompressedInput& input) : BufferedDecoder(input) {}
    ~Bzip2Decoder() override {
        // A failed init leaves libbz2 nothing to release, so the end call goes with a successful
        // start.
        if (started_) BZ2_bzDecompressEnd(&stream_);
    }
    bool start() {
        // The zeros ask for no log output and for the faster algorithm, which takes more memory
        // than the small one.
        started_ = BZ2_bzDecompressInit(&stream_, 0, 0) == BZ_OK;
        return started_;
    }

private:
    LibraryStep step(std::span<const std::uint8_t> in, std::span<std::uint8_t> out,
                     bool /*inputEnded*/) override {
        stream_.next_in = reinterpret_cast<char*>(const_cast<std::uint8_t*>(in.data()));
        stream_.avail_in = clampToUnsigned(in.size());
        stream_.next_out = reinterpret_cast<char*>(out.data());
        stream_.avail_out = clampToUnsigned(out.size());
        // Taken after the clamp, so that the differences count what this call used: 4096 bytes
        // offered with 96 left over give consumed = 4000.
        const unsigned int inBefore = stream_.avail_in;
        const unsigned int outBefore = stream_.avail_out;
        const int result = BZ2_bzDecompress(&stream_);
        LibraryStep step{.consumed = inBefore - stream_.avail_in, .produced = outBefore - stream_.avail_out};
        if (result == BZ_STREAM_END) {
            step.status = DecodeStatus::Ended;
        } else if (result == BZ_MEM_ERROR) {
            step.status = DecodeStatus::NeedsMemory;
        } else if (result != BZ_OK) {
            // BZ_OK leaves Going, even when the call stopped for want of input: a stream cut short
            // is not told apart here.
            step.status = DecodeStatus::Corrupt;
        }
        return step;
    }

    // Zeroed, because libbz2 reads the allocator pointers at init and takes null ones to mean
    // malloc and free.
    bz_stream stream_{};
    bool started_ = false;
};

}  // namespace

std::unique_ptr<StreamDecoder> makeBzip2Decoder(CompressedInput& input) {
    auto decoder = std::make_unique<Bzip2Decoder>(input);
    if (!decoder->start()) return nullptr;
    return decoder;
}

#else

std::unique_ptr<StreamDecoder> makeBzip2Decoder(CompressedInput&) { return nullptr; }

#endif

}  // namespace tunedrg::unpack
