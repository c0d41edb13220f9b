// Ogg streams, measured by walking the pages of one logical stream from its first page
// to the page that ends it.
//
// Page at p (the first at the find); numbers little-endian:
//   p+0    4  "OggS"                          the pattern
//   p+4    1  stream structure version        must be 0
//   p+5    1  header type flags               01h continued packet, 02h first page of
//                                             the stream, 04h last page; no other bit
//   p+6    8  granule position                not read
//   p+14   4  stream serial number            the same on every page of the stream
//   p+18   4  page sequence number            one more than on the page before
//   p+22   4  checksum                        Ogg's CRC-32 of the page with these four
//                                             bytes taken as zeros
//   p+26   1  segment count n
//   p+27   n  segment table                   the body's length is the sum of the entries
//   p+27+n    body
// The first page carries the first-page flag and continues no packet; each later page
// follows right behind the one before (pages of other streams between them are not
// followed), carries neither the first-page flag nor another serial number, and the
// stream ends behind the page with the last-page flag. A page that is missing, cut by
// the end of the file or fails a check rejects the find: the stream cannot be sized.
#include "formats/sampled/ogg.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <iterator>

#include "formats/core/byte_order.hpp"
#include "platform/cp866.hpp"

namespace tunedrg {

namespace {

constexpr std::int64_t kVersionOffset = 4;
constexpr std::int64_t kFlagsOffset = 5;
constexpr std::int64_t kSerialOffset = 14;
constexpr std::int64_t kSequenceOffset = 18;
constexpr std::int64_t kChecksumOffset = 22;
constexpr std::int64_t kSegmentCountOffset = 26;
constexpr std::int64_t kFixedHeaderSize = 27;
constexpr std::int64_t kMaxSegments = 255;
constexpr std::uint8_t kContinuedPacket = 0x01;
constexpr std::uint8_t kFirstPage = 0x02;
constexpr std::uint8_t kLastPage = 0x04;
constexpr std::uint8_t kKnownFlags = kContinuedPacket | kFirstPage | kLastPage;
constexpr std::int64_t kOggAdvance = 1;

// "OggS", version, flags, granule position, serial, sequence, checksum, segment count.
static_assert(4 + 1 + 1 + 8 + 4 + 4 + 4 + 1 == kFixedHeaderSize);
static_assert(kChecksumOffset + 4 == kSegmentCountOffset);

constexpr Cp866Text kOggHeader{"Найден Ogg"};

constexpr std::array<std::uint32_t, 256> makeCrcTable() {
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t byte = 0; byte < 256; ++byte) {
        std::uint32_t crc = byte << 24;
        for (int bit = 0; bit < 8; ++bit) crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
        table[byte] = crc;
    }
    return table;
}
constexpr std::array<std::uint32_t, 256> kCrcTable = makeCrcTable();

// a * b modulo Ogg's polynomial, both of degree below 32.
constexpr std::uint32_t multiplyModulo(std::uint32_t a, std::uint32_t b) {
    std::uint32_t product = 0;
    for (int bit = 31; bit >= 0; --bit) {
        product = (product & 0x80000000u) ? (product << 1) ^ 0x04C11DB7u : product << 1;
        if ((b >> bit) & 1) product ^= a;
    }
    return product;
}

struct Page {
    std::uint8_t flags = 0;
    std::uint32_t serial = 0;
    std::uint32_t sequence = 0;
    std::int64_t size = 0;  // header, segment table and body
};

enum class PageCheck { Valid, Invalid, InputError };

// The count bytes at offset, from memory where they are held, else read into buffer
// (which holds at least count bytes); nullptr when the read came up short. The range
// lies inside the file.
const std::uint8_t* bytesAt(FieldReader& reader, std::int64_t offset, std::size_t count,
                            std::uint8_t* buffer) {
    if (const std::uint8_t* held = reader.resident(offset, count)) return held;
    return reader.peek(offset, buffer, count) == count ? buffer : nullptr;
}

// Reads and checks the page at offset: its header, its size against the file, and its
// checksum. The caller checks the flags and numbers it expects (before the checksum,
// through accept, since they cost nothing and reject most chance pages).
template <typename Accept>
PageCheck checkPage(FieldReader& reader, std::int64_t offset, OggWalkMemory& memory, Page& page,
                    Accept accept) {
    std::array<std::uint8_t, kFixedHeaderSize + kMaxSegments> headerBuffer;
    if (!reader.contains(offset, kFixedHeaderSize)) return PageCheck::Invalid;
    const std::uint8_t* header = bytesAt(reader, offset, kFixedHeaderSize, headerBuffer.data());
    if (header == nullptr) return PageCheck::InputError;
    if (!std::equal(header, header + 4, "OggS") || header[kVersionOffset] != 0) return PageCheck::Invalid;
    page.flags = header[kFlagsOffset];
    page.serial = le32(header + kSerialOffset);
    page.sequence = le32(header + kSequenceOffset);
    if ((page.flags & ~kKnownFlags) != 0 || !accept(page)) return PageCheck::Invalid;

    const std::int64_t segments = header[kSegmentCountOffset];
    const std::int64_t headerSize = kFixedHeaderSize + segments;
    if (!reader.contains(offset, headerSize)) return PageCheck::Invalid;
    header = bytesAt(reader, offset, static_cast<std::size_t>(headerSize), headerBuffer.data());
    if (header == nullptr) return PageCheck::InputError;
    std::int64_t bodySize = 0;
    for (std::int64_t i = 0; i < segments; ++i) bodySize += header[kFixedHeaderSize + i];
    page.size = headerSize + bodySize;
    if (!reader.contains(offset, page.size)) return PageCheck::Invalid;

    ++memory.pagesChecked;
    // The checksum of the page as it stands, less what its checksum field adds to it.
    const auto whole = memory.checksums.range(reader, offset, offset + page.size);
    if (!whole) return PageCheck::InputError;
    const std::uint32_t stated = le32(header + kChecksumOffset);
    const std::uint32_t field = oggCrc(0, {header + kChecksumOffset, 4});
    const std::uint32_t crc =
        *whole ^ oggCrcShift(field, static_cast<std::uint64_t>(page.size - kSegmentCountOffset));
    return crc == stated ? PageCheck::Valid : PageCheck::Invalid;
}

}  // namespace

std::uint32_t oggCrc(std::uint32_t crc, std::span<const std::uint8_t> bytes) {
    for (const std::uint8_t byte : bytes) crc = (crc << 8) ^ kCrcTable[(crc >> 24) ^ byte];
    return crc;
}

std::uint32_t oggCrcShift(std::uint32_t crc, std::uint64_t count) {
    // x^(8 * 2^k) modulo the polynomial, for each bit k of a count.
    static constexpr std::array<std::uint32_t, 64> kPowers = [] {
        std::array<std::uint32_t, 64> powers{};
        std::uint32_t power = 0x100;  // x^8
        for (std::uint32_t& entry : powers) {
            entry = power;
            power = multiplyModulo(power, power);
        }
        return powers;
    }();
    for (int bit = 0; count != 0; ++bit, count /= 2) {
        if (count % 2 != 0) crc = multiplyModulo(crc, kPowers[bit]);
    }
    return crc;
}

std::optional<std::uint32_t> OggChecksumWindow::range(FieldReader& reader, std::int64_t begin,
                                                      std::int64_t end) {
    if (reader.generation() != generation_ || begin < origin_ || end - origin_ > kSpan) {
        generation_ = reader.generation();
        origin_ = begin;
        prefix_.assign(1, 0);
        prefix_.reserve(static_cast<std::size_t>(kSpan) + 1);
    }
    std::array<std::uint8_t, 4096> chunk;
    for (std::int64_t known = origin_ + static_cast<std::int64_t>(prefix_.size()) - 1; known < end;) {
        const auto count = static_cast<std::size_t>(std::min<std::int64_t>(end - known, chunk.size()));
        const std::uint8_t* bytes = bytesAt(reader, known, count, chunk.data());
        if (bytes == nullptr) return std::nullopt;
        std::uint32_t crc = prefix_.back();
        for (std::size_t i = 0; i < count; ++i) {
            crc = (crc << 8) ^ kCrcTable[(crc >> 24) ^ bytes[i]];
            prefix_.push_back(crc);
        }
        known += static_cast<std::int64_t>(count);
        bytesSummed += count;
    }
    const std::uint32_t atEnd = prefix_[static_cast<std::size_t>(end - origin_)];
    const std::uint32_t atBegin = prefix_[static_cast<std::size_t>(begin - origin_)];
    return atEnd ^ oggCrcShift(atBegin, static_cast<std::uint64_t>(end - begin));
}

void OggWalkMemory::beginWalk(std::uint64_t generation, std::int64_t position) {
    if (generation != generation_) {
        rejected_.clear();
        generation_ = generation;
    } else {
        rejected_.erase(rejected_.begin(), rejected_.lower_bound(position));
    }
    forgetWalk();
}

bool OggWalkMemory::knownRejected(std::int64_t offset, std::uint32_t serial, std::uint32_t sequence) const {
    const auto known = rejected_.find(offset);
    return known != rejected_.end() && known->second.serial == serial && known->second.sequence == sequence;
}

// A walk samples every kSampleEvery-th page of its first 16,384, then every 32nd, 64th
// and so on, doubling the spacing with each doubling of the distance: a long walk's
// samples cover its whole stream in a few thousand entries, and a later walk that
// enters the stream meets one within the spacing there.
void OggWalkMemory::pass(std::int64_t offset, std::uint32_t serial, std::uint32_t sequence) {
    const std::size_t step = passedCount_++;
    constexpr std::size_t kDenseSteps = kSampleEvery * 1024;
    const std::size_t spacing = kSampleEvery * std::bit_floor(std::max<std::size_t>(1, step / kDenseSteps));
    if (step % spacing == 0 && passed_.size() < kMaxPages)
        passed_.emplace_back(offset, Expected{serial, sequence});
}

// When full, the page furthest ahead leaves for a nearer one: the coming walks enter
// the nearest pages first.
void OggWalkMemory::rejectWalk() {
    for (const auto& [offset, expected] : passed_) {
        if (rejected_.size() >= kMaxPages) {
            const auto furthest = std::prev(rejected_.end());
            if (furthest->first <= offset) continue;
            rejected_.erase(furthest);
        }
        rejected_.insert_or_assign(offset, expected);
    }
    forgetWalk();
}

Verdict recognizeOgg(FieldReader& reader, OggWalkMemory& walks) {
    const std::int64_t start = reader.find();
    Page page;
    const PageCheck first = checkPage(reader, start, walks, page, [](const Page& candidate) {
        return (candidate.flags & (kFirstPage | kContinuedPacket)) == kFirstPage;
    });
    if (first == PageCheck::InputError) return Verdict::endsScan();
    if (first == PageCheck::Invalid) return Verdict::rejected(kOggAdvance);

    walks.beginWalk(reader.generation(), start);
    const std::uint32_t serial = page.serial;
    std::int64_t offset = start;
    while ((page.flags & kLastPage) == 0) {
        const std::int64_t nextOffset = offset + page.size;
        const std::uint32_t sequence = page.sequence + 1;  // wraps as the 32-bit field does
        Page next;
        const PageCheck check = walks.knownRejected(nextOffset, serial, sequence)
                                    ? PageCheck::Invalid
                                    : checkPage(reader, nextOffset, walks, next, [&](const Page& candidate) {
                                          return (candidate.flags & kFirstPage) == 0 &&
                                                 candidate.serial == serial && candidate.sequence == sequence;
                                      });
        if (check == PageCheck::InputError) return Verdict::endsScan();
        walks.pass(nextOffset, serial, sequence);
        if (check == PageCheck::Invalid) {
            walks.rejectWalk();
            return Verdict::rejected(kOggAdvance);
        }
        offset = nextOffset;
        page = next;
    }
    walks.forgetWalk();
    const std::int64_t size = offset + page.size - start;
    if (!rangeFits(start, size, reader.fileSize())) return Verdict::rejected(kOggAdvance);
    return foundBehindItsEnd(reader.find(), kOggHeader.view(), "ogg", ".ogg", start, size);
}

// The format as the signature table lists it.
namespace {

using namespace std::string_view_literals;

constexpr FormatRow kFormatRows[] = {{"OggS"sv, judgedBy<recognizeOgg>}};
constexpr FormatSwitch kFormatSwitches[] = {{"/OGG", "/ogg"}};

}  // namespace

constinit const FormatDescriptor kOggFormat =
    describeFormat<OggWalkMemory>("ogg", kFormatRows, kFormatSwitches);

}  // namespace tunedrg
