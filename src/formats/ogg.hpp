// Ogg recognizer: one logical stream, walked page by page from its first page to the
// page that ends it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <span>
#include <utility>
#include <vector>

#include "formats/recognizer.hpp"

namespace tunedrg {

// Ogg's CRC-32 (polynomial 04C11DB7, not reflected, starting at 0, no final xor),
// continued from crc over bytes.
std::uint32_t oggCrc(std::uint32_t crc, std::span<const std::uint8_t> bytes);

// Pages that earlier walks passed on the way to a rejection. A page's walk goes on
// from it the same way whichever find reached it, given the stream's serial number
// and the sequence number the page must carry; so a later walk that reaches such a
// page with the same two numbers is rejected there without walking the rest again.
// Without this, first pages nested in the first page of a long stream that the end
// of the file cuts would each walk the whole stream.
class OggWalkMemory {
public:
    // Bounds the memory a hostile file can claim (about 1 MiB); past it, walks are
    // merely not remembered.
    static constexpr std::size_t kMaxPages = std::size_t{1} << 14;

    // Starts a walk for the find at position: what was learnt from other bytes, or at
    // offsets before position (no later walk goes back to them), is forgotten.
    void beginWalk(std::uint64_t generation, std::int64_t position);
    // True when an earlier walk reached the page at offset with these numbers and was rejected.
    bool knownRejected(std::int64_t offset, std::uint32_t serial, std::uint32_t sequence) const;
    // The current walk expects a page at offset with these numbers.
    void pass(std::int64_t offset, std::uint32_t serial, std::uint32_t sequence);
    // The current walk was rejected: remember the pages it passed.
    void rejectWalk();
    // The current walk ended otherwise: forget the pages it passed.
    void forgetWalk() { passed_.clear(); }

    // Pages whose checksum a walk computed, for tests of the work a file costs.
    std::uint64_t pagesChecked = 0;
    std::size_t size() const { return rejected_.size(); }

private:
    struct Expected {
        std::uint32_t serial;
        std::uint32_t sequence;
    };
    std::uint64_t generation_ = 0;
    std::map<std::int64_t, Expected> rejected_;
    std::vector<std::pair<std::int64_t, Expected>> passed_;
};

Verdict recognizeOgg(FieldReader& reader, FormatMemory& memory);  // "OggS"

}  // namespace tunedrg
