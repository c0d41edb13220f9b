// Bytes in memory that are never held: every field a recognizer reads costs a read,
// and the reads and their bytes are counted, so a test can bound a recognizer's work
// exactly instead of timing it.
#pragma once

#include <cstdint>
#include <span>

#include "platform/byte_source.hpp"

namespace tunedrg::test {

class CountingSource final : public ByteSource {
public:
    explicit CountingSource(std::span<const std::uint8_t> bytes) : inner_(bytes) {}

    std::size_t read(std::int64_t offset, void* destination, std::size_t count) override {
        ++readCount;
        bytesAsked += static_cast<std::int64_t>(count);
        return inner_.read(offset, destination, count);
    }
    const std::uint8_t* resident(std::int64_t, std::size_t) const override { return nullptr; }
    Held heldAround(std::int64_t) const override { return {}; }
    std::uint64_t generation() const override { return inner_.generation(); }
    std::int64_t size() const { return inner_.size(); }
    std::int64_t reads() const { return readCount; }

    std::int64_t readCount = 0;
    std::int64_t bytesAsked = 0;

private:
    MemoryByteSource inner_;
};

}  // namespace tunedrg::test
