// What a recognizer reads its fields through: the bytes of the scanned file around one
// find, with the file's size as taken at the start of the pass.
//
// Every field read says plainly whether the field is there: the bool reads return
// true when every byte arrived, the value reads return the value or nothing. A field
// that does not lie wholly inside the file (decided against fileSize(), without a
// read) is missing: shortfall() is then BeyondEnd. A field inside the file whose read
// still comes up short (an input error, a file that shrank under the pass) is
// InputError. After either, the reader is spent: it reads nothing more and every
// later field read fails the same way, so a recognizer can return at the first
// missing field and the caller can tell why.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "formats/core/byte_order.hpp"
#include "platform/byte_source.hpp"

namespace tunedrg {

enum class Shortfall { None, BeyondEnd, InputError };

class FieldReader {
public:
    FieldReader(ByteSource& source, std::int64_t find, std::int64_t fileSize)
        : source_(source), find_(find), fileSize_(fileSize), held_(source.heldAround(find)) {}

    // The offset of the pattern's first byte.
    std::int64_t find() const { return find_; }
    // The file's size at the start of the pass: every range test is made against it.
    std::int64_t fileSize() const { return fileSize_; }
    // True when [offset, offset + count) lies inside the file.
    bool contains(std::int64_t offset, std::int64_t count) const {
        return offset >= 0 && count >= 0 && offset <= fileSize_ && count <= fileSize_ - offset;
    }

    // Fills destination with the bytes at offset. True when they all arrived.
    bool read(std::int64_t offset, std::span<std::uint8_t> destination);
    template <std::size_t N>
    bool read(std::int64_t offset, std::array<std::uint8_t, N>& destination) {
        return read(offset, std::span<std::uint8_t>(destination));
    }

    std::optional<std::uint8_t> u8(std::int64_t offset) {
        return field<1>(offset, [](const std::uint8_t* p) { return p[0]; });
    }
    std::optional<std::uint16_t> le16(std::int64_t offset) { return field<2>(offset, tunedrg::le16); }
    std::optional<std::uint32_t> le24(std::int64_t offset) { return field<3>(offset, tunedrg::le24); }
    std::optional<std::uint32_t> le32(std::int64_t offset) { return field<4>(offset, tunedrg::le32); }
    std::optional<std::uint16_t> be16(std::int64_t offset) { return field<2>(offset, tunedrg::be16); }
    std::optional<std::uint32_t> be32(std::int64_t offset) { return field<4>(offset, tunedrg::be32); }

    // Why the last field read failed; None while every read has succeeded.
    Shortfall shortfall() const { return shortfall_; }
    bool spent() const { return shortfall_ != Shortfall::None; }

    // For walks that read in bulk and decide themselves what a short read means
    // (they neither spend the reader nor are refused by it): as ByteSource.
    std::size_t peek(std::int64_t offset, void* destination, std::size_t count) {
        return source_.read(offset, destination, count);
    }
    const std::uint8_t* resident(std::int64_t offset, std::size_t count) const {
        return source_.resident(offset, count);
    }
    // The bytes [offset, offset + count) in place, where they lie inside the file and
    // the source holds them: a recognizer that reads hundreds of fields of one table
    // judges them there, and reads them field by field where this gives nothing (so
    // that what a field read decides, and when, stays the same).
    const std::uint8_t* inPlace(std::int64_t offset, std::int64_t count) const {
        if (spent() || !contains(offset, count)) return nullptr;
        return source_.resident(offset, static_cast<std::size_t>(count));
    }
    // Asks the source to hold [offset, offset + count), where it lies inside the file:
    // a recognizer that reads hundreds of fields there then reads them from memory.
    void holdAhead(std::int64_t offset, std::int64_t count) {
        if (spent() || !contains(offset, count)) return;
        source_.holdAhead(offset, static_cast<std::size_t>(count));
        held_ = source_.heldAround(find_);
    }
    // The bytes [offset, offset + count) where they lie inside the file and in the
    // stretch held around the find (no call to the source), else nullptr: a walk
    // that judges a record of many fields reads them there, and reads the record
    // otherwise, with the same outcome.
    const std::uint8_t* held(std::int64_t offset, std::int64_t count) const {
        const std::int64_t inHeld = offset - held_.start;
        if (spent() || !contains(offset, count) || held_.bytes.empty() || inHeld < 0 ||
            count > static_cast<std::int64_t>(held_.bytes.size()) - inHeld) {
            return nullptr;
        }
        return held_.bytes.data() + inHeld;
    }
    // The bytes of destination's size at offset: where they are held (as held()), else
    // read into destination (as read()); nullptr when the read fails.
    const std::uint8_t* view(std::int64_t offset, std::span<std::uint8_t> destination) {
        if (const std::uint8_t* bytes = held(offset, static_cast<std::int64_t>(destination.size())))
            return bytes;
        return read(offset, destination) ? destination.data() : nullptr;
    }
    // The bytes [offset, offset + count) in memory (ByteSource::hold), where they lie
    // inside the file; nullptr otherwise, and the walk reads its fields one by one.
    const std::uint8_t* hold(std::int64_t offset, std::int64_t count) {
        if (spent() || !contains(offset, count) || count > static_cast<std::int64_t>(ByteSource::kMostHeld))
            return nullptr;
        return source_.hold(offset, static_cast<std::size_t>(count));
    }
    // Hints that the bytes [offset, offset + count) are read soon: where they are held,
    // their cache lines are fetched meanwhile. A walk that knows the next few dozen
    // places it reads (a table of pointers) overlaps their cache misses this way.
    void prefetch(std::int64_t offset, std::int64_t count) const {
        if (const std::uint8_t* bytes = held(offset, count)) {
            __builtin_prefetch(bytes);
            __builtin_prefetch(bytes + count - 1);
        }
    }
    // Keys whatever a format's memory learns from these bytes.
    std::uint64_t generation() const { return source_.generation(); }

private:
    template <std::size_t N, typename Decode>
    auto field(std::int64_t offset, Decode decode) -> std::optional<decltype(decode(nullptr))> {
        std::array<std::uint8_t, N> bytes;
        if (!read(offset, bytes)) return std::nullopt;
        return decode(bytes.data());
    }

    ByteSource& source_;
    std::int64_t find_;
    std::int64_t fileSize_;
    Shortfall shortfall_ = Shortfall::None;
    ByteSource::Held held_;  // the bytes held around the find, which serve most fields
};

}  // namespace tunedrg
