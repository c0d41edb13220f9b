// Builds binary fixtures in code: b.at(1080).bytes("M.K."); b.at(42).be16(50);
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tunedrg::test {

using Bytes = std::vector<std::uint8_t>;

class ByteBuilder {
public:
    explicit ByteBuilder(std::size_t size = 0, std::uint8_t fill = 0) : bytes_(size, fill) {}

    // Moves the write cursor; the buffer grows (with zeros) to whatever is written.
    ByteBuilder& at(std::size_t offset) {
        cursor_ = offset;
        return *this;
    }
    std::size_t cursor() const { return cursor_; }

    ByteBuilder& bytes(std::string_view text) {
        for (const char c : text) put(static_cast<std::uint8_t>(c));
        return *this;
    }
    ByteBuilder& bytes(const Bytes& data) {
        for (const std::uint8_t byte : data) put(byte);
        return *this;
    }
    ByteBuilder& u8(std::uint8_t value) { return put(value); }
    ByteBuilder& le16(std::uint16_t value) { return put(value & 0xFF).put(value >> 8); }
    ByteBuilder& le24(std::uint32_t value) { return put(value & 0xFF).put((value >> 8) & 0xFF).put((value >> 16) & 0xFF); }
    ByteBuilder& le32(std::uint32_t value) { return le16(value & 0xFFFF).le16(value >> 16); }
    ByteBuilder& be16(std::uint16_t value) { return put(value >> 8).put(value & 0xFF); }
    ByteBuilder& be32(std::uint32_t value) { return be16(value >> 16).be16(value & 0xFFFF); }
    ByteBuilder& fill(std::size_t count, std::uint8_t value) {
        for (std::size_t i = 0; i < count; ++i) put(value);
        return *this;
    }
    // Makes the buffer exactly size bytes long (cutting or zero-padding).
    ByteBuilder& resize(std::size_t size) {
        bytes_.resize(size);
        return *this;
    }

    std::size_t size() const { return bytes_.size(); }
    const Bytes& build() const { return bytes_; }

private:
    ByteBuilder& put(std::uint32_t byte) {
        const auto value = static_cast<std::uint8_t>(byte);
        if (cursor_ < bytes_.size()) {
            bytes_[cursor_] = value;
        } else {
            bytes_.insert(bytes_.end(), cursor_ - bytes_.size(), 0);  // a gap reads as zeros
            bytes_.push_back(value);
        }
        ++cursor_;
        return *this;
    }

    Bytes bytes_;
    std::size_t cursor_ = 0;
};

// Concatenation helper for embedding fixtures in filler.
inline Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// Filler that holds none of the sixteen patterns: a repeating run of lower-case
// letters and digits that no signature starts with.
inline Bytes filler(std::size_t size, std::uint8_t seed = 0) {
    static constexpr std::string_view kSafe = "abdeghjnopquvwxyz0123456789";
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(kSafe[(i * 7 + seed) % kSafe.size()]);
    return bytes;
}

}  // namespace tunedrg::test
