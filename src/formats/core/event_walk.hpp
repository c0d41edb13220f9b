// The byte-at-a-time reading that the event walks of MIDI-like music share (CMF, HMI):
// bytes that end at the end of the file, variable-length quantities, and the data
// bytes of channel messages.
#pragma once

#include <cstdint>
#include <optional>

#include "formats/core/chain_memory.hpp"
#include "formats/core/field_reader.hpp"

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

// The status of an event whose first byte is first: that byte, which the event then
// begins with (at moves behind it), or for a data byte the running status in force;
// 0 when there is none, which breaks the walk.
inline std::uint8_t eventStatus(std::uint8_t first, std::uint8_t running, std::int64_t& at) {
    if (first < 0x80) return running;
    ++at;
    return first;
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

// What an event walk answers when the bytes break it or the file ends before its end:
// no walk end is negative.
inline constexpr std::int64_t kBrokenWalk = -1;

// The answer of a walk the bytes broke: nothing after an input error (that walk is
// not remembered, the recognizer stops the scan), otherwise kBrokenWalk, remembered.
inline std::optional<std::int64_t> brokenWalk(WalkBytes& bytes, ChainMemory& walks) {
    if (bytes.failed()) {
        walks.abandon();
        return std::nullopt;
    }
    return walks.finish(kBrokenWalk);
}

// The step of an event walk to the event at at, with running in force: either the end
// an earlier walk found from the same link (known), or the event's first byte behind
// its delta time (first, at that offset), or neither where the bytes are not there.
struct EventStep {
    std::optional<std::int64_t> known;
    std::optional<std::uint8_t> first;
    std::int64_t at = 0;
};
inline EventStep stepToEvent(WalkBytes& bytes, ChainMemory& walks, std::int64_t at, std::uint8_t running) {
    const std::int64_t link = eventLink(at, running);
    if (const auto known = walks.knownEnd(link)) return {known, std::nullopt, at};
    walks.pass(link);
    const auto delta = readQuantity(bytes, at);
    if (!delta) return {};
    return {std::nullopt, bytes.at(delta->end), delta->end};
}

}  // namespace tunedrg
