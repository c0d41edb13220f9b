// A pattern a format is searched by: literal bytes, up to two of them byte classes,
// and an optional confirmation over the bytes held from an occurrence. The search
// (scan/) looks for these; the formats name theirs in their descriptors.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tunedrg {

inline constexpr std::size_t kMaxPatternLength = 32;

// A set of byte values, for a pattern byte that may be any of several.
class ByteClass {
public:
    constexpr ByteClass() = default;
    // Every byte b with predicate(b).
    template <typename Predicate>
    static constexpr ByteClass where(Predicate predicate) {
        ByteClass set;
        for (int b = 0; b < 256; ++b) {
            if (predicate(static_cast<std::uint8_t>(b))) set.bits_[b / 64] |= std::uint64_t{1} << (b % 64);
        }
        return set;
    }
    constexpr bool contains(std::uint8_t byte) const { return (bits_[byte / 64] >> (byte % 64) & 1) != 0; }
    friend constexpr bool operator==(const ByteClass&, const ByteClass&) = default;

private:
    std::array<std::uint64_t, 4> bits_{};
};

// A pattern: literal bytes, of which up to two may stand for a class of bytes instead
// (the second and third bytes of an MPEG audio frame header are any of the values a
// valid header holds there).
struct SearchPattern {
    static constexpr std::size_t kMostClasses = 2;

    // An optional test of the bytes held from an occurrence (held of them, the pattern's
    // included): false only where they show that the recognizer rejects the find with
    // an advance of one byte, so that the search passes over it as if the pattern did
    // not occur there. A chance MPEG frame sync is one in about 2,000 random bytes; a
    // second header where its frame ends rules almost all of them out.
    using Confirm = bool (*)(const std::uint8_t* bytes, std::size_t held);

    std::string_view bytes;  // empty: the slot is off; a class byte's own value is unused
    std::array<int, kMostClasses> classAt{-1, -1};  // the bytes that are classes, or -1
    std::array<ByteClass, kMostClasses> classes{};
    Confirm confirm = nullptr;

    constexpr SearchPattern() = default;
    constexpr SearchPattern(std::string_view literal) : bytes(literal) {}  // NOLINT: a literal is a pattern
    constexpr SearchPattern(std::string_view literal, int at, const ByteClass& byteClass) : bytes(literal) {
        classAt[0] = at;
        classes[0] = byteClass;
    }
    constexpr SearchPattern(std::string_view literal, int at, const ByteClass& byteClass, int secondAt,
                            const ByteClass& secondClass)
        : SearchPattern(literal, at, byteClass) {
        classAt[1] = secondAt;
        classes[1] = secondClass;
    }

    constexpr SearchPattern confirmedBy(Confirm test) const {
        SearchPattern confirmed = *this;
        confirmed.confirm = test;
        return confirmed;
    }

    // A literal pattern of these bytes.
    constexpr bool operator==(std::string_view literal) const {
        return !hasClasses() && confirm == nullptr && bytes == literal;
    }
    friend constexpr bool operator==(const SearchPattern&, const SearchPattern&) = default;

    constexpr bool empty() const { return bytes.empty(); }
    constexpr std::size_t size() const { return bytes.size(); }
    constexpr bool hasClasses() const { return classAt[0] >= 0 || classAt[1] >= 0; }
    constexpr bool isClassAt(std::size_t k) const {
        return classAt[0] == static_cast<int>(k) || classAt[1] == static_cast<int>(k);
    }
    // Whether the byte may stand at index k of the pattern.
    constexpr bool matchesAt(std::size_t k, std::uint8_t byte) const {
        for (std::size_t c = 0; c < kMostClasses; ++c) {
            if (classAt[c] == static_cast<int>(k)) return classes[c].contains(byte);
        }
        return byte == static_cast<std::uint8_t>(bytes[k]);
    }
};

}  // namespace tunedrg
