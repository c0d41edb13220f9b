// The S3M record walks. A find's records are taken in three steps that each cost
// little when the finds lie close together:
//
// - Bounds first. A walk whose every record lies below fileSize is read from the
//   window, which serves every byte below fileSize (the size read at the start of
//   the pass); such a walk cannot come up short unless the file shrinks under the
//   pass. So "a record comes up short" is the same as "the walk reaches beyond
//   fileSize", and that is decided before a byte is read. A walk that does reach
//   beyond it, or whose bulk read does come up short, is walked record by record as
//   always: bytes beyond fileSize go to the file itself, which may have grown since.
// - Maxima of blocks of records (and of position table entries), and prefix and
//   suffix maxima of blocks and of superblocks of 64 blocks, kept by their file
//   offset: the blocks of one find's walk are the blocks of the next find's walk on
//   the same grid, so each block's records are read and judged once, not once per
//   find, and a walk is answered from a handful of them.
// - A search for records that end above 0, one per grid of records 16 bytes apart,
//   that moves forward with the scan: the second look ends at 0 without judging a
//   listed record when no such record lies in reach of its positions on its grid.
// - The second look stops at the first listed record that ends beyond the file: the
//   find is no module, whatever the records after it hold.
#include "formats/trackers/s3m_record_walk.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <numeric>
#include <span>
#include <string_view>
#include <vector>

#include "formats/core/byte_order.hpp"
#include "formats/trackers/s3m_layout.hpp"

namespace tunedrg {

// The length counts samples. A 16-bit sample takes two bytes and a stereo one holds
// both channels; counted as one byte each, a module whose last sample is 16-bit or
// stereo would be copied without part of that sample. A sample packed as 4-bit ADPCM
// takes a 16-byte table and half a byte a sample; counted unpacked, its copy would
// run on into whatever follows the module.
std::int64_t s3mSampleBytes(std::uint8_t pack, std::uint8_t flags, std::uint32_t length) {
    if (pack == s3m::kAdpcmPack) return s3m::kAdpcmTableSize + (std::int64_t{length} + 1) / 2;
    const std::int64_t width = (flags & s3m::kSixteenBitFlag) != 0 ? 2 : 1;
    const std::int64_t channels = (flags & s3m::kStereoFlag) != 0 ? 2 : 1;
    return width * channels * std::int64_t{length};
}

std::int64_t s3mSampleEnd(std::span<const std::uint8_t, kS3mRecordSize> record) {
    if (!std::equal(s3m::kRecordMarker.begin(), s3m::kRecordMarker.end(),
                    record.begin() + s3m::kMarkerInRecord)) {
        return 0;
    }
    // The paragraph has a third byte and the length a second word: without them, a
    // module whose sample data lies beyond its first MiB, or whose last sample is
    // longer than 65,535, would be copied short. In a module below both limits they
    // are 0.
    const std::int64_t paragraph =
        std::int64_t{record[s3m::kParagraphTopInRecord]} << 16 | le16(&record[s3m::kParagraphInRecord]);
    return s3m::kParagraph * paragraph + s3mSampleBytes(record[s3m::kPackInRecord],
                                                        record[s3m::kFlagsInRecord],
                                                        le32(&record[s3m::kLengthInRecord]));
}

namespace {

using s3m::kOrderListOffset;
using s3m::kParagraph;
using s3m::kRecordMarker;
constexpr std::int64_t kRecordSize = static_cast<std::int64_t>(s3m::kRecordSize);
constexpr std::int64_t kMarkerInRecord = static_cast<std::int64_t>(s3m::kMarkerInRecord);

// The first record marker in [from, end), or end.
const std::uint8_t* findMarker(const std::uint8_t* from, const std::uint8_t* end) {
    const auto length = static_cast<std::ptrdiff_t>(kRecordMarker.size());
    while (end - from >= length) {
        const void* first =
            std::memchr(from, kRecordMarker[0], static_cast<std::size_t>(end - from - length + 1));
        if (first == nullptr) break;
        from = static_cast<const std::uint8_t*>(first);
        if (std::memcmp(from, kRecordMarker.data(), kRecordMarker.size()) == 0) return from;
        ++from;
    }
    return end;
}

// The slot of a table of `slots` (a power of two) that a block or node takes: a
// mixing hash of its number, so that the two ends of one find's walk, whose numbers
// lie a power of two apart for the largest record counts, do not take the same slot
// and push each other out at every find.
std::size_t slotOf(std::int64_t number, std::size_t slots) {
    const std::uint64_t mixed = static_cast<std::uint64_t>(number) * 0x9E3779B97F4A7C15ull;
    return static_cast<std::size_t>(mixed >> 40) & (slots - 1);
}

// What the walks of one find read through: the find's reader (its bulk reads, the
// size of the pass, the generation of the bytes) and the counters of the memory.
struct WalkBytes {
    FieldReader& reader;
    S3mWalkCounters& counters;
    std::int64_t fileSize;
    std::uint64_t generation;

    std::size_t peek(std::int64_t offset, void* destination, std::size_t count) {
        return reader.peek(offset, destination, count);
    }
};

struct RecordEnd {
    static constexpr std::int64_t kStride = kRecordSize;
    static std::int64_t of(const std::uint8_t* bytes, S3mWalkCounters& counters) {
        ++counters.recordsEvaluated;
        return s3mSampleEnd(std::span<const std::uint8_t, s3m::kRecordSize>(bytes, s3m::kRecordSize));
    }
};

struct TableEntry {
    static constexpr std::int64_t kStride = 2;
    static std::int64_t of(const std::uint8_t* bytes, S3mWalkCounters& counters) {
        ++counters.wordsEvaluated;
        return le16(bytes);
    }
};

// The largest value among evenly spaced elements of the file (Element says how wide
// they are and what each is worth), with the maxima of whole blocks of PerBlock
// elements remembered. A block is known by the file offset of its first element:
// elements whose offsets agree modulo the stride form one grid, and the blocks of a
// grid begin at that remainder plus a multiple of the block's width. The memory is a
// fixed table of Slots blocks, each slot kept by the blocks whose grid and block
// number map to it; a block that lost its slot is simply judged again. Entries carry
// the window's generation, so a file that changed size or another file never
// answers from the bytes of the one before.
template <typename Element, std::int64_t PerBlock, std::size_t Slots>
class GridBlockMaxima {
public:
    static constexpr std::int64_t kStride = Element::kStride;
    static constexpr std::int64_t kBlockBytes = kStride * PerBlock;
    static_assert((Slots & (Slots - 1)) == 0);

    // The largest value among the count elements from first (0 when count is 0, and
    // never below 0). nullopt when a read came up short.
    std::optional<std::int64_t> maximum(WalkBytes& scan, std::int64_t first, std::int64_t count) {
        const std::int64_t grid = first % kStride;
        const std::int64_t end = first + kStride * count;
        std::int64_t block = grid + (first - grid + kBlockBytes - 1) / kBlockBytes * kBlockBytes;
        if (block + kBlockBytes > end) return direct(scan, first, count);
        auto best = direct(scan, first, (block - first) / kStride);
        for (; best && block + kBlockBytes <= end; block += kBlockBytes) {
            const auto inBlock = blockMaximum(scan, block);
            if (!inBlock) return std::nullopt;
            best = std::max(*best, *inBlock);
        }
        if (!best) return std::nullopt;
        const auto tail = direct(scan, block, (end - block) / kStride);
        if (!tail) return std::nullopt;
        return std::max(*best, *tail);
    }

private:
    struct Slot {
        std::int64_t offset = -1;
        std::uint64_t generation = 0;
        std::int64_t maximum = 0;
    };

    // Reads and judges count elements from first, a block's width at a time.
    std::optional<std::int64_t> direct(WalkBytes& scan, std::int64_t first, std::int64_t count) {
        std::int64_t best = 0;
        while (count > 0) {
            const std::int64_t piece = std::min(count, PerBlock);
            const auto bytes = static_cast<std::size_t>(piece * kStride);
            if (scan.peek(first, buffer_.data(), bytes) != bytes) return std::nullopt;
            for (std::int64_t i = 0; i < piece; ++i) {
                best = std::max(best, Element::of(buffer_.data() + i * kStride, scan.counters));
            }
            first += piece * kStride;
            count -= piece;
        }
        return best;
    }

    std::optional<std::int64_t> blockMaximum(WalkBytes& scan, std::int64_t block) {
        if (slots_.empty()) slots_.resize(Slots);
        // Block numbers times the stride plus the grid: each block of each grid its own
        // number, spread over the slots.
        const auto index = slotOf(block / kBlockBytes * kStride + block % kStride, Slots);
        Slot& slot = slots_[index];
        const std::uint64_t generation = scan.generation;
        if (slot.offset == block && slot.generation == generation) return slot.maximum;
        const auto found = direct(scan, block, PerBlock);
        if (found) slot = {block, generation, *found};
        return found;
    }

    std::array<std::uint8_t, static_cast<std::size_t>(kBlockBytes)> buffer_{};
    std::vector<Slot> slots_;
};

// The maxima over runs of evenly spaced elements of one grid (the first look's
// records, the second look's table entries), in two levels above the elements:
// blocks of 64 elements and superblocks of 64 blocks (4,096 elements, more than an
// eighth of the longest run of 32,767). A node of either level keeps the prefix and
// suffix maxima of its 64 children, so a run that crosses node boundaries is the
// suffix of its first node, the prefix of its last and the nodes between, asked one
// level up: the longest run asks at most four nodes and seven superblock maxima,
// not hundreds of block maxima and the up to 126 elements at its ends. Only a run
// inside one node that touches neither of its ends, or whose node would reach
// beyond fileSize (and so is never built), is judged child by child: at most 63
// elements or block maxima. Nodes are kept by offset and generation as the block
// maxima are.
template <typename Element, std::size_t NodeSlots, std::size_t BlockSlots>
class RunMaxima {
public:
    // The largest value among the count elements from first (0 when count is 0).
    // nullopt when a read came up short.
    std::optional<std::int64_t> maximum(WalkBytes& scan, std::int64_t first, std::int64_t count) {
        const std::int64_t grid = first % kStride;
        const std::int64_t index = (first - grid) / kStride;
        return rangeMaximum(scan, grid, kRecordLevel, index, index + count);
    }

private:
    static constexpr std::int64_t kStride = Element::kStride;
    static constexpr std::int64_t kFanOut = 64;
    static constexpr int kRecordLevel = 0;
    static constexpr int kBlockLevel = 1;
    static constexpr int kSuperblockLevel = 2;

    struct Node {
        std::int64_t offset = -1;
        std::uint64_t generation = 0;
        std::array<std::int64_t, kFanOut> prefix{};  // prefix[i]: largest of children 0..i
        std::array<std::int64_t, kFanOut> suffix{};  // suffix[i]: largest of children i..63
    };
    static constexpr std::size_t kNodeSlots = NodeSlots;
    static_assert((NodeSlots & (NodeSlots - 1)) == 0);

    // Bytes covered by one item of a level: a record, a block, a superblock.
    static constexpr std::int64_t itemBytes(int level) {
        std::int64_t bytes = kStride;
        for (int i = 0; i < level; ++i) bytes *= kFanOut;
        return bytes;
    }

    // The largest value among the items [from, to) of a level on a grid.
    std::optional<std::int64_t> rangeMaximum(WalkBytes& scan, std::int64_t grid, int level, std::int64_t from,
                                             std::int64_t to) {
        if (from >= to) return 0;
        if (level == kSuperblockLevel) return itemsOneByOne(scan, grid, level, from, to);
        const std::int64_t firstNode = from / kFanOut;
        const std::int64_t lastNode = (to - 1) / kFanOut;
        if (firstNode == lastNode) return withinOneNode(scan, grid, level, from, to);
        const auto head = withinOneNode(scan, grid, level, from, (firstNode + 1) * kFanOut);
        if (!head) return std::nullopt;
        const auto middle = rangeMaximum(scan, grid, level + 1, firstNode + 1, lastNode);
        if (!middle) return std::nullopt;
        const auto tail = withinOneNode(scan, grid, level, lastNode * kFanOut, to);
        if (!tail) return std::nullopt;
        return std::max({*head, *middle, *tail});
    }

    // Items [from, to) that share their node: a prefix or suffix of it when the node
    // can be had, else one by one.
    std::optional<std::int64_t> withinOneNode(WalkBytes& scan, std::int64_t grid, int level,
                                              std::int64_t from, std::int64_t to) {
        const std::int64_t nodeIndex = from / kFanOut;
        const bool startsNode = from % kFanOut == 0;
        const bool endsNode = to % kFanOut == 0;
        if (startsNode || endsNode) {
            if (const Node* node = nodeAt(scan, grid, level + 1, nodeIndex)) {
                if (startsNode) return node->prefix[static_cast<std::size_t>((to - 1) % kFanOut)];
                return node->suffix[static_cast<std::size_t>(from % kFanOut)];
            }
        }
        return itemsOneByOne(scan, grid, level, from, to);
    }

    std::optional<std::int64_t> itemsOneByOne(WalkBytes& scan, std::int64_t grid, int level,
                                              std::int64_t from, std::int64_t to) {
        const std::int64_t bytes = itemBytes(level);
        if (level == kRecordLevel) return blockMaxima_.maximum(scan, grid + from * bytes, to - from);
        if (level == kBlockLevel)
            return blockMaxima_.maximum(scan, grid + from * bytes, (to - from) * kFanOut);
        std::int64_t best = 0;
        for (std::int64_t index = from; index < to; ++index) {
            const Node* node = nodeAt(scan, grid, level, index);
            if (!node) return std::nullopt;
            best = std::max(best, node->prefix[kFanOut - 1]);
        }
        return best;
    }

    // The node of a level (a block or superblock) by its index on the grid, built
    // from its children when it is not kept. nullptr when it reaches beyond fileSize
    // or a read came up short.
    const Node* nodeAt(WalkBytes& scan, std::int64_t grid, int level, std::int64_t index) {
        const std::int64_t bytes = itemBytes(level);
        const std::int64_t offset = grid + index * bytes;
        if (offset + bytes > scan.fileSize) return nullptr;
        std::vector<Node>& slots = level == kBlockLevel ? blocks_ : superblocks_;
        // A walk asks a block node at each end and the superblocks between, which its
        // neighbours on the other grids ask too: those need the room.
        const std::size_t slotCount = level == kBlockLevel ? kNodeSlots / 4 : kNodeSlots;
        if (slots.empty()) slots.resize(slotCount);
        // Node numbers times the stride plus the grid: each node of each grid its own
        // number, spread over the slots.
        Node& node = slots[slotOf(index * kStride + grid, slotCount)];
        const std::uint64_t generation = scan.generation;
        if (node.offset == offset && node.generation == generation) return &node;
        node.offset = -1;
        std::array<std::int64_t, kFanOut> children{};
        if (!childrenOf(scan, level, offset, children)) return nullptr;
        std::partial_sum(children.begin(), children.end(), node.prefix.begin(),
                         [](std::int64_t a, std::int64_t b) { return std::max(a, b); });
        std::partial_sum(children.rbegin(), children.rend(), node.suffix.rbegin(),
                         [](std::int64_t a, std::int64_t b) { return std::max(a, b); });
        node.offset = offset;
        node.generation = generation;
        return &node;
    }

    // The values of a node's 64 children: those of a block's elements, read at
    // once, or the maxima of a superblock's blocks.
    bool childrenOf(WalkBytes& scan, int level, std::int64_t offset,
                    std::array<std::int64_t, kFanOut>& children) {
        if (level == kBlockLevel) {
            if (scan.peek(offset, elements_.data(), elements_.size()) != elements_.size()) return false;
            for (std::size_t i = 0; i < children.size(); ++i) {
                children[i] =
                    Element::of(elements_.data() + static_cast<std::int64_t>(i) * kStride, scan.counters);
            }
            return true;
        }
        const std::int64_t blockBytes = itemBytes(kBlockLevel);
        for (std::size_t i = 0; i < children.size(); ++i) {
            const auto child =
                blockMaxima_.maximum(scan, offset + static_cast<std::int64_t>(i) * blockBytes, kFanOut);
            if (!child) return false;
            children[i] = *child;
        }
        return true;
    }

    // The maxima of single blocks, which a superblock is built from and a run inside
    // a superblock is judged by; the elements judged one by one are read through it.
    GridBlockMaxima<Element, kFanOut, BlockSlots> blockMaxima_;
    std::vector<Node> blocks_;
    std::vector<Node> superblocks_;
    std::array<std::uint8_t, static_cast<std::size_t>(kFanOut* kStride)> elements_{};
};

// The end of the record at an offset, remembered by offset for the second look,
// whose positions of one find recur in the finds after it.
class RecordEndMemo {
public:
    std::optional<std::int64_t> endAt(WalkBytes& scan, std::int64_t offset) {
        if (slots_.empty()) slots_.resize(kSlots);
        Slot& slot = slots_[static_cast<std::size_t>(offset / kParagraph) & (kSlots - 1)];
        const std::uint64_t generation = scan.generation;
        if (slot.offset == offset && slot.generation == generation) return slot.end;
        std::array<std::uint8_t, s3m::kRecordSize> record;
        if (scan.peek(offset, record.data(), record.size()) != record.size()) return std::nullopt;
        slot = {offset, generation, RecordEnd::of(record.data(), scan.counters)};
        return slot.end;
    }

private:
    static constexpr std::size_t kSlots = std::size_t{1} << 14;
    struct Slot {
        std::int64_t offset = -1;
        std::uint64_t generation = 0;
        std::int64_t end = 0;
    };
    std::vector<Slot> slots_;
};

// Where the next record with an end above 0 begins on a grid of records 16 bytes
// apart, searched forward from a point that moves with the scan. A find's records
// all stand on the grid of its start (start + 16 × position), so a marker, or a
// marked record whose end is 0, on any other grid or below the find says nothing
// about it. Each grid keeps its own search, and each byte is searched about once per
// grid the finds ask about while they move on.
class LiveRecordSearch {
public:
    // True when such a record begins at an offset from `from` to `last` on the grid
    // of `from`; the records up to last + 80 must lie below fileSize. nullopt when a
    // read came up short.
    std::optional<bool> startsWithin(WalkBytes& scan, RecordEndMemo& ends, std::int64_t from,
                                     std::int64_t last) {
        Grid& grid = grids_[static_cast<std::size_t>(from % kParagraph)];
        const std::uint64_t generation = scan.generation;
        const bool recordLeftBehind = grid.record >= 0 && grid.record < from;
        if (generation != grid.generation || from < grid.from || recordLeftBehind) {
            grid.generation = generation;
            grid.searchedTo = from;
            grid.record = -1;
        }
        grid.from = from;
        grid.searchedTo = std::max(grid.searchedTo, from);
        while (grid.record < 0 && grid.searchedTo <= last) {
            if (!searchPiece(scan, ends, grid)) return std::nullopt;
        }
        return grid.record >= 0 && grid.record <= last;
    }

private:
    static constexpr std::int64_t kPiece = 64 << 10;
    static constexpr auto kMarkerLength = static_cast<std::int64_t>(kRecordMarker.size());

    struct Grid {
        std::uint64_t generation = 0;
        std::int64_t from = 0;
        std::int64_t searchedTo = 0;  // record starts below it and from `from` on are searched
        std::int64_t record = -1;     // the first live one found from `from` on, or -1
    };

    // Searches a piece of record starts from searchedTo on, beyond the one asked for if
    // the file holds them: the finds that follow ask the bytes behind it, and one read
    // serves thousands of them.
    bool searchPiece(WalkBytes& scan, RecordEndMemo& ends, Grid& grid) {
        const std::int64_t lastStart = scan.fileSize - kRecordSize;
        const std::int64_t starts = std::min(kPiece, lastStart + 1 - grid.searchedTo);
        const std::int64_t firstMarker = grid.searchedTo + kMarkerInRecord;
        const auto bytes = static_cast<std::size_t>(starts + kMarkerLength - 1);
        if (scan.peek(firstMarker, buffer_.data(), bytes) != bytes) return false;
        scan.counters.bytesSearched += bytes;
        const std::uint8_t* const begin = buffer_.data();
        const std::uint8_t* const end = begin + bytes;
        for (const std::uint8_t* hit = begin;; ++hit) {
            hit = findMarker(hit, end);
            if (hit == end) break;
            const std::int64_t record = grid.searchedTo + (hit - begin);
            if ((record - grid.from) % kParagraph != 0) continue;
            const auto recordEnd = ends.endAt(scan, record);
            if (!recordEnd) return false;
            if (*recordEnd > 0) {
                grid.record = record;
                break;
            }
        }
        grid.searchedTo += starts;
        return true;
    }

    std::array<Grid, static_cast<std::size_t>(kParagraph)> grids_{};
    std::array<std::uint8_t, static_cast<std::size_t>(kPiece) + 3> buffer_{};
};

}  // namespace

// What the walks remember between finds: about 2 MiB in all, allocated at the
// first S3M find.
struct S3mWalkTables {
    // 256 block nodes and 1,024 superblock nodes (1.3 MiB in all) and 8,192 block
    // maxima: with fewer superblock nodes, the walks of a file of nothing but
    // "SCRMSCRS" (ten grids) push each other's nodes out, and each find judges 72
    // records instead of 3.
    RunMaxima<RecordEnd, std::size_t{1} << 10, std::size_t{1} << 13> recordRuns;
    // Entries of 2 bytes: two grids only, so fewer nodes and blocks serve.
    RunMaxima<TableEntry, std::size_t{1} << 7, std::size_t{1} << 10> tableRuns;
    LiveRecordSearch liveRecords;
    RecordEndMemo recordEnds;
    std::vector<std::uint8_t> table;
};

namespace {

// The first look record by record, one field read each: a record beyond the end of
// the file, or one that comes up short, spends the reader.
std::optional<std::int64_t> walkRecordByRecord(WalkBytes& scan, std::int64_t first, int count) {
    std::int64_t largestEnd = 0;
    std::array<std::uint8_t, s3m::kRecordSize> record;
    for (int i = 0; i < count; ++i) {
        if (!scan.reader.read(first + kRecordSize * i, record)) return std::nullopt;
        largestEnd = std::max(largestEnd, RecordEnd::of(record.data(), scan.counters));
    }
    return largestEnd;
}

// The second look's records one by one, from the window and the memo, up to the
// first whose end lies beyond the file.
std::optional<std::int64_t> largestEndOfListedRecords(WalkBytes& scan, S3mWalkTables& memory,
                                                      std::int64_t start, std::int64_t tableOffset,
                                                      int count) {
    memory.table.resize(2 * static_cast<std::size_t>(count));
    if (scan.peek(tableOffset, memory.table.data(), memory.table.size()) != memory.table.size()) {
        return std::nullopt;
    }
    const std::int64_t endsBeyondFile = scan.fileSize - start;
    std::int64_t largestEnd = 0;
    for (std::size_t i = 0; i < memory.table.size(); i += 2) {
        ++scan.counters.wordsEvaluated;
        const auto end = memory.recordEnds.endAt(scan, start + kParagraph * le16(&memory.table[i]));
        if (!end) return std::nullopt;
        if (*end > endsBeyondFile) return end;
        largestEnd = std::max(largestEnd, *end);
    }
    return largestEnd;
}

}  // namespace

S3mWalkMemory::S3mWalkMemory() = default;
S3mWalkMemory::~S3mWalkMemory() = default;

S3mWalkTables& S3mWalkMemory::tables() {
    if (!tables_) tables_ = std::make_unique<S3mWalkTables>();
    return *tables_;
}

std::optional<std::int64_t> s3mLargestEndOfRecordRun(FieldReader& reader, S3mWalkMemory& memory,
                                                     std::int64_t first, int count) {
    if (count < 1) return 0;
    WalkBytes scan{reader, memory.counters, reader.fileSize(), reader.generation()};
    const std::int64_t end = first + kRecordSize * count;
    if (end > scan.fileSize) {
        // A record beyond the end of the file is missing, whatever the records before
        // it hold: the reader says so without a read.
        std::array<std::uint8_t, s3m::kRecordSize> last;
        reader.read(end - kRecordSize, last);
        return std::nullopt;
    }
    const auto largestEnd = memory.tables().recordRuns.maximum(scan, first, count);
    if (largestEnd) return largestEnd;
    return walkRecordByRecord(scan, first, count);
}

std::optional<std::int64_t> s3mLargestEndByPositionTable(FieldReader& reader, S3mWalkMemory& walks,
                                                         std::int64_t start, std::uint16_t orders,
                                                         int count) {
    WalkBytes scan{reader, walks.counters, reader.fileSize(), reader.generation()};
    const std::int64_t tableOffset = start + kOrderListOffset + orders;
    // A table or a listed record beyond the end of the file: the find is no module.
    if (count < 1 || tableOffset + 2 * std::int64_t{count} > scan.fileSize) return std::nullopt;
    S3mWalkTables& memory = walks.tables();
    const auto largestPosition = memory.tableRuns.maximum(scan, tableOffset, count);
    if (!largestPosition) return std::nullopt;
    // The record at the largest position ends furthest on: when it fits, all fit.
    const std::int64_t lastRecord = start + kParagraph * *largestPosition;
    if (lastRecord + kRecordSize > scan.fileSize) return std::nullopt;
    // Without a record that ends above 0 in reach of the positions, every listed
    // record's end is 0.
    const auto liveInReach = memory.liveRecords.startsWithin(scan, memory.recordEnds, start, lastRecord);
    if (!liveInReach) return std::nullopt;
    if (!*liveInReach) return 0;
    return largestEndOfListedRecords(scan, memory, start, tableOffset, count);
}

}  // namespace tunedrg
