// The bytes of a stretch of the file that a walk reads hundreds of fields of: judged in
// memory (the window's bytes, or a stretch the source holds) where the source can hold
// them, and read field by field beyond that or where it holds nothing, with the same
// outcome either way: a field lies in the held bytes only where it lies inside the file.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>

#include "formats/core/byte_order.hpp"
#include "formats/core/field_reader.hpp"

namespace tunedrg {

class HeldStretch {
public:
    // The stretch [offset, offset + count), cut at the end of the file; count at most
    // ByteSource::kMostHeld. Only one may be alive at a time: a source holds one stretch.
    HeldStretch(FieldReader& reader, std::int64_t offset, std::int64_t count)
        : reader_(reader), offset_(offset) {
        count = std::min(count, reader.fileSize() - offset);
        if (count <= 0) return;
        held_ = reader.inPlace(offset, count);
        if (held_ == nullptr) held_ = reader.hold(offset, count);
        if (held_ != nullptr) count_ = count;
    }
    HeldStretch(const HeldStretch&) = delete;
    HeldStretch& operator=(const HeldStretch&) = delete;

    std::optional<std::uint8_t> u8(std::int64_t at) {
        if (const std::uint8_t* bytes = inHeld(at, 1)) return *bytes;
        return reader_.u8(at);
    }
    std::optional<std::uint16_t> le16(std::int64_t at) {
        if (const std::uint8_t* bytes = inHeld(at, 2)) return tunedrg::le16(bytes);
        return reader_.le16(at);
    }
    std::optional<std::uint32_t> le32(std::int64_t at) {
        if (const std::uint8_t* bytes = inHeld(at, 4)) return tunedrg::le32(bytes);
        return reader_.le32(at);
    }

private:
    const std::uint8_t* inHeld(std::int64_t at, std::int64_t count) const {
        const std::int64_t in = at - offset_;
        if (held_ == nullptr || reader_.spent() || in < 0 || in > count_ - count) return nullptr;
        return held_ + in;
    }

    FieldReader& reader_;
    std::int64_t offset_;
    const std::uint8_t* held_ = nullptr;
    std::int64_t count_ = 0;
};

}  // namespace tunedrg
