// zstd frames through libzstd.
#include "unpack/decoder.hpp"

#ifdef TUNEDRG_HAVE_ZSTD
#include <zstd.h>
#include <zstd_errors.h>
#endif

namespace tunedrg::unpack {

#ifdef TUNEDRG_HAVE_ZSTD

namespace {

// A frame that asks for a larger window (more memory) than this is refused: 2^28,
// 256 MiB, the same bound as xz's.
constexpr int kMostWindowLog = 28;

class ZstdDecoder final : public BufferedDecoder {
public:
    explicit ZstdDecoder(CompressedInput& input) : BufferedDecoder(input) {}
    // ZSTD_freeDStream accepts null, so a failed create needs no test here.
    ~ZstdDecoder() override { ZSTD_freeDStream(stream_); }
    bool start() {
        stream_ = ZSTD_createDStream();
        // If setting the parameter fails, the stream exists all the same; the destructor frees it
        // when the factory drops the decoder.
        return stream_ != nullptr &&
               !ZSTD_isError(ZSTD_DCtx_setParameter(stream_, ZSTD_d_windowLogMax, kMostWindowLog));
    }

private:
    LibraryStep step(std::span<const std::uint8_t> in, std::span<std::uint8_t> out,
                     bool /*inputEnded*/) override {
        // Both positions start at 0 for every call, so afterwards they are the counts consumed and
        // produced by this one.
        ZSTD_inBuffer input{in.data(), in.size(), 0};
        ZSTD_outBuffer output{out.data(), out.size(), 0};
        // One return value with three meanings: an error code, 0 for a frame decoded and flushed
        // in full, or a hint of how much input to bring next, which is left unused and means
        // Going.
        const std::size_t result = ZSTD_decompressStream(stream_, &output, &input);
        LibraryStep step{.consumed = input.pos, .produced = output.pos};
        if (ZSTD_isError(result)) {
            // A frame with a 2^29 window lands here: it exceeds the limit set in start, which is a
            // matter of memory and not of damaged bytes.
            step.status = ZSTD_getErrorCode(result) == ZSTD_error_frameParameter_windowTooLarge
                              ? DecodeStatus::NeedsMemory
                              : DecodeStatus::Corrupt;
        } else if (result == 0) {
            // Another call with more input would begin the next frame, so Ended has to stop the
            // calls.
            step.status = DecodeStatus::Ended;  // the frame is complete
        }
        return step;
    }

    ZSTD_DStream* stream_ = nullptr;
};

}  // namespace

std::unique_ptr<StreamDecoder> makeZstdDecoder(CompressedInput& input) {
    auto decoder = std::make_unique<ZstdDecoder>(input);
    if (!decoder->start()) return nullptr;
    return decoder;
}

#else

std::unique_ptr<StreamDecoder> makeZstdDecoder(CompressedInput&) { return nullptr; }

#endif

}  // namespace tunedrg::unpack
