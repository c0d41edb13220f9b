// xz streams and the LZMA members of zip archives through liblzma.
#include "unpack/decoder.hpp"

#ifdef TUNEDRG_HAVE_LZMA
#include <lzma.h>

#include <array>

#include "unpack/limits.hpp"
#endif

namespace tunedrg::unpack {

#ifdef TUNEDRG_HAVE_LZMA

namespace {

// One class for both formats: startXz or startRaw sets up the stream, once and before the first
// decode, and step then drives either in the same way.
class LzmaDecoder final : public BufferedDecoder {
public:
    explicit LzmaDecoder(CompressedInput& input) : BufferedDecoder(input) {}
    // On a stream that was initialised but not started lzma_end does nothing, so no flag is needed
    // as with the other libraries.
    ~LzmaDecoder() override { lzma_end(&stream_); }
    bool startXz() {
        // One stream: what follows its footer is no part of it.
        return lzma_stream_decoder(&stream_, kXzMemoryLimit, 0) == LZMA_OK;
    }
    // The raw decoder takes no memory limit, unlike the xz one: the caller must check the
    // dictionary size first.
    bool startRaw(const lzma_filter* filters) { return lzma_raw_decoder(&stream_, filters) == LZMA_OK; }

private:
    LibraryStep step(std::span<const std::uint8_t> in, std::span<std::uint8_t> out,
                     bool inputEnded) override {
        stream_.next_in = in.data();
        stream_.avail_in = in.size();
        stream_.next_out = out.data();
        stream_.avail_out = out.size();
        // After a first LZMA_FINISH, liblzma wants it on each later call, with exactly the input
        // left over, and answers LZMA_PROG_ERROR otherwise. So inputEnded must stay true once it
        // has been.
        const lzma_ret result = lzma_code(&stream_, inputEnded ? LZMA_FINISH : LZMA_RUN);
        LibraryStep step{.consumed = in.size() - stream_.avail_in,
                         .produced = out.size() - stream_.avail_out};
        switch (result) {
        case LZMA_OK:
            break;
        case LZMA_STREAM_END:
            step.status = DecodeStatus::Ended;
            break;
        case LZMA_MEMLIMIT_ERROR:
        case LZMA_MEM_ERROR:
            step.status = DecodeStatus::NeedsMemory;
            break;
        // No progress was possible. This is not fatal to liblzma: while input can still come the
        // stream goes on, and after the last byte it means that the stream was cut short.
        case LZMA_BUF_ERROR:
            step.status = inputEnded ? DecodeStatus::Truncated : DecodeStatus::Going;
            break;
        default:
            step.status = DecodeStatus::Corrupt;
            break;
        }
        return step;
    }

    lzma_stream stream_ = LZMA_STREAM_INIT;
};

// The zip LZMA member's own header: version (2 bytes), the size of the properties
// (2 bytes, little-endian: 5), the properties.
constexpr std::size_t kZipLzmaHeader = 4;
constexpr std::size_t kLzmaProperties = 5;

}  // namespace

std::unique_ptr<StreamDecoder> makeXzDecoder(CompressedInput& input) {
    auto decoder = std::make_unique<LzmaDecoder>(input);
    if (!decoder->startXz()) return nullptr;
    return decoder;
}

std::unique_ptr<StreamDecoder> makeZipLzmaDecoder(CompressedInput& input, const DecoderSetup& setup) {
    std::array<std::uint8_t, kZipLzmaHeader + kLzmaProperties> header{};
    // Reading through input moves its position past these 9 bytes, so the decoder starts at the
    // raw LZMA data and inputEnd still counts the header.
    if (input.read(header.data(), header.size()) != header.size()) return nullptr;
    if (header[2] != kLzmaProperties || header[3] != 0) return nullptr;
    // LZMA1EXT is the variant of LZMA1 that reads the ext_ fields set below; the second entry ends
    // the filter chain.
    lzma_filter filters[2] = {{.id = LZMA_FILTER_LZMA1EXT, .options = nullptr},
                              {.id = LZMA_VLI_UNKNOWN, .options = nullptr}};
    // On success this allocates the options, which are then ours to free; on failure it leaves the
    // pointer null, so the early return leaks nothing.
    if (lzma_properties_decode(&filters[0], nullptr, header.data() + kZipLzmaHeader, kLzmaProperties) !=
        LZMA_OK)
        return nullptr;
    auto* options = static_cast<lzma_options_lzma*>(filters[0].options);
    std::uint64_t size = UINT64_MAX;  // unknown: the end marker ends it
    if (setup.decodedSize) size = static_cast<std::uint64_t>(*setup.decodedSize);
    // With a known size, the flag permits an end marker after the last byte; without the flag the
    // size alone ends the data.
    options->ext_flags = setup.lzmaEndMarker ? LZMA_LZMA1EXT_ALLOW_EOPM : 0;
    // liblzma takes the size in two halves: 5 GiB (0x140000000) becomes low 0x40000000 and high 1,
    // and the unknown size sets both to 0xFFFFFFFF.
    options->ext_size_low = static_cast<std::uint32_t>(size);
    options->ext_size_high = static_cast<std::uint32_t>(size >> 32);
    // The dictionary is the memory it takes: held to xz's limit.
    const bool withinMemory = options->dict_size <= kXzMemoryLimit;
    auto decoder = std::make_unique<LzmaDecoder>(input);
    // The order matters: a dictionary over the limit stops here, before liblzma is asked to
    // allocate it.
    const bool started = withinMemory && decoder->startRaw(filters);
    free(filters[0].options);  // allocated by liblzma with malloc
    if (!started) return nullptr;
    return decoder;
}

#else

std::unique_ptr<StreamDecoder> makeXzDecoder(CompressedInput&) { return nullptr; }
std::unique_ptr<StreamDecoder> makeZipLzmaDecoder(CompressedInput&, const DecoderSetup&) { return nullptr; }

#endif

}  // namespace tunedrg::unpack
