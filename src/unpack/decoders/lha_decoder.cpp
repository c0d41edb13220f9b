// LHA bodies (-lh1- to -lh7-) through lhasa's decoders.
#include "unpack/decoder.hpp"

#ifdef TUNEDRG_HAVE_LHASA
#include <lhasa.h>

#include <string>
#endif

namespace tunedrg::unpack {

#ifdef TUNEDRG_HAVE_LHASA

namespace {

// lhasa pulls its input through a callback instead of taking it with each call, so this class does
// without BufferedDecoder's loop. The end comes from left_, the decoded bytes still owed: it
// starts at the size from the setup and falls with each read.
class LhaDecoder final : public StreamDecoder {
public:
    LhaDecoder(CompressedInput& input, std::int64_t size) : input_(input), left_(size) {}
    ~LhaDecoder() override {
        if (decoder_ != nullptr) lha_decoder_free(decoder_);
    }
    bool start(std::string_view method, std::int64_t size) {
        // The copy supplies the terminating zero that lhasa's C string needs and a string_view
        // does not promise.
        std::string name(method);
        LHADecoderType* type = lha_decoder_for_name(name.data());
        if (type == nullptr) return false;
        // lhasa keeps this pointer for its callback, so the object must stay at its address for as
        // long as the decoder lives.
        decoder_ = lha_decoder_new(type, &LhaDecoder::readInput, this, static_cast<std::size_t>(size));
        return decoder_ != nullptr;
    }

    DecodeStep decode(std::span<std::uint8_t> out) override {
        std::size_t produced = 0;
        while (produced < out.size() && left_ > 0) {
            const std::size_t got = lha_decoder_read(decoder_, out.data() + produced, out.size() - produced);
            if (got == 0) break;
            produced += got;
            left_ -= static_cast<std::int64_t>(got);
        }
        // Tested before the input is looked at: a body that gave its full size has Ended even if
        // it used up the input on the way. A size of 0 ends at the first call with nothing
        // produced.
        if (left_ <= 0) return {produced, DecodeStatus::Ended};
        if (produced < out.size()) {
            // failed() has to be asked first, since atEnd() is also true after a failed read and
            // would turn an input error into Truncated.
            return {produced, input_.failed()
                                  ? DecodeStatus::InputError
                                  : (input_.atEnd() ? DecodeStatus::Truncated : DecodeStatus::Corrupt)};
        }
        return {produced, DecodeStatus::Going};
    }
    std::int64_t inputEnd() const override { return input_.position(); }
    std::optional<std::uint16_t> lhaCrc() const override { return lha_decoder_get_crc(decoder_); }

private:
    static std::size_t readInput(void* buffer, std::size_t length, void* self) {
        return static_cast<LhaDecoder*>(self)->input_.read(static_cast<std::uint8_t*>(buffer), length);
    }

    CompressedInput& input_;
    std::int64_t left_;
    // Null until start succeeds; decode and lhaCrc use it untested, so the factory hands out
    // started decoders only.
    LHADecoder* decoder_ = nullptr;
};

}  // namespace

std::unique_ptr<StreamDecoder> makeLhaDecoder(CompressedInput& input, const DecoderSetup& setup) {
    // Without a size, left_ would have no starting value and the stream no end.
    if (!setup.decodedSize) return nullptr;
    auto decoder = std::make_unique<LhaDecoder>(input, *setup.decodedSize);
    if (!decoder->start(setup.lhaMethod, *setup.decodedSize)) return nullptr;
    return decoder;
}

#else

std::unique_ptr<StreamDecoder> makeLhaDecoder(CompressedInput&, const DecoderSetup&) { return nullptr; }

#endif

}  // namespace tunedrg::unpack
