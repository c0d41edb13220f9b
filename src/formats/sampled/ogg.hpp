// Ogg recognizer: one logical stream, walked page by page from its first page to the
// page that ends it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "formats/core/format_descriptor.hpp"

namespace tunedrg {

// Ogg's CRC-32 (polynomial 04C11DB7, not reflected, starting at 0, no final xor),
// continued from crc over bytes.
std::uint32_t oggCrc(std::uint32_t crc, std::span<const std::uint8_t> bytes);

// Ogg's CRC-32 of any range of the file at a bounded cost: the checksums of every
// prefix of a window of the file are kept, and the checksum of a range follows from
// those of its two ends (the checksum is linear: crc(A B) = crc(A) * x^(8|B|) + crc(B),
// modulo the polynomial). So pages that overlap, such as first pages nested in the
// body of another, cost the bytes of the window once instead of each its whole body.
class OggChecksumWindow {
public:
    // Prefixes kept: two of the largest pages, so that each move of the window goes
    // forward by at least one page and every byte is summed at most about twice.
    static constexpr std::int64_t kSpan = std::int64_t{2} << 16;

    // The checksum of [begin, end) (end - begin at most kSpan / 2), or nothing after an
    // input error. The range lies inside the file.
    std::optional<std::uint32_t> range(FieldReader& reader, std::int64_t begin, std::int64_t end);

    // Bytes summed into prefixes, for tests of the work a file costs.
    std::uint64_t bytesSummed = 0;

private:
    std::uint64_t generation_ = 0;
    std::int64_t origin_ = -1;
    std::vector<std::uint32_t> prefix_;  // prefix_[i]: the checksum of [origin_, origin_ + i)
};

// crc * x^(8 * count) modulo Ogg's polynomial: the checksum of the bytes that crc
// stands for followed by count zero bytes.
std::uint32_t oggCrcShift(std::uint32_t crc, std::uint64_t count);

// Pages that earlier walks passed on the way to a rejection. A page's walk goes on
// from it the same way whichever find reached it, given the stream's serial number
// and the sequence number the page must carry; so a later walk that reaches such a
// page with the same two numbers is rejected there without walking the rest again.
// Without this, first pages nested in the first page of a long stream that the end
// of the file cuts would each walk the whole stream.
class OggWalkMemory {
public:
    // Only some pages of a walk are remembered (see pass): a later walk that enters a
    // stream at a page passed before follows the same pages from there and meets a
    // remembered one within the spacing.
    static constexpr std::size_t kSampleEvery = 16;
    // Bounds the memory a hostile file can claim (about 1 MiB); when it is full, the
    // page furthest ahead gives way to a nearer one.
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
    void forgetWalk() {
        passed_.clear();
        passedCount_ = 0;
    }

    // Pages whose checksum a walk computed, for tests of the work a file costs.
    std::uint64_t pagesChecked = 0;
    std::size_t size() const { return rejected_.size(); }

    OggChecksumWindow checksums;

private:
    struct Expected {
        std::uint32_t serial;
        std::uint32_t sequence;
    };
    std::uint64_t generation_ = 0;
    std::map<std::int64_t, Expected> rejected_;
    std::vector<std::pair<std::int64_t, Expected>> passed_;  // the sampled pages of the current walk
    std::size_t passedCount_ = 0;                            // every page of the current walk
};

Verdict recognizeOgg(FieldReader& reader, OggWalkMemory& walks);  // "OggS"

extern const FormatDescriptor kOggFormat;

}  // namespace tunedrg
