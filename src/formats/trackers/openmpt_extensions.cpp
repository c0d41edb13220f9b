// Walks of the extension data behind XM and IT modules (map in the header).
#include "formats/trackers/openmpt_extensions.hpp"

#include <algorithm>
#include <array>
#include <string_view>

#include "formats/core/byte_order.hpp"

namespace tunedrg {

namespace {

constexpr std::int64_t kChunkHeaderSize = 8;     // ID, LE32 length
constexpr std::int64_t kPropertyHeaderSize = 6;  // code, LE16 size
constexpr std::int64_t kBlockMarkerSize = 4;     // "XTPM", "STPM"
static_assert(4 + 4 == kChunkHeaderSize && 4 + 2 == kPropertyHeaderSize);

// A property code as the value of its four stored bytes read little-endian. OpenMPT
// names its codes as it writes them: most are written as a big-endian constant stored
// little-endian, so the bytes of "VR.." lie in the file as "..RV" (wordBackwards); a
// few are stored as named ("PTTF", "AUTH").
constexpr std::uint32_t codeValue(std::string_view name, bool wordBackwards) {
    std::uint8_t stored[4];
    for (int i = 0; i < 4; ++i) {
        stored[i] = static_cast<std::uint8_t>(name[static_cast<std::size_t>(wordBackwards ? 3 - i : i)]);
    }
    return le32(stored);
}

template <std::size_t Backwards, std::size_t AsNamed>
constexpr auto sortedCodes(const std::array<std::string_view, Backwards>& backwards,
                           const std::array<std::string_view, AsNamed>& asNamed) {
    std::array<std::uint32_t, Backwards + AsNamed> codes{};
    for (std::size_t i = 0; i < Backwards; ++i) codes[i] = codeValue(backwards[i], true);
    for (std::size_t i = 0; i < AsNamed; ++i) codes[Backwards + i] = codeValue(asNamed[i], false);
    std::sort(codes.begin(), codes.end());
    return codes;
}

// Every instrument property OpenMPT writes, in any of its versions.
constexpr auto kInstrumentPropertyCodes = sortedCodes(
    std::array<std::string_view, 57>{
        "AERN", "AFLG", "CS..", "DCT.", "DNA.", "FM..", "FO..", "GV..", "IFC.", "IFR.", "K[..", "MB..",
        "MC..", "MP..", "MPWD", "MiP.", "NM[.", "NNA.", "P...", "PE..", "PERN", "PE[.", "PFLG", "PLE.",
        "PLS.", "PPC.", "PPS.", "PP[.", "PS..", "PSB.", "PSE.", "PTTL", "PVEH", "PVOH", "PiE.", "PiE[",
        "PiLE", "PiLS", "PiP[", "PiSB", "PiSE", "R...", "RS..", "VE..", "VERN", "VE[.", "VFLG", "VLE.",
        "VLS.", "VP[.", "VR..", "VS..", "VSB.", "VSE.", "dF..", "fn[.", "n[.."},
    std::array<std::string_view, 1>{"PTTF"});

// Every song property OpenMPT writes.
constexpr auto kSongPropertyCodes = sortedCodes(
    std::array<std::string_view, 15>{"C...", "CWV.", "ChnS", "DGV.", "DT..", "LSWV", "MIMA", "MSF.", "PMM.",
                                     "RP..", "RPB.", "RPM.", "SPA.", "TM..", "VSTV"},
    std::array<std::string_view, 6>{"AUTH", "CCOL", "CUES", "DTFR", "RSMP", "SWNG"});

bool isDigit(std::uint8_t byte) { return byte >= '0' && byte <= '9'; }

bool isXmTailChunk(const std::array<std::uint8_t, 4>& id) {
    for (const std::string_view known : {"text", "MIDI", "PNAM", "CNAM", "CHFX"}) {
        if (std::equal(known.begin(), known.end(), id.begin())) return true;
    }
    // Plugin data: "FX00" to "FX99", "F100" to "F249".
    return id[0] == 'F' && (id[1] == 'X' || isDigit(id[1])) && isDigit(id[2]) && isDigit(id[3]);
}

// True when the four bytes at offset lie inside the file and are marker.
bool markerAt(FieldReader& reader, std::int64_t offset, std::string_view marker) {
    std::array<std::uint8_t, 4> bytes;
    if (!reader.contains(offset, kBlockMarkerSize) || !reader.read(offset, bytes)) return false;
    return std::equal(marker.begin(), marker.end(), bytes.begin());
}

// Walks property entries from offset while each is known and lies wholly inside the
// file; each entry's data is perEntryCount times its size. Returns the end.
template <std::size_t N>
std::int64_t endOfProperties(FieldReader& reader, std::int64_t offset,
                             const std::array<std::uint32_t, N>& codes, std::int64_t perEntryCount) {
    for (int entry = 0; entry < kMaxExtensionEntries; ++entry) {
        if (!reader.contains(offset, kPropertyHeaderSize)) break;
        std::array<std::uint8_t, kPropertyHeaderSize> header;
        if (!reader.read(offset, header)) break;
        if (!std::binary_search(codes.begin(), codes.end(), le32(header.data()))) break;
        const std::int64_t entrySize =
            kPropertyHeaderSize + std::int64_t{le16(header.data() + 4)} * perEntryCount;
        if (!reader.contains(offset, entrySize)) break;
        offset += entrySize;
    }
    return offset;
}

}  // namespace

std::int64_t endOfXmTailChunks(FieldReader& reader, std::int64_t offset) {
    for (int chunk = 0; chunk < kMaxExtensionEntries; ++chunk) {
        if (!reader.contains(offset, kChunkHeaderSize)) break;
        std::array<std::uint8_t, kChunkHeaderSize> header;
        if (!reader.read(offset, header)) break;
        std::array<std::uint8_t, 4> id;
        std::copy_n(header.begin(), 4, id.begin());
        if (!isXmTailChunk(id)) break;
        const std::int64_t chunkSize = kChunkHeaderSize + std::int64_t{le32(header.data() + 4)};
        if (!reader.contains(offset, chunkSize)) break;
        offset += chunkSize;
    }
    return offset;
}

std::int64_t endOfPropertyBlocks(FieldReader& reader, std::int64_t offset, std::int64_t instruments) {
    if (markerAt(reader, offset, "XTPM")) {
        offset = endOfProperties(reader, offset + kBlockMarkerSize, kInstrumentPropertyCodes, instruments);
    }
    if (markerAt(reader, offset, "STPM")) {
        offset = endOfProperties(reader, offset + kBlockMarkerSize, kSongPropertyCodes, 1);
    }
    return offset;
}

}  // namespace tunedrg
