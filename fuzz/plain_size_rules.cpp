// The size rules, plainly.
#include "plain_size_rules.hpp"

#include <algorithm>
#include <array>
#include <cstring>

#include "formats/core/byte_order.hpp"
#include "formats/sampled/wave_voice.hpp"
#include "formats/trackers/mod.hpp"
#include "formats/trackers/mtm.hpp"
#include "formats/trackers/s3m_record_walk.hpp"
#include "formats/trackers/scream_tracker.hpp"

namespace tunedrg::fuzz {

namespace {

// The file's bytes with a bounds test on every field.
class Bytes {
public:
    // Holds only a view, so the scanned bytes must outlive this object.
    explicit Bytes(std::span<const std::uint8_t> file) : file_(file) {}
    std::int64_t size() const { return static_cast<std::int64_t>(file_.size()); }
    // A count that ends exactly at the end of the file still fits; negative offsets and counts are
    // refused, so callers may test an offset reckoned backwards from a find.
    bool has(std::int64_t offset, std::int64_t count) const {
        return offset >= 0 && count >= 0 && offset + count <= size();
    }
    // Tests nothing itself: each caller first proves the range with has() or an equivalent bound.
    const std::uint8_t* at(std::int64_t offset) const { return file_.data() + offset; }

private:
    std::span<const std::uint8_t> file_;
};

// The last step of the rules: a size of zero or less, or an end beyond the file, means no find. In
// a file of 150 bytes, start 100 with size 50 passes and size 51 does not.
std::optional<PlainFind> inFile(const Bytes& bytes, std::int64_t start, std::int64_t size) {
    if (size <= 0 || start + size > bytes.size()) return std::nullopt;
    return PlainFind{start, size};
}

// The find lies 20 bytes into the module, so the start is reckoned back from it and the 0x1A is
// tested at offset 28 of the module.
std::optional<PlainFind> plainStm(const Bytes& bytes, std::int64_t find) {
    if (!bytes.has(find + 8, 1) || *bytes.at(find + 8) != 0x1A || find < 20) return std::nullopt;
    const std::int64_t start = find - 20;
    if (!bytes.has(start, 20)) return std::nullopt;
    std::array<StmSample, kStmSampleCount> samples;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const std::int64_t record = start + 48 + 32 * static_cast<std::int64_t>(i);
        if (!bytes.has(record + 16, 2)) return std::nullopt;
        samples[i].length = le16(bytes.at(record + 16));
        // An empty sample keeps its default paragraph; the field is not read.
        if (samples[i].length == 0) continue;
        if (!bytes.has(record + 14, 2)) return std::nullopt;
        samples[i].paragraph = le16(bytes.at(record + 14));
    }
    return inFile(bytes, start, stmSize(samples));
}

// Reads count records of 80 bytes standing one after another and gives the largest sample end, 0
// when count is zero or negative. One record cut off by the end of the file voids the whole
// result.
std::optional<std::int64_t> largestRecordEnd(const Bytes& bytes, std::int64_t first, int count) {
    std::int64_t largest = 0;
    for (int i = 0; i < count; ++i) {
        const std::int64_t record = first + 80 * static_cast<std::int64_t>(i);
        if (!bytes.has(record, 80)) return std::nullopt;
        largest = std::max(largest, s3mSampleEnd(std::span<const std::uint8_t, 80>(bytes.at(record), 80)));
    }
    return largest;
}

std::optional<PlainFind> plainS3m(const Bytes& bytes, std::int64_t find) {
    if (find < 44) return std::nullopt;
    const std::int64_t start = find - 44;
    if (!bytes.has(start, 28) || !bytes.has(start + 32, 6)) return std::nullopt;
    const std::uint16_t orders = le16(bytes.at(start + 32));
    const std::uint16_t instruments = le16(bytes.at(start + 34));
    const std::uint16_t patterns = le16(bytes.at(start + 36));
    // Taken as signed: a count of 0x8000 or more turns negative, both looks are passed over, and
    // the end of 0 is rejected by inFile.
    const auto count = static_cast<std::int16_t>(instruments);
    const auto firstLook =
        largestRecordEnd(bytes, start + 96 + s3mRecordsOffset(orders, instruments, patterns), count);
    if (!firstLook) return std::nullopt;
    std::int64_t end = *firstLook;
    // Second look, only when the records read in a row gave no end: each record is now found
    // through the table of 16-bit entries behind the orders. An entry counts in units of 16 bytes
    // from the module's start, so 0x20 leads to offset 512.
    if (end == 0 && count >= 1 && count <= 255) {
        const std::int64_t table = start + 96 + orders;
        if (!bytes.has(table, 2 * std::int64_t{count})) return std::nullopt;
        for (int i = 0; i < count; ++i) {
            const auto listed = largestRecordEnd(bytes, start + 16 * le16(bytes.at(table + 2 * i)), 1);
            if (!listed) return std::nullopt;
            end = std::max(end, *listed);
        }
    }
    return inFile(bytes, start, end);
}

// tagOffset is the distance from the module's start to the find: 1080 when the find is the tag's
// first byte, 1081 when a digit stands before it. The 1084 bytes tested here cover every field
// read below.
std::optional<PlainFind> plainMod(const Bytes& bytes, std::int64_t find, std::int64_t tagOffset,
                                  int channels) {
    if (find < tagOffset) return std::nullopt;
    const std::int64_t start = find - tagOffset;
    if (!bytes.has(start, 1084)) return std::nullopt;
    ModSizeFields fields;
    std::memcpy(fields.orders.data(), bytes.at(start + 952), fields.orders.size());
    for (std::size_t i = 0; i < kModSampleCount; ++i)
        fields.sampleLengthWords[i] = be16(bytes.at(start + 42 + 30 * static_cast<std::int64_t>(i)));
    return inFile(bytes, start, modSize(fields, channels));
}

// The channel count is the digit just before the find, so "6" gives 6 channels; 0 and other
// characters are no find.
std::optional<PlainFind> plainDigitMod(const Bytes& bytes, std::int64_t find) {
    if (find < 1081 || !bytes.has(find - 1, 1)) return std::nullopt;
    const std::uint8_t digit = *bytes.at(find - 1);
    if (digit < '1' || digit > '9') return std::nullopt;
    return plainMod(bytes, find, 1081, digit - '0');
}

std::optional<PlainFind> plainMtm(const Bytes& bytes, std::int64_t find) {
    if (!bytes.has(find, 31)) return std::nullopt;
    const MtmHeaderCounts counts{.tracks = le16(bytes.at(find + 24)),
                                 .lastPattern = *bytes.at(find + 26),
                                 .commentLength = le16(bytes.at(find + 28)),
                                 .samples = *bytes.at(find + 30)};
    std::int64_t size = mtmSizeBeforeSamples(counts);
    // Sample records are 37 bytes each behind the 66-byte header, with the length 22 bytes into
    // the record. Each length is added to the size of what precedes the sample data.
    for (std::int64_t i = 0; i < counts.samples; ++i) {
        const std::int64_t length = find + 66 + 37 * i + 22;
        if (!bytes.has(length, 4)) return std::nullopt;
        size += le32(bytes.at(length));
    }
    return inFile(bytes, find, size);
}

std::optional<PlainFind> plainWave(const Bytes& bytes, std::int64_t find) {
    if (!bytes.has(find + 4, 4)) return std::nullopt;
    const std::int64_t declared = waveSize(le32(bytes.at(find + 4)));
    // Without the "WAVE" mark there are no chunks to walk, and the declared size stands alone.
    if (!bytes.has(find + 8, 4) || std::memcmp(bytes.at(find + 8), "WAVE", 4) != 0)
        return inFile(bytes, find, declared);
    const std::int64_t declaredEnd = find + declared;
    const std::int64_t walkEnd = std::min(declaredEnd, bytes.size());
    // The loop condition keeps each 8-byte chunk header inside both the file and the declared
    // size, so the reads below need no test of their own.
    for (std::int64_t chunk = find + 12; chunk + 8 <= walkEnd;) {
        const std::uint32_t length = le32(bytes.at(chunk + 4));
        if (std::memcmp(bytes.at(chunk), "data", 4) == 0) {
            const std::int64_t dataEnd = chunk + 8 + length;
            // The data chunk's end overrides the declared size in two cases, provided it lies
            // within the file: the data runs past the declared end, or the declared end lies past
            // the file. Otherwise the declared size is kept. Only the first data chunk is looked
            // at.
            if (dataEnd <= bytes.size() && (dataEnd > declaredEnd || declaredEnd > bytes.size()))
                return inFile(bytes, find, dataEnd - find);
            break;
        }
        // Chunks are padded to an even length: a length of 5 moves on by 8 + 5 + 1 = 14.
        chunk += 8 + std::int64_t{length} + (length & 1);
    }
    return inFile(bytes, find, declared);
}

std::optional<PlainFind> plainMidi(const Bytes& bytes, std::int64_t find) {
    if (!bytes.has(find + 7, 1)) return std::nullopt;
    // Only the low byte of the header length is used; a value of 6 puts the first track at find +
    // 14.
    std::int64_t chunk = find + *bytes.at(find + 7) + 8;
    for (;;) {
        if (!bytes.has(chunk, 4)) break;  // no room for another chunk: the file is whole
        if (std::memcmp(bytes.at(chunk), "MTrk", 4) != 0) break;
        if (!bytes.has(chunk + 4, 4)) return std::nullopt;
        // Moves on by at least 8, so the walk ends. A track running past the file leaves chunk
        // beyond its end, which inFile then rejects.
        chunk += 8 + static_cast<std::int64_t>(be32(bytes.at(chunk + 4)));
        if (chunk >= bytes.size()) break;
    }
    return inFile(bytes, find, chunk - find);
}

// Walks the blocks from the offset stored at byte 20 until one ends the walk. With a first block
// at 26, of type 1 and length 100, the next is at 26 + 4 + 100 = 130; a type 0 there gives a size
// of 131.
std::optional<PlainFind> plainVoice(const Bytes& bytes, std::int64_t find) {
    if (!bytes.has(find + 20, 2)) return std::nullopt;
    std::int64_t block = find + le16(bytes.at(find + 20));
    for (;;) {
        // A block that claims more bytes than the file has leads here, and there is no find.
        if (!bytes.has(block, 1)) return std::nullopt;
        const std::uint8_t type = *bytes.at(block);
        // The byte that ends the walk counts as part of the file, hence the block + 1 below. A
        // type byte that is the file's last byte ends it too, whatever its value.
        if (type == 0 || type > 9 || block + 1 >= bytes.size()) break;
        if (!bytes.has(block + 1, 3)) return std::nullopt;
        block += 4 + static_cast<std::int64_t>(le24(bytes.at(block + 1)));
        if (block == bytes.size())
            return inFile(bytes, find, block - find);  // the last body ends with the file
    }
    return inFile(bytes, find, block + 1 - find);
}

}  // namespace

// Slots from 16 up must be kept out by the caller, since they would fall into the default case.
std::optional<PlainFind> plainFind(std::size_t slot, std::span<const std::uint8_t> file, std::int64_t find) {
    const Bytes bytes(file);
    switch (slot + 1) {
    case 1:
        return plainStm(bytes, find);
    case 2:
        return plainS3m(bytes, find);
    case 3:
        return plainMod(bytes, find, 1080, 4);
    case 4:
    case 6:
        return plainDigitMod(bytes, find);
    case 7:
        return plainMtm(bytes, find);
    case 14:
        return plainWave(bytes, find);
    case 15:
        return plainMidi(bytes, find);
    case 16:
        return plainVoice(bytes, find);
    default:  // "10CH" to "16CH"
        if (!bytes.has(find + 1, 1)) return std::nullopt;
        // The find is the tag's first byte, so its second digit completes the count: "12CH" gives
        // 10 + 2 = 12 channels.
        return plainMod(bytes, find, 1080, 10 + (*bytes.at(find + 1) - '0'));
    }
}

}  // namespace tunedrg::fuzz
