// The shared input and decoding loop, and the choice of decoder.
#include "unpack/decoder.hpp"

#include <algorithm>

namespace tunedrg::unpack {

// The request is cut to what lies before end_, and position_ moves only by what arrived. At the
// end it returns 0 without setting failed_, so running out of input is not an error here.
std::size_t CompressedInput::read(std::uint8_t* destination, std::size_t count) {
    if (atEnd()) return 0;
    const auto wanted =
        static_cast<std::size_t>(std::min<std::int64_t>(static_cast<std::int64_t>(count), end_ - position_));
    const std::size_t arrived = source_.read(position_, destination, wanted);
    position_ += static_cast<std::int64_t>(arrived);
    // Bytes before end_ that did not arrive count as a read failure, which lets the decoders tell
    // InputError from Truncated.
    if (arrived < wanted) failed_ = true;
    return arrived;
}

// Once the stream has ended or failed, finished_ makes later calls return no bytes and Ended; an
// error status is given just once.
DecodeStep BufferedDecoder::decode(std::span<std::uint8_t> out) {
    if (finished_) return {0, DecodeStatus::Ended};
    std::size_t produced = 0;
    while (produced < out.size()) {
        // Refilling waits until the block is used up, so no unconsumed byte is overwritten.
        if (available_ == 0 && !input_.atEnd()) {
            offset_ = 0;
            available_ = input_.read(block_, nextRead_);
            nextRead_ = std::min(nextRead_ * 4, CompressedInput::kReadAhead);
        }
        // Asked after the refill, so the step that gets the last bytes already knows that no more
        // follow.
        const bool inputEnded = input_.atEnd();
        const LibraryStep step =
            this->step({block_ + offset_, available_}, out.subspan(produced), inputEnded);
        offset_ += step.consumed;
        available_ -= step.consumed;
        produced += step.produced;
        if (step.status != DecodeStatus::Going) {
            finished_ = true;
            return {produced, step.status};
        }
        // A step without progress is final if bytes are left over (Corrupt) or the input has ended
        // (Truncated); a failed read overrides both. Otherwise the loop goes round to refill.
        if (step.consumed == 0 && step.produced == 0) {
            // The library wants bytes that will not come.
            if (available_ != 0 || inputEnded) {
                finished_ = true;
                const bool unread = input_.failed();
                return {produced, unread
                                      ? DecodeStatus::InputError
                                      : (available_ != 0 ? DecodeStatus::Corrupt : DecodeStatus::Truncated)};
            }
        }
    }
    // The buffer is full, even if the stream ends exactly here; a later call reports that end.
    return {produced, DecodeStatus::Going};
}

namespace {

// The bytes as they are, up to the size the header gives.
class StoredDecoder final : public StreamDecoder {
public:
    StoredDecoder(CompressedInput& input, std::int64_t size) : input_(input), left_(size) {}
    // With 10 bytes left and room for 4, three calls give 4, 4 and 2 bytes, the last with Ended.
    DecodeStep decode(std::span<std::uint8_t> out) override {
        const auto wanted =
            static_cast<std::size_t>(std::min<std::int64_t>(left_, static_cast<std::int64_t>(out.size())));
        const std::size_t arrived = input_.read(out.data(), wanted);
        left_ -= static_cast<std::int64_t>(arrived);
        // Tested before the short read, so a size of 0 ends at once.
        if (left_ == 0) return {arrived, DecodeStatus::Ended};
        if (arrived < wanted)
            return {arrived, input_.failed() ? DecodeStatus::InputError : DecodeStatus::Truncated};
        return {arrived, DecodeStatus::Going};
    }
    // Nothing is read ahead, so the input's position is the end of the data handed out.
    std::int64_t inputEnd() const override { return input_.position(); }

private:
    CompressedInput& input_;
    std::int64_t left_;
};

}  // namespace

std::unique_ptr<StreamDecoder> makeDecoder(const DecoderSetup& setup, CompressedInput& input) {
    if (!isBuilt(setup.codec)) return nullptr;
    switch (setup.codec) {
    case Codec::Stored:
        // Stored bytes carry no end mark: without a size there is no decoder, and the caller gets
        // null.
        return setup.decodedSize ? std::make_unique<StoredDecoder>(input, *setup.decodedSize) : nullptr;
    case Codec::Deflate:
        return makeDeflateDecoder(input);
    case Codec::Bzip2:
        return makeBzip2Decoder(input);
    case Codec::ZipLzma:
        return makeZipLzmaDecoder(input, setup);
    case Codec::Xz:
        return makeXzDecoder(input);
    case Codec::Zstd:
        return makeZstdDecoder(input);
    case Codec::Lha:
        return makeLhaDecoder(input, setup);
    }
    return nullptr;
}

std::string decodersMissing() {
    struct Named {
        Codec codec;
        std::string_view streams;
    };
    // Xz stands for ZipLzma too, since both depend on the same library; Stored needs none.
    constexpr Named kNamed[] = {{Codec::Deflate, "zip deflate, gzip, zlib"},
                                {Codec::Bzip2, "bzip2"},
                                {Codec::Xz, "xz, zip LZMA"},
                                {Codec::Zstd, "zstd"},
                                {Codec::Lha, "LHA"}};
    std::string missing;
    for (const Named& named : kNamed) {
        if (isBuilt(named.codec)) continue;
        if (!missing.empty()) missing += ", ";
        missing += named.streams;
    }
    return missing;
}

std::string_view codecName(Codec codec) {
    switch (codec) {
    case Codec::Stored:
        return "stored";
    case Codec::Deflate:
        return "deflate";
    case Codec::Bzip2:
        return "bzip2";
    case Codec::ZipLzma:
        return "lzma";
    case Codec::Xz:
        return "xz";
    case Codec::Zstd:
        return "zstd";
    case Codec::Lha:
        return "lha";
    }
    return "";
}

}  // namespace tunedrg::unpack
