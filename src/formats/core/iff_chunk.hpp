// IFF chunks: a 4-byte id, a 32-bit big-endian length L, L bytes of data and a pad
// byte when L is odd. A file is one group chunk (FORM or CAT) whose data opens with a
// 4-byte type; its declared size is 8 + L (a pad byte behind the file's last chunk is
// not part of what it declares). The reading every IFF form shares.
//
// A group chunk, from its first byte:
//    0   4      "FORM" or "CAT "
//    4   4  BE  length L                     declared end 8 + L
//    8   4      type                         "AIFF", "AIFC", "8SVX", "XDIR", "XMID"
//   12          chunks, each padded to an even length
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>

#include "formats/core/byte_order.hpp"
#include "formats/core/recognizer.hpp"

namespace tunedrg::iff {

inline constexpr std::int64_t kLengthOffset = 4;
inline constexpr std::int64_t kTypeOffset = 8;
inline constexpr std::int64_t kChunkHeaderSize = 8;
inline constexpr std::int64_t kFirstChunk = 12;
inline constexpr std::int64_t kRejectAdvance = 1;  // another pattern may begin inside this one

static_assert(kTypeOffset + 4 == kFirstChunk);
static_assert(kLengthOffset + 4 == kChunkHeaderSize);

using Id = std::array<std::uint8_t, 4>;

inline bool is(const Id& id, std::string_view text) {
    return std::memcmp(id.data(), text.data(), id.size()) == 0;
}

// The chunk's full extent in the file: header, data and the pad byte of an odd length.
inline std::int64_t paddedChunkSize(std::uint32_t length) {
    return kChunkHeaderSize + static_cast<std::int64_t>(length) + static_cast<std::int64_t>(length & 1);
}

// The group chunk at the find, as its first twelve bytes give it.
struct Group {
    std::int64_t start = 0;
    std::uint32_t length = 0;
    Id type{};
    std::int64_t declaredEnd() const { return start + kChunkHeaderSize + static_cast<std::int64_t>(length); }
};

// Nothing when a field is missing (the reader says why).
inline std::optional<Group> readGroup(FieldReader& reader) {
    Group group{.start = reader.find()};
    const auto length = reader.be32(group.start + kLengthOffset);
    if (!length || !reader.read(group.start + kTypeOffset, group.type)) return std::nullopt;
    group.length = *length;
    return group;
}

// The find of a whole file of size bytes from the group's first byte, or its rejection
// where the range runs past the end of the file.
inline Verdict foundAt(const FieldReader& reader, std::string_view header, std::string_view shortName,
                       std::int64_t size, std::string_view extension) {
    const std::int64_t start = reader.find();
    if (!rangeFits(start, size, reader.fileSize())) return Verdict::rejected(kRejectAdvance);
    return foundBehindItsEnd(reader.find(), header, shortName, extension, start, size);
}

}  // namespace tunedrg::iff
