// The byte-at-a-time reading that the event walks of MIDI-like music share (CMF, HMI):
// bytes that end at the end of the file, variable-length quantities, and the data
// bytes of channel messages.
#pragma once

#include <cstdint>
#include <optional>

#include "formats/field_reader.hpp"

namespace tunedrg {

// One byte at a time for a walk: nothing beyond the end of the file (the walk is then
// broken), and an input error noted so that the recognizer can stop the scan.
class WalkBytes {
public:
    explicit WalkBytes(FieldReader& reader) : reader_(reader) {}
    std::optional<std::uint8_t> at(std::int64_t offset) {
        if (!reader_.contains(offset, 1)) return std::nullopt;
        const auto byte = reader_.u8(offset);
        if (!byte) failed_ = true;
        return byte;
    }
    bool failed() const { return failed_; }

private:
    FieldReader& reader_;
    bool failed_ = false;
};

// A variable-length quantity (7 bits a byte, the top bit set on all but the last; at
// most 4 bytes) at offset: its value and the offset behind it.
struct Quantity {
    std::uint32_t value;
    std::int64_t end;
};
inline std::optional<Quantity> readQuantity(WalkBytes& bytes, std::int64_t offset) {
    constexpr int kMaxBytes = 4;
    std::uint32_t value = 0;
    for (int i = 0; i < kMaxBytes; ++i) {
        const auto byte = bytes.at(offset + i);
        if (!byte) return std::nullopt;
        value = (value << 7) | (*byte & 0x7Fu);
        if ((*byte & 0x80) == 0) return Quantity{value, offset + i + 1};
    }
    return std::nullopt;
}

// Data bytes behind a channel message's status byte.
inline int channelDataBytes(std::uint8_t status) {
    const std::uint8_t kind = status & 0xF0;
    return kind == 0xC0 || kind == 0xD0 ? 1 : 2;
}

// A link of an event walk: the event's offset and the running status in force before
// it (0 for none), which together fix the rest of the walk.
inline std::int64_t eventLink(std::int64_t offset, std::uint8_t runningStatus) {
    return offset * 256 + runningStatus;
}

}  // namespace tunedrg
