// The bytes of a scanned file at 64-bit offsets, as recognizers and the copy read
// them: the read-ahead window over the open file in the program, a block of memory in
// tests and in the in-memory fuzz target.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

namespace tunedrg {

class ByteSource {
public:
    virtual ~ByteSource() = default;

    // Copies up to count bytes at offset into destination. Returns how many arrived:
    // fewer only at the end of the file or after an input error.
    virtual std::size_t read(std::int64_t offset, void* destination, std::size_t count) = 0;
    // The count bytes at offset when all of them are held in memory now, or nullptr.
    // Never reads; a caller that gets nullptr reads instead.
    virtual const std::uint8_t* resident(std::int64_t offset, std::size_t count) const = 0;
    // The stretch of bytes held in memory now that contains offset (empty when none
    // does): whoever reads many fields near one place copies them from it. It stays
    // valid until the source next moves what it holds, which no read does (holdAhead
    // may).
    struct Held {
        std::int64_t start = 0;
        std::span<const std::uint8_t> bytes;
    };
    virtual Held heldAround(std::int64_t offset) const = 0;
    // Asks the source to hold [offset, offset + count) in memory where it can: for a
    // recognizer about to read many fields there, bytes that the scan reads next
    // anyway. It may move what is held (a Held taken before is then stale); a source
    // that holds everything, or cannot, does nothing, and later reads answer as before.
    virtual void holdAhead(std::int64_t /*offset*/, std::size_t /*count*/) {}
    // The bytes [offset, offset + count) in memory, where they are held or after a read
    // into a buffer of the source's own (count at most kMostHeld): for a walk that reads
    // many fields of one stretch away from its find. Valid until the next call that
    // moves what the source holds. nullptr where not all of them arrive, or where the
    // source keeps no such buffer: the walk then reads its fields one by one.
    static constexpr std::size_t kMostHeld = std::size_t{96} << 10;
    virtual const std::uint8_t* hold(std::int64_t /*offset*/, std::size_t /*count*/) { return nullptr; }
    // Changes whenever bytes that were read may no longer be what a read would give
    // (another file, a changed size). Whoever keeps what it learned from the bytes
    // keys it by this value. Never the same for two sources of one process.
    virtual std::uint64_t generation() const = 0;

protected:
    static std::uint64_t newGeneration();
};

// A file held in memory: every byte is resident, reads never fail before the end.
class MemoryByteSource final : public ByteSource {
public:
    explicit MemoryByteSource(std::span<const std::uint8_t> bytes)
        : bytes_(bytes), generation_(newGeneration()) {}

    std::size_t read(std::int64_t offset, void* destination, std::size_t count) override {
        if (offset < 0 || offset >= size()) return 0;
        const auto arrived = static_cast<std::size_t>(
            std::min<std::int64_t>(static_cast<std::int64_t>(count), size() - offset));
        std::memcpy(destination, bytes_.data() + offset, arrived);
        return arrived;
    }
    const std::uint8_t* resident(std::int64_t offset, std::size_t count) const override {
        if (offset < 0 || offset > size() || static_cast<std::int64_t>(count) > size() - offset)
            return nullptr;
        return bytes_.data() + offset;
    }
    Held heldAround(std::int64_t offset) const override {
        if (offset < 0 || offset >= size()) return {};
        return {0, bytes_};
    }
    const std::uint8_t* hold(std::int64_t offset, std::size_t count) override {
        return resident(offset, count);
    }
    std::uint64_t generation() const override { return generation_; }
    std::int64_t size() const { return static_cast<std::int64_t>(bytes_.size()); }

private:
    std::span<const std::uint8_t> bytes_;
    std::uint64_t generation_;
};

}  // namespace tunedrg
