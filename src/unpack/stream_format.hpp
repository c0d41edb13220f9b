// The stream headers as rows of the signature table: searched only with /UNPACK. A
// header judged a stream gives the verdict Stream and is kept in the format's memory
// for the scan loop, which decodes it.
#pragma once

#include <cstdint>
#include <optional>

#include "formats/core/format_descriptor.hpp"
#include "unpack/stream_header.hpp"

namespace tunedrg::unpack {

// The last stream header judged, for the loop that acts on its verdict.
class StreamMemory {
public:
    void remember(std::uint64_t generation, std::int64_t patternAt, const StreamHeader& header) {
        generation_ = generation;
        patternAt_ = patternAt;
        header_ = header;
    }
    // The header judged from the pattern at patternAt of the bytes of generation, or
    // none.
    const StreamHeader* judgedAt(std::uint64_t generation, std::int64_t patternAt) const {
        if (!header_ || generation_ != generation || patternAt_ != patternAt) return nullptr;
        return &*header_;
    }

private:
    std::uint64_t generation_ = 0;
    std::int64_t patternAt_ = -1;
    std::optional<StreamHeader> header_;
};

}  // namespace tunedrg::unpack

namespace tunedrg {

// Searched only with /UNPACK: no switch asks for it, /ALL neither.
extern const FormatDescriptor kStreamFormat;

}  // namespace tunedrg
