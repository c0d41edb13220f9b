// Field reads of one find.
#include "formats/core/field_reader.hpp"

#include <cstring>

namespace tunedrg {

// Fills the whole destination from the held bytes, else from the source's resident bytes, else by
// a source read; a failure found here leaves its cause in shortfall_.
bool FieldReader::read(std::int64_t offset, std::span<std::uint8_t> destination) {
    if (spent()) return false;
    const auto count = static_cast<std::int64_t>(destination.size());
    if (!contains(offset, count)) {
        shortfall_ = Shortfall::BeyondEnd;
        return false;
    }
    const std::int64_t inHeld = offset - held_.start;
    // Bytes held only in part do not serve: with 50 held from 100, 20 bytes at 140 fail as 20 >
    // 10.
    if (!held_.bytes.empty() && inHeld >= 0 &&
        count <= static_cast<std::int64_t>(held_.bytes.size()) - inHeld) {
        std::memcpy(destination.data(), held_.bytes.data() + inHeld, destination.size());
        return true;
    }
    if (const std::uint8_t* held = source_.resident(offset, destination.size())) {
        std::memcpy(destination.data(), held, destination.size());
        return true;
    }
    if (source_.read(offset, destination.data(), destination.size()) == destination.size()) return true;
    // The range was checked against the file's end above, so a short read counts as an input
    // error.
    shortfall_ = Shortfall::InputError;
    return false;
}

}  // namespace tunedrg
