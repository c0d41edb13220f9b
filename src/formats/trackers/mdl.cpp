// Digitrakker modules (MDL): a version byte and a run of blocks, each with its length.
//
// Module, from its first byte (the find); all fields little-endian:
//      0    4  "DMDL"                          the pattern
//      4    1  version                         below 20h (high nibble: the layout)
//      5       blocks, each:
//   +0    2  id                              two letters, below
//   +2    4  body length L                   the next block is at +6 + L
//   +6    L  body
// The ids: IN (info), ME (message), PA (patterns), PN (pattern names), TR (tracks),
// II (instruments), VE PE FE (envelopes), IS (sample records), SA (sample data). The
// order of the blocks is free; the tracker writes IN first and SA last.
// The info block:
//   +0   32  title                           shown in the report
//  +32   20  composer                        not read
//  +52    2  order count                     the order list follows the 39 bytes of
//  +54   37  restart, volume, speed, tempo,  restart, volumes, speeds and channel
//            32 channel settings             settings, then 8-byte channel names
//  +91       order list, one byte an order
//
// Nothing stores the module's length: it ends where its blocks end. The walk ends at
// the first id that is not one of the eleven, or that the module has held already (no
// player reads a second IS, SA, II or PA block, and the tracker writes each block
// once), and at the end of the file. A block with a known id whose body runs past the
// end of the file is a module cut short: the find is rejected, since a copy would lose
// patterns or samples. A module without an info block is no module a player loads.
#include "formats/trackers/mdl.hpp"

#include <algorithm>
#include <array>
#include <string_view>

#include "formats/core/byte_order.hpp"
#include "platform/cp866.hpp"

namespace tunedrg {

namespace {

constexpr std::int64_t kVersionOffset = 4;
constexpr std::uint8_t kVersionLimit = 0x20;
constexpr std::int64_t kFirstBlock = 5;
constexpr std::int64_t kBlockHeaderSize = 6;
constexpr std::int64_t kLengthInBlockHeader = 2;
constexpr std::size_t kTitleLength = 32;
constexpr std::int64_t kOrderCountInInfo = 52;
constexpr std::int64_t kOrderListInInfo = 91;
constexpr std::int64_t kAdvance = 1;

// Title 32, composer 20, order count 2, restart 2, global volume, speed, tempo, 32
// channel settings.
static_assert(32 + 20 == kOrderCountInInfo && kOrderCountInInfo + 2 + 2 + 1 + 1 + 1 + 32 == kOrderListInInfo);
static_assert(kMdlMaxBytesRead == 1 + kBlockHeaderSize * (kMdlBlockKinds + 1) + 2 + 32);

using BlockId = std::array<std::uint8_t, 2>;
constexpr BlockId id(std::string_view text) {
    return {static_cast<std::uint8_t>(text[0]), static_cast<std::uint8_t>(text[1])};
}
constexpr BlockId kInfo = id("IN");
constexpr std::array<BlockId, kMdlBlockKinds> kKnownIds = {kInfo,    id("ME"), id("PA"), id("PN"),
                                                           id("TR"), id("II"), id("VE"), id("PE"),
                                                           id("FE"), id("IS"), id("SA")};

constexpr Cp866Text kHeader{"Найден MDL"};

// The index of a known id, or kMdlBlockKinds.
std::size_t kindOf(const BlockId& blockId) {
    return static_cast<std::size_t>(std::find(kKnownIds.begin(), kKnownIds.end(), blockId) -
                                    kKnownIds.begin());
}

}  // namespace

Verdict recognizeMdl(FieldReader& reader) {
    const std::int64_t start = reader.find();
    const auto version = reader.u8(start + kVersionOffset);
    if (!version) return missingField(reader, kAdvance);
    if (*version >= kVersionLimit) return Verdict::rejected(kAdvance);

    std::array<bool, kMdlBlockKinds> held{};
    std::int64_t info = -1;  // the info block's body
    std::int64_t block = start + kFirstBlock;
    while (reader.contains(block, kBlockHeaderSize)) {
        std::array<std::uint8_t, kBlockHeaderSize> header;
        if (!reader.read(block, header)) return missingField(reader, kAdvance);
        const std::size_t kind = kindOf({header[0], header[1]});
        if (kind == kMdlBlockKinds || held[kind]) break;
        held[kind] = true;
        const std::int64_t body = block + kBlockHeaderSize;
        const std::int64_t length = le32(header.data() + kLengthInBlockHeader);
        if (!reader.contains(body, length)) return Verdict::rejected(kAdvance);
        if (kKnownIds[kind] == kInfo) {
            if (length < kOrderListInInfo) return Verdict::rejected(kAdvance);
            const auto orders = reader.le16(body + kOrderCountInInfo);
            if (!orders) return missingField(reader, kAdvance);
            if (length < kOrderListInInfo + *orders) return Verdict::rejected(kAdvance);
            info = body;
        }
        block = body + length;
    }
    if (info < 0) return Verdict::rejected(kAdvance);

    const std::int64_t size = block - start;
    if (!rangeFits(start, size, reader.fileSize())) return Verdict::rejected(kAdvance);
    std::array<std::uint8_t, kTitleLength> title;
    if (!reader.read(info, title)) return missingField(reader, kAdvance);
    return foundBehindItsEnd(reader.find(), kHeader, "mdl", ".mdl", start, size, Title(title, false));
}

// The format as the signature table lists it.
namespace {

using namespace std::string_view_literals;

constexpr FormatRow kFormatRows[] = {{"DMDL"sv, judgedBy<recognizeMdl>}};
constexpr FormatSwitch kFormatSwitches[] = {{"/MDL", "/mdl"}};

}  // namespace

constinit const FormatDescriptor kMdlFormat = describeFormat("mdl", kFormatRows, kFormatSwitches);

}  // namespace tunedrg
