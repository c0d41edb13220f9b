// OctaMED modules (MMD0, MMD1, MMD2, MMD3), which start with their pattern.
//
// Every offset a module holds counts from the module's first byte (the find); all
// fields big-endian.
// File header, 52 bytes:
//      0   4  "MMD0" .. "MMD3"                 the pattern
//      4   4  module length                    the size of the module
//      8   4  song record offset               788-byte record
//     12   4  player state                     not read
//     16   4  block table offset               4 bytes per block
//     20   4  flags and reserved               not read
//     24   4  instrument table offset          4 bytes per instrument, 0: none
//     28   4  reserved                         not read
//     32   4  expansion header offset          80-byte header, 0: none
//     36  16  reserved and player state        not read
// Song record, at its offset:
//      0 504  63 sample entries of 8 bytes     not read
//    504   2  block count
//    506 281  play sequence, tempo, volumes    not read
//    787   1  instrument count
// Expansion header, at its offset:
//     44   4  song name offset                 0: no name
//     48   4  song name length                 the name ends at its first zero byte
//
// The module length is the format's own statement of the module's size, written by the
// tracker when it saves the module; players load by the pointers and never read it. The
// size is that length, accepted when it covers the header and every structure the
// header points to: a length that ends before any of them cannot be the module's, and
// the find is rejected. The blocks and instruments themselves are not walked: that
// would cost a read per block and instrument for every find, and a length that covers
// the tables already marks a module saved whole.
#include "formats/trackers/octamed.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <span>

#include "formats/core/byte_order.hpp"
#include "platform/cp866.hpp"

namespace tunedrg {

namespace {

constexpr std::int64_t kHeaderSize = 52;
constexpr std::int64_t kModuleLengthOffset = 4;
constexpr std::int64_t kSongOffsetField = 8;
constexpr std::int64_t kBlockTableField = 16;
constexpr std::int64_t kInstrumentTableField = 24;
constexpr std::int64_t kExpansionField = 32;

constexpr std::int64_t kSampleEntriesSize = 63 * 8;
constexpr std::int64_t kBlockCountInSong = kSampleEntriesSize;
constexpr std::int64_t kInstrumentCountInSong = 787;
constexpr std::int64_t kSongRecordSize = 788;

constexpr std::int64_t kExpansionSize = 80;
constexpr std::int64_t kSongNameOffsetInExpansion = 44;
constexpr std::int64_t kSongNameLengthInExpansion = 48;

constexpr std::int64_t kPointerSize = 4;
// No other pattern can start inside "MMDn" at the next three bytes, but other formats'
// patterns may: move on by one.
constexpr std::int64_t kMedRejectAdvance = 1;

// Header: pattern, length, song, player state, blocks, flags, instruments, reserved,
// expansion, reserved and player state.
static_assert(4 + 4 + 4 + 4 + 4 + 4 + 4 + 4 + 4 + 16 == kHeaderSize);
// Song record: sample entries, block count, song length, 256-byte sequence, tempo,
// transpose, flags, flags, ticks, 16 track volumes, master volume, instrument count.
static_assert(kSampleEntriesSize + 2 + 2 + 256 + 2 + 1 + 1 + 1 + 1 + 16 + 1 + 1 == kSongRecordSize);
static_assert(kInstrumentCountInSong == kSongRecordSize - 1);
// Expansion header: 20 fields of 4 bytes, the song name's pointer and length the 12th and 13th.
static_assert(kSongNameOffsetInExpansion == 11 * 4 && kExpansionSize == 20 * 4);

constexpr Cp866Text kMedHeader{"Найден MED"};

// The song name as a title, when it lies wholly inside the module: its bytes up to
// the first zero, at most a title's capacity.
std::optional<Title> songName(FieldReader& reader, std::int64_t start, std::int64_t size,
                              std::uint32_t nameOffset, std::uint32_t nameLength) {
    if (nameOffset == 0 || nameLength == 0) return std::nullopt;
    if (nameOffset < kHeaderSize || std::int64_t{nameOffset} + nameLength > size) return std::nullopt;
    std::array<std::uint8_t, Title::kCapacity> name{};
    const auto count = std::min<std::size_t>(nameLength, name.size());
    if (!reader.read(start + nameOffset, std::span<std::uint8_t>(name.data(), count))) return std::nullopt;
    const auto end = std::find(name.begin(), name.begin() + static_cast<std::ptrdiff_t>(count), 0);
    const auto length = static_cast<std::size_t>(end - name.begin());
    if (length == 0) return std::nullopt;
    return Title(std::span<const std::uint8_t>(name.data(), length), false);
}

}  // namespace

std::int64_t medModuleSize(const MedLayout& layout) {
    const std::int64_t length = layout.moduleLength;
    const std::int64_t structuresEnd = std::max(
        {kHeaderSize, layout.songEnd, layout.blockTableEnd, layout.sampleTableEnd, layout.expansionEnd});
    return structuresEnd <= length ? length : 0;
}

Verdict recognizeMed(FieldReader& reader) {
    const std::int64_t start = reader.find();
    const auto moduleLength = reader.be32(start + kModuleLengthOffset);
    const auto songOffset = reader.be32(start + kSongOffsetField);
    const auto blockTable = reader.be32(start + kBlockTableField);
    const auto instrumentTable = reader.be32(start + kInstrumentTableField);
    const auto expansion = reader.be32(start + kExpansionField);
    if (!expansion) return missingField(reader, kMedRejectAdvance);
    // Every structure lies behind the header; the song record and the block table are
    // always there.
    const auto behindHeader = [](std::uint32_t offset) { return offset >= kHeaderSize; };
    if (!behindHeader(*songOffset) || !behindHeader(*blockTable)) return Verdict::rejected(kMedRejectAdvance);
    if ((*instrumentTable != 0 && !behindHeader(*instrumentTable)) ||
        (*expansion != 0 && !behindHeader(*expansion)))
        return Verdict::rejected(kMedRejectAdvance);
    // The module must lie in the file before its structures are read.
    if (!rangeFits(start, *moduleLength, reader.fileSize())) return Verdict::rejected(kMedRejectAdvance);

    // The song record and the expansion header are read only once the length covers
    // them: inside the module, which lies in the file, no read can fall short.
    MedLayout layout{.moduleLength = *moduleLength, .songEnd = std::int64_t{*songOffset} + kSongRecordSize};
    if (*expansion != 0) layout.expansionEnd = std::int64_t{*expansion} + kExpansionSize;
    if (medModuleSize(layout) == 0) return Verdict::rejected(kMedRejectAdvance);
    const std::int64_t song = start + *songOffset;
    const auto blocks = reader.be16(song + kBlockCountInSong);
    const auto instruments = reader.u8(song + kInstrumentCountInSong);
    if (!instruments) return missingField(reader, kMedRejectAdvance);
    layout.blockTableEnd = std::int64_t{*blockTable} + kPointerSize * *blocks;
    if (*instrumentTable != 0)
        layout.sampleTableEnd = std::int64_t{*instrumentTable} + kPointerSize * *instruments;
    const std::int64_t size = medModuleSize(layout);
    if (size == 0) return Verdict::rejected(kMedRejectAdvance);

    std::optional<Title> title;
    if (*expansion != 0) {
        const auto nameOffset = reader.be32(start + *expansion + kSongNameOffsetInExpansion);
        const auto nameLength = reader.be32(start + *expansion + kSongNameLengthInExpansion);
        if (!nameLength) return missingField(reader, kMedRejectAdvance);
        title = songName(reader, start, size, *nameOffset, *nameLength);
        if (reader.spent()) return missingField(reader, kMedRejectAdvance);
    }
    return foundBehindItsEnd(reader.find(), kMedHeader, "med", ".med", start, size, title);
}

// The format as the signature table lists it.
namespace {

using namespace std::string_view_literals;

// "MMD" and a version digit 0 to 3.
constexpr ByteClass kVersions = ByteClass::where([](std::uint8_t b) { return b >= '0' && b <= '3'; });
constexpr FormatRow kFormatRows[] = {{SearchPattern("MMD0"sv, 3, kVersions), judgedBy<recognizeMed>}};
constexpr FormatSwitch kFormatSwitches[] = {{"/MED", "/med"}};

}  // namespace

constinit const FormatDescriptor kMedFormat = describeFormat("med", kFormatRows, kFormatSwitches);

}  // namespace tunedrg
