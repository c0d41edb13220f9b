// Impulse Tracker modules (IT), which start with their pattern.
//
// Module, from its first byte (the find); words little-endian, all unsigned; every
// pointer counts from the module's first byte, and a pointer of 0 points nowhere:
//      0   4  "IMPM"                        the pattern
//      4  26  title                         written on the label's line
//     30   2  row highlight                 not read
//     32   2  order count
//     34   2  instrument count
//     36   2  sample count
//     38   2  pattern count
//     40   2  tracker version               2.14 and later: the stereo flag counts
//     42   2  compatible version            below 2.00: old instruments (no extension)
//     44   2  flags                         not read
//     46   2  special                       bit 0: a message is attached
//     48   6  volumes, speeds, separation   not read
//     54   2  message length
//     56   4  message pointer
//     60   4  reserved                      not read
//     64 128  channel pan and volume        not read
//    192      orders (a byte each), then the instrument, sample and pattern pointers
//             (4 bytes each), in that order
// Instrument: 554 bytes; behind it, in modules of compatible version 2.00 and later,
//             optionally "MSNI", a 4-byte length and that many bytes (old OpenMPT).
// Sample header, 80 bytes:
//     +0   4  "IMPS"                        without it the header holds no data
//    +18   1  flags                         bit 1 16-bit, bit 2 stereo, bit 3 compressed
//    +46   1  conversion                    FFh on 8-bit uncompressed data: ModPlug ADPCM
//    +48   4  length in samples
//    +72   4  sample data pointer
// Pattern:    +0 2 packed length; +2 2 rows, +4 4 reserved (not read); +8 the packed data.
// Compressed data, per channel: blocks, each a 2-byte length and that many bytes.
//
// The module ends at the largest end of everything it points to: the tables, the
// message, each instrument and sample header, each pattern and each sample's data.
// Instrument and sample headers must lie within kItHeaderReach of the start, and a find
// reads at most kItMostHeadersRead headers. A pattern is at most 8 + 65,535 bytes long,
// so one that begins that far before both the end of the file and the end known
// without it can neither run past the file nor end the module: its length is not read
// (in the usual layout the sample data lie behind the patterns, and no pattern's length
// is read at all). What
// lies behind that end is left out, except the property blocks of OpenMPT
// (formats/openmpt_extensions.hpp). The edit history, the MIDI setup and the names and
// plugin chunks of OpenMPT lie between the tables and the first pointer, inside the
// range, and are not walked.
#include "formats/trackers/it.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <optional>

#include "formats/core/byte_order.hpp"
#include "formats/trackers/openmpt_extensions.hpp"

namespace tunedrg {

namespace {

constexpr std::int64_t kTitleOffset = 4;
constexpr std::size_t kTitleLength = 26;
constexpr std::int64_t kOrderCountOffset = 32;
constexpr std::int64_t kTrackerVersionOffset = 40;
constexpr std::int64_t kCompatibleVersionOffset = 42;
constexpr std::int64_t kSpecialOffset = 46;
constexpr std::int64_t kMessageLengthOffset = 54;
constexpr std::int64_t kMessagePointerOffset = 56;
constexpr std::int64_t kHeaderSize = 192;
static_assert(kTitleOffset + static_cast<std::int64_t>(kTitleLength) + 2 == kOrderCountOffset);
static_assert(kOrderCountOffset + 4 * 2 == kTrackerVersionOffset);
static_assert(kTrackerVersionOffset + 2 + 2 + 2 == kSpecialOffset);
static_assert(kSpecialOffset + 2 + 6 == kMessageLengthOffset &&
              kMessageLengthOffset + 2 == kMessagePointerOffset);
static_assert(kMessagePointerOffset + 4 + 4 + 64 + 64 == kHeaderSize);

// Order, instrument, sample and pattern counts, in that order from offset 32.
constexpr std::size_t kCountsRead = 8;
constexpr std::int64_t kPointerSize = 4;
constexpr std::uint16_t kMessageAttached = 0x0001;
constexpr std::uint16_t kFirstStereoTracker = 0x0214;
constexpr std::uint16_t kFirstNewInstrumentFormat = 0x0200;

constexpr std::int64_t kInstrumentSize = 554;
constexpr std::int64_t kInstrumentChunkHeader = 8;  // "MSNI", LE32 length

constexpr std::int64_t kSampleHeaderSize = 80;
constexpr std::int64_t kFlagsInSample = 18;
constexpr std::int64_t kConversionInSample = 46;
constexpr std::int64_t kLengthInSample = 48;
constexpr std::int64_t kDataPointerInSample = 72;
static_assert(4 + 12 + 1 + 1 == kFlagsInSample && kFlagsInSample + 1 + 1 + 26 == kConversionInSample);
static_assert(kConversionInSample + 1 + 1 == kLengthInSample &&
              kLengthInSample + 4 * 6 == kDataPointerInSample);
static_assert(kDataPointerInSample + 4 + 4 == kSampleHeaderSize);

constexpr std::uint8_t kSixteenBitFlag = 0x02;
constexpr std::uint8_t kStereoFlag = 0x04;
constexpr std::uint8_t kCompressedFlag = 0x08;
constexpr std::uint8_t kAdpcmConversion = 0xFF;
constexpr std::int64_t kAdpcmTableSize = 16;

constexpr std::int64_t kPatternHeaderSize = 8;
constexpr std::int64_t kPatternLengthSize = 2;  // the packed length, the one field read
constexpr std::int64_t kLongestPattern = kPatternHeaderSize + 0xFFFF;
constexpr std::int64_t kBlockHeaderSize = 2;
constexpr std::int64_t kBlockSamples8 = 0x8000;
constexpr std::int64_t kBlockSamples16 = 0x4000;

constexpr std::size_t kPointersPerRead = 64;
// How many pointers ahead of the one visited the bytes they lead to are fetched: about
// as many cache misses as a core keeps in flight.
constexpr std::size_t kPrefetchDistance = 16;
constexpr std::int64_t kRejectAdvance = 1;

struct ItHeader {
    std::uint16_t orders = 0;
    std::uint16_t instruments = 0;
    std::uint16_t samples = 0;
    std::uint16_t patterns = 0;
    std::uint16_t trackerVersion = 0;
    std::uint16_t compatibleVersion = 0;
};

// The walk of one find: the largest end so far, and the compressed blocks it may
// still walk. Each step returns false when the find is rejected or a field is missing
// (the reader then says which).
struct ItWalk {
    FieldReader& reader;
    ItBlockMemory& blockWalks;
    std::int64_t start;
    ItHeader header;
    std::int64_t end = 0;
    std::int64_t blocksLeft = kItMaxCompressedBlocks;
    int headerReadsLeft = kItMostHeadersRead;

    // Takes [from, from + size) into the module; false when it runs past the file.
    bool reach(std::int64_t from, std::int64_t size) {
        if (!reader.contains(from, size)) return false;
        end = std::max(end, from + size);
        return true;
    }
    // As reach, for an instrument or sample header, which must also lie within the
    // header reach.
    bool reachHeader(std::int64_t from, std::int64_t size) {
        return from - start <= kItHeaderReach - size && reach(from, size);
    }
    // Counts one more read of a header the module points to; false past the limit.
    bool spendHeaderRead() { return headerReadsLeft-- > 0; }
};

// A pointer of a table, as a load the compiler can vectorise on little-endian hosts.
std::uint32_t pointerAt(const std::uint8_t* bytes, std::size_t i) {
    if constexpr (std::endian::native == std::endian::little) {
        std::uint32_t pointer;
        std::memcpy(&pointer, bytes + kPointerSize * i, sizeof pointer);
        return pointer;
    }
    return le32(bytes + kPointerSize * i);
}

// The bytes a visit reads behind the place a pointer leads to, fetched ahead.
struct VisitedBytes {
    std::int64_t from = 0;
    std::int64_t count = 0;
};

// Calls onPointers with the bytes of the table at offset and how many pointers they
// hold: all at once where the window holds the table, else read 64 at a time. False
// when a read fails or onPointers returns false.
template <typename OnPointers>
bool forEachPointerBlock(ItWalk& walk, std::int64_t table, int count, OnPointers onPointers) {
    if (const std::uint8_t* held = walk.reader.held(table, kPointerSize * count))
        return onPointers(held, static_cast<std::size_t>(count));
    std::array<std::uint8_t, kPointersPerRead * kPointerSize> copy;
    for (int first = 0; first < count; first += static_cast<int>(kPointersPerRead)) {
        const auto inRead = std::min<std::size_t>(kPointersPerRead, static_cast<std::size_t>(count - first));
        const std::uint8_t* bytes =
            walk.reader.view(table + kPointerSize * first, std::span(copy.data(), inRead * kPointerSize));
        if (bytes == nullptr || !onPointers(bytes, inRead)) return false;
    }
    return true;
}

// Calls visit with each non-zero pointer of the table at offset. The visited bytes of
// the pointers a little ahead are fetched meanwhile.
template <typename Visit>
bool forEachPointer(ItWalk& walk, std::int64_t table, int count, Visit visit, VisitedBytes visited = {}) {
    return forEachPointerBlock(walk, table, count, [&](const std::uint8_t* bytes, std::size_t pointers) {
        const auto prefetch = [&](std::size_t i) {
            if (visited.count > 0 && i < pointers)
                walk.reader.prefetch(walk.start + pointerAt(bytes, i) + visited.from, visited.count);
        };
        for (std::size_t i = 0; i < kPrefetchDistance; ++i) prefetch(i);
        for (std::size_t i = 0; i < pointers; ++i) {
            prefetch(i + kPrefetchDistance);
            const std::uint32_t pointer = pointerAt(bytes, i);
            if (pointer != 0 && !visit(walk.start + pointer)) return false;
        }
        return true;
    });
}

bool takeInstrument(ItWalk& walk, std::int64_t at) {
    if (!walk.reachHeader(at, kInstrumentSize)) return false;
    if (walk.header.compatibleVersion < kFirstNewInstrumentFormat) return true;
    const std::int64_t chunk = at + kInstrumentSize;
    if (!walk.reader.contains(chunk, kInstrumentChunkHeader)) return true;
    if (!walk.spendHeaderRead()) return false;
    // Judged where the window holds it (in the stretch it was asked to hold), else read.
    std::array<std::uint8_t, kInstrumentChunkHeader> copy;
    const std::uint8_t* chunkHeader = walk.reader.view(chunk, copy);
    if (chunkHeader == nullptr) return false;
    static constexpr std::array<std::uint8_t, 4> kMarker{'M', 'S', 'N', 'I'};
    if (!std::equal(kMarker.begin(), kMarker.end(), chunkHeader)) return true;
    return walk.reach(chunk, kInstrumentChunkHeader + std::int64_t{le32(chunkHeader + 4)});
}

bool takeCompressedData(ItWalk& walk, std::int64_t at, const ItSampleFormat& format) {
    const std::int64_t blocks = itCompressedBlockCount(format);
    if (blocks > walk.blocksLeft) return false;
    walk.blocksLeft -= blocks;
    ItBlockMemory& memory = walk.blockWalks;
    memory.beginWalk(walk.reader.generation());
    for (std::int64_t block = 0; block < blocks;) {
        if (const std::int64_t skipped = memory.skip(at, blocks - block, walk.end)) {
            block += skipped;
            continue;
        }
        ++memory.blocksRead;
        const auto length = walk.reader.le16(at);
        if (!length || !walk.reach(at, kBlockHeaderSize + *length)) {
            memory.endWalk();
            return false;
        }
        const std::int64_t next = at + kBlockHeaderSize + *length;
        memory.pass(at, next);
        at = next;
        ++block;
    }
    memory.endWalk();
    return true;
}

bool takeSample(ItWalk& walk, std::int64_t at) {
    if (!walk.reachHeader(at, kSampleHeaderSize) || !walk.spendHeaderRead()) return false;
    std::array<std::uint8_t, kSampleHeaderSize> copy;
    const std::uint8_t* sample = walk.reader.view(at, copy);
    if (sample == nullptr) return false;
    static constexpr std::array<std::uint8_t, 4> kMarker{'I', 'M', 'P', 'S'};
    if (!std::equal(kMarker.begin(), kMarker.end(), sample)) return true;  // an empty slot

    const std::uint8_t flags = sample[kFlagsInSample];
    ItSampleFormat format{
        .length = le32(sample + kLengthInSample),
        .sixteenBit = (flags & kSixteenBitFlag) != 0,
        .stereo = (flags & kStereoFlag) != 0 && walk.header.trackerVersion >= kFirstStereoTracker,
        .compressed = (flags & kCompressedFlag) != 0,
    };
    format.adpcm =
        !format.compressed && !format.sixteenBit && sample[kConversionInSample] == kAdpcmConversion;
    if (format.length == 0) return true;
    const std::int64_t data = walk.start + le32(sample + kDataPointerInSample);
    if (format.compressed) return takeCompressedData(walk, data, format);
    return walk.reach(data, itUncompressedDataSize(format));
}

// The largest of `count` pointers, in lanes of eight so that it runs in vector registers.
std::uint32_t largestPointer(const std::uint8_t* bytes, std::size_t count) {
    constexpr std::size_t kLanes = 8;
    std::array<std::uint32_t, kLanes> lanes{};
    std::size_t i = 0;
    for (; i + kLanes <= count; i += kLanes)
        for (std::size_t k = 0; k < kLanes; ++k) lanes[k] = std::max(lanes[k], pointerAt(bytes, i + k));
    std::uint32_t largest = *std::max_element(lanes.begin(), lanes.end());
    for (; i < count; ++i) largest = std::max(largest, pointerAt(bytes, i));
    return largest;
}

// The highest pointer of the table at offset (0 when all are); nothing when a read of
// the table fails.
std::optional<std::uint32_t> highestPointer(ItWalk& walk, std::int64_t table, int count) {
    std::uint32_t highest = 0;
    const bool read =
        forEachPointerBlock(walk, table, count, [&](const std::uint8_t* bytes, std::size_t pointers) {
            highest = std::max(highest, largestPointer(bytes, pointers));
            return true;
        });
    if (!read) return std::nullopt;
    return highest;
}

// A table of pointers read in groups of 64, with the largest pointer of each group:
// a second pass visits only the groups that hold a pointer above a bound (a table of
// thousands of patterns of which a handful may end the module).
class PointerGroups {
public:
    PointerGroups(ItWalk& walk, std::int64_t table, int count) : walk_(walk), table_(table), count_(count) {}

    // Reads the table; false when a read fails.
    bool scan() {
        for (int group = 0; group * kGroup < count_; ++group) {
            std::array<std::uint8_t, kGroup * kPointerSize> copy;
            const std::uint8_t* bytes = groupBytes(group, copy);
            if (bytes == nullptr) return false;
            largest_[static_cast<std::size_t>(group)] = largestPointer(bytes, groupSize(group));
        }
        return true;
    }
    std::uint32_t highest() const { return *std::max_element(largest_.begin(), largest_.end()); }
    // Calls visit with each pointer above `above` in table order, while it returns true.
    template <typename Visit>
    bool forEachAbove(std::uint32_t above, Visit visit) {
        for (int group = 0; group * kGroup < count_; ++group) {
            if (largest_[static_cast<std::size_t>(group)] <= above) continue;
            std::array<std::uint8_t, kGroup * kPointerSize> copy;
            const std::uint8_t* bytes = groupBytes(group, copy);
            if (bytes == nullptr) return false;
            for (std::size_t i = 0; i < groupSize(group); ++i) {
                const std::uint32_t pointer = pointerAt(bytes, i);
                if (pointer > above && !visit(walk_.start + pointer)) return false;
            }
        }
        return true;
    }

private:
    static constexpr int kGroup = static_cast<int>(kPointersPerRead);
    std::size_t groupSize(int group) const {
        return static_cast<std::size_t>(std::min(kGroup, count_ - group * kGroup));
    }
    const std::uint8_t* groupBytes(int group, std::array<std::uint8_t, kGroup * kPointerSize>& copy) {
        return walk_.reader.view(table_ + kPointerSize * kGroup * group,
                                 std::span(copy.data(), groupSize(group) * kPointerSize));
    }

    ItWalk& walk_;
    std::int64_t table_;
    int count_;
    std::array<std::uint32_t, (kItMaxPatterns + kGroup - 1) / kGroup> largest_{};
};

// Asks the window to hold the module's bytes up to the end of its furthest instrument
// or sample header (within the header reach), where those headers are judged. Only
// the pointers a find can read count: no more than it reads headers.
bool holdHeaders(ItWalk& walk, std::int64_t instrumentTable, int instruments, std::int64_t sampleTable,
                 int samples) {
    const auto instrument = highestPointer(walk, instrumentTable, std::min(instruments, kItMostHeadersRead));
    const auto sample = highestPointer(walk, sampleTable, std::min(samples, kItMostHeadersRead));
    if (!instrument || !sample) return false;
    const std::int64_t end =
        std::max(*instrument == 0 ? 0 : *instrument + kInstrumentSize + kInstrumentChunkHeader,
                 *sample == 0 ? 0 : *sample + kSampleHeaderSize);
    walk.reader.holdAhead(walk.start, std::min({end, kItHeaderReach, walk.reader.fileSize() - walk.start}));
    return true;
}

// Bytes of the file held in memory from `from` to `to` (none when bytes is nullptr).
struct HeldStretch {
    const std::uint8_t* bytes = nullptr;
    std::int64_t from = 0;
    std::int64_t to = 0;
};

bool takePattern(ItWalk& walk, std::int64_t at, const HeldStretch& held) {
    if (!walk.spendHeaderRead()) return false;
    const bool inHeld = held.bytes != nullptr && at >= held.from && at <= held.to - kPatternLengthSize;
    const auto packedLength = inHeld ? le16(held.bytes + (at - held.from)) : walk.reader.le16(at);
    if (!packedLength) return false;
    return walk.reach(at, kPatternHeaderSize + *packedLength);
}

// The patterns, taken last: those that begin a longest pattern before both the end of
// the file and the end the module has at least (what the walk reached, and the header
// of its last pattern) are passed without a read.
bool takePatterns(ItWalk& walk, std::int64_t table, int count) {
    PointerGroups patterns(walk, table, count);
    if (!patterns.scan()) return false;
    const std::uint32_t highest = patterns.highest();
    if (highest == 0) return true;  // no pattern
    const std::int64_t last = walk.start + highest;
    const std::int64_t known = std::max(walk.end, last + kPatternHeaderSize);
    const std::int64_t unread = std::min(walk.reader.fileSize(), known) - kLongestPattern;
    // The lengths that are read lie within a longest pattern behind the last one's:
    // held in memory at once (near the end of the file, where the patterns of the
    // modules that end it lie, the same stretch serves every find).
    HeldStretch held{.from = std::max(unread + 1, walk.start),
                     .to = std::min(walk.reader.fileSize(), last + kPatternLengthSize)};
    if (held.to > held.from) held.bytes = walk.reader.hold(held.from, held.to - held.from);
    // Pointers are not 0 above this, and none below it leads past `unread`.
    const auto above = static_cast<std::uint32_t>(std::clamp<std::int64_t>(unread - walk.start, 0, highest));
    return patterns.forEachAbove(above, [&](std::int64_t at) { return takePattern(walk, at, held); });
}

bool takeMessage(ItWalk& walk) {
    const auto special = walk.reader.le16(walk.start + kSpecialOffset);
    const auto length = walk.reader.le16(walk.start + kMessageLengthOffset);
    const auto pointer = walk.reader.le32(walk.start + kMessagePointerOffset);
    if (!special || !length || !pointer) return false;
    if ((*special & kMessageAttached) == 0 || *length == 0) return true;
    return walk.reach(walk.start + *pointer, *length);
}

Verdict rejectedOrMissing(const FieldReader& reader) {
    return reader.spent() ? missingField(reader, kRejectAdvance) : Verdict::rejected(kRejectAdvance);
}

}  // namespace

void ItBlockMemory::beginWalk(std::uint64_t generation) {
    if (generation != generation_) {
        generation_ = generation;
        last_.clear();
        lastBegin_ = 0;
    }
    before_.clear();
    after_.clear();
    joinedAt_ = kNotJoined;
    tookAll_ = false;
}

std::int64_t ItBlockMemory::skip(std::int64_t& offset, std::int64_t wanted, std::int64_t& end) {
    if (joinedAt_ != kNotJoined) return 0;  // the walk is past every block the last one passed
    const auto first = last_.begin() + static_cast<std::ptrdiff_t>(lastBegin_);
    const auto at = std::lower_bound(first, last_.end(), offset);
    if (at == last_.end() || *at != offset) return 0;
    const std::int64_t count = std::min<std::int64_t>(wanted, last_.end() - at);
    joinedAt_ = static_cast<std::size_t>(at - last_.begin());
    tookAll_ = count == last_.end() - at;
    // The extents rise with the blocks: the last one taken ends furthest.
    offset = tookAll_ ? lastNext_ : *(at + count);
    currentNext_ = offset;
    end = std::max(end, offset);
    return count;
}

void ItBlockMemory::pass(std::int64_t offset, std::int64_t next) {
    (joinedAt_ == kNotJoined ? before_ : after_).push_back(offset);
    currentNext_ = next;
}

void ItBlockMemory::endWalk() {
    if (joinedAt_ == kNotJoined) {
        // A walk of its own replaces the last one where it reaches further.
        if (!before_.empty() && (lastBegin_ == last_.size() || currentNext_ > lastNext_)) {
            last_.swap(before_);
            lastBegin_ = 0;
            lastNext_ = currentNext_;
        }
        return;
    }
    // A walk that stopped inside the last one's blocks learnt nothing beyond them.
    if (!tookAll_) return;
    if (before_.empty()) {
        lastBegin_ = joinedAt_;
        last_.insert(last_.end(), after_.begin(), after_.end());
        if (lastBegin_ > last_.size() / 2) {
            last_.erase(last_.begin(), last_.begin() + static_cast<std::ptrdiff_t>(lastBegin_));
            lastBegin_ = 0;
        }
    } else {
        before_.insert(before_.end(), last_.begin() + static_cast<std::ptrdiff_t>(joinedAt_), last_.end());
        before_.insert(before_.end(), after_.begin(), after_.end());
        last_.swap(before_);
        lastBegin_ = 0;
    }
    lastNext_ = currentNext_;
}

std::int64_t itUncompressedDataSize(const ItSampleFormat& format) {
    if (format.adpcm) return kAdpcmTableSize + (std::int64_t{format.length} + 1) / 2;
    return std::int64_t{format.length} * (format.sixteenBit ? 2 : 1) * (format.stereo ? 2 : 1);
}

std::int64_t itCompressedBlockCount(const ItSampleFormat& format) {
    const std::int64_t perBlock = format.sixteenBit ? kBlockSamples16 : kBlockSamples8;
    return (std::int64_t{format.length} + perBlock - 1) / perBlock * (format.stereo ? 2 : 1);
}

Verdict recognizeIt(FieldReader& reader, ItBlockMemory& blockWalks) {
    const std::int64_t start = reader.find();
    std::array<std::uint8_t, kTitleLength> title;
    std::array<std::uint8_t, kCountsRead> counts;
    if (!reader.read(start + kTitleOffset, title) || !reader.read(start + kOrderCountOffset, counts)) {
        return missingField(reader, kRejectAdvance);
    }
    const auto trackerVersion = reader.le16(start + kTrackerVersionOffset);
    const auto compatibleVersion = reader.le16(start + kCompatibleVersionOffset);
    if (!trackerVersion || !compatibleVersion) return missingField(reader, kRejectAdvance);
    const ItHeader header{
        .orders = le16(counts.data()),
        .instruments = le16(counts.data() + 2),
        .samples = le16(counts.data() + 4),
        .patterns = le16(counts.data() + 6),
        .trackerVersion = *trackerVersion,
        .compatibleVersion = *compatibleVersion,
    };
    if (header.instruments > kItMaxInstruments || header.samples > kItMaxSamples ||
        header.patterns > kItMaxPatterns) {
        return Verdict::rejected(kRejectAdvance);
    }

    ItWalk walk{.reader = reader, .blockWalks = blockWalks, .start = start, .header = header};
    const std::int64_t instrumentTable = start + kHeaderSize + header.orders;
    const std::int64_t sampleTable = instrumentTable + kPointerSize * header.instruments;
    const std::int64_t patternTable = sampleTable + kPointerSize * header.samples;
    if (!walk.reach(start, patternTable + kPointerSize * header.patterns - start)) {
        return Verdict::rejected(kRejectAdvance);
    }
    const bool walked =
        takeMessage(walk) &&
        holdHeaders(walk, instrumentTable, header.instruments, sampleTable, header.samples) &&
        forEachPointer(walk, instrumentTable, header.instruments,
                       [&](std::int64_t at) { return takeInstrument(walk, at); },
                       {.from = kInstrumentSize, .count = kInstrumentChunkHeader}) &&
        forEachPointer(walk, sampleTable, header.samples,
                       [&](std::int64_t at) { return takeSample(walk, at); }, {.count = kSampleHeaderSize}) &&
        takePatterns(walk, patternTable, header.patterns);
    if (!walked) return rejectedOrMissing(reader);

    const std::int64_t end = endOfPropertyBlocks(reader, walk.end, header.instruments);
    if (reader.spent()) return missingField(reader, kRejectAdvance);

    const std::int64_t size = end - start;
    if (!rangeFits(start, size, reader.fileSize())) return Verdict::rejected(kRejectAdvance);
    return foundBehindItsEnd(reader.find(), kItHeader, "it", ".it", start, size, Title(title, false));
}

// The format as the signature table lists it.
namespace {

using namespace std::string_view_literals;

constexpr FormatRow kFormatRows[] = {{"IMPM"sv, judgedBy<recognizeIt>}};
constexpr FormatSwitch kFormatSwitches[] = {{"/IT", "/it"}};

}  // namespace

constinit const FormatDescriptor kItFormat =
    describeFormat<ItBlockMemory>("it", kFormatRows, kFormatSwitches);

}  // namespace tunedrg
