// The hostile constructions. Each fills a buffer of the requested size; the layouts
// follow the byte maps of the recognizers (src/formats/).
//
// MIDI chunk: "MTrk", BE32 length L, L bytes; the next chunk at +8+L. A header
// "MThd" 00 00 00 h walks from find + 8 + h. Voice block: type 1..9, LE24 length L,
// L bytes; the next at +4+L. A voice header: "Creative Voice File" 1Ah, LE16 D: its
// walk begins at find + D. S3M header (start = find - 44): order, instrument and
// pattern counts at +32, +34, +36, "SCRM" at +44; see src/formats/s3m_layout.hpp.
#include "hostile_inputs.hpp"
#include "splitmix.hpp"

#include <algorithm>
#include <functional>
#include <map>
#include <string>

namespace tunedrg::bench {

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;
constexpr std::uint64_t kKiB = std::uint64_t{1} << 10;

void put(Bytes& b, std::uint64_t at, std::string_view text) {
    std::copy(text.begin(), text.end(), b.begin() + static_cast<std::ptrdiff_t>(at));
}
void putBe32(Bytes& b, std::uint64_t at, std::uint64_t value) {
    for (int k = 0; k < 4; ++k) b[at + k] = static_cast<std::uint8_t>(value >> (24 - 8 * k));
}
void putLe16(Bytes& b, std::uint64_t at, std::uint64_t value) {
    b[at] = static_cast<std::uint8_t>(value);
    b[at + 1] = static_cast<std::uint8_t>(value >> 8);
}
void putLe24(Bytes& b, std::uint64_t at, std::uint64_t value) {
    for (int k = 0; k < 3; ++k) b[at + k] = static_cast<std::uint8_t>(value >> (8 * k));
}
void putLe32(Bytes& b, std::uint64_t at, std::uint64_t value) {
    for (int k = 0; k < 4; ++k) b[at + k] = static_cast<std::uint8_t>(value >> (8 * k));
}

// The unit repeated from `from` for as long as whole units fit below `to`.
void repeat(Bytes& b, std::string_view unit, std::uint64_t from, std::uint64_t to) {
    for (std::uint64_t at = from; at + unit.size() <= to; at += unit.size()) put(b, at, unit);
}

// Random bytes from `from` to `to`, as make_inputs makes them.
void fillRandom(Bytes& b, std::uint64_t from, std::uint64_t to, std::uint64_t seed) {
    tunedrg::bench::SplitMix(seed).fill(b.data() + from, static_cast<std::size_t>(to - from));
}

using namespace std::string_view_literals;

// A track chunk of 8 data bytes that hold a header whose walk begins at the next chunk.
constexpr auto kMidiNestedUnit = "MTrk\0\0\0\x08MThd\0\0\0\0"sv;
static_assert(kMidiNestedUnit.size() == 16);
// A block of 28 body bytes that hold a voice header whose walk begins at the next block.
constexpr auto kVocNestedUnit = "\x01\x1C\0\0Creative Voice File\x1A\x1C\0\0\0\0\0\0\0"sv;
static_assert(kVocNestedUnit.size() == 32);

// MIDI header in every link of one chain of 16-byte chunks, to the end of the file.
Bytes midiNested(std::uint64_t size) {
    Bytes b(size);
    repeat(b, kMidiNestedUnit, 0, size);
    return b;
}

// Two chains of 32-byte chunks, 16 bytes apart: the header in a chunk of one chain
// walks from the next chunk of the other. The last chunk of the second is 16 bytes,
// so that both end with the file.
Bytes midiInterleaved(std::uint64_t size) {
    Bytes b(size);
    repeat(b, "MTrk\0\0\0\x18MThd\0\0\0\0"sv, 0, size);
    put(b, size - 16, kMidiNestedUnit);
    return b;
}

// A header at 0 whose first chunk jumps to a chain of 2 MiB of empty chunks at the end
// of the file (262,144 links: its walk fills the chain memory); between them one chain
// of 16-byte chunks with a header in each, which leads into the chain at the end.
Bytes midiFill(std::uint64_t size) {
    Bytes b(size);
    const std::uint64_t tail = size - 2 * kMiB;
    put(b, 0, "MThd\0\0\0\0"sv);
    put(b, 8, "MTrk"sv);
    putBe32(b, 12, tail - 16);
    repeat(b, kMidiNestedUnit, 16, tail);
    repeat(b, "MTrk\0\0\0\0"sv, tail, size);
    return b;
}

// A chain of 136 KiB chunks; their bodies hold, every 16 bytes, a header whose first
// chunk jumps more than 1 MiB ahead, to a chunk of the long chain. A walk that enters
// the long chain there steps from link to link, each 136 KiB on (beyond the far read
// buffer), until it meets a link an earlier walk remembered.
Bytes midiFar(std::uint64_t size) {
    Bytes b(size);
    const std::uint64_t link = 136 * kKiB;
    for (std::uint64_t outer = 0; outer < size; outer += link) {
        if (outer + 8 <= size) {
            put(b, outer, "MTrk"sv);
            putBe32(b, outer + 4, std::min(outer + link, size) - outer - 8);  // the last ends with the file
        }
        const std::uint64_t bodyEnd = std::min(outer + link, size);
        for (std::uint64_t unit = outer + 8; unit + 16 <= bodyEnd; unit += 16) {
            const std::uint64_t inner = unit + 8;
            const std::uint64_t wanted = inner + 8 + kMiB;
            std::uint64_t target = (wanted + link - 1) / link * link;
            if (target >= size) target = size;  // the walk ends with the file
            put(b, unit, "MThd\0\0\0\0MTrk"sv);
            putBe32(b, inner + 4, target - inner - 8);
        }
    }
    return b;
}

// The MIDI chain of midiNested, but its last chunk's length lies beyond the end of the
// file: every walk ends at a missing field, and such walks are not remembered.
Bytes midiBeyond(std::uint64_t size) {
    Bytes b(size);
    repeat(b, kMidiNestedUnit, 0, size - 16);
    put(b, size - 16, "MTrk\0\0\0\x04\0\0\0\0MTrk"sv);  // the next chunk at size - 4
    return b;
}

// Voice header in every block of one chain of 32-byte blocks, to the end of the file.
Bytes vocNested(std::uint64_t size) {
    Bytes b(size);
    repeat(b, kVocNestedUnit, 0, size);
    return b;
}

// Two chains of 64-byte blocks, 32 bytes apart, each header walking from the next
// block of the other chain; the last block is 32 bytes so that both end with the file.
Bytes vocInterleaved(std::uint64_t size) {
    Bytes b(size);
    repeat(b, "\x01\x3C\0\0Creative Voice File\x1A\x1C\0\0\0\0\0\0\0"sv, 0, size);
    put(b, size - 32, kVocNestedUnit);
    return b;
}

// As midiFill: a header at 0 whose walk reaches a chain of 2 MiB of empty blocks at
// the end (524,288 links), then one chain with a header in every block. A block's
// length has 24 bits, so the first walk gets there through blocks of nearly 16 MiB
// that stand in the unused tail bytes (at +26) of the nested blocks.
Bytes vocFill(std::uint64_t size) {
    Bytes b(size);
    const std::uint64_t tail = size - 2 * kMiB;
    put(b, 0, "Creative Voice File\x1A"sv);
    repeat(b, kVocNestedUnit, 32, tail);
    constexpr std::uint64_t kJump = 32 * 524287;  // a multiple of 32 below 16 MiB
    std::uint64_t block = 32 + 26;
    putLe16(b, 20, block);
    for (;;) {
        b[block] = 1;
        if (tail - block - 4 <= 0xFFFFFF) {
            putLe24(b, block + 1, tail - block - 4);
            break;
        }
        putLe24(b, block + 1, kJump - 4);
        block += kJump;
    }
    repeat(b, "\x01\0\0\0"sv, tail, size);
    return b;
}

// The voice chain of vocNested whose last block runs beyond the end of the file.
Bytes vocBeyond(std::uint64_t size) {
    Bytes b = vocNested(size);
    b[size - 32 + 1] = 0x3C;
    return b;
}

// RIFF waves of 20 bytes: "RIFF", length 12, "WAVE", an empty "fmt " chunk. The
// chunk walk of each goes on through the headers behind it (each a chunk "RIFF" of
// 12 bytes) to the end of the file without meeting a "data" chunk.
Bytes waveNested(std::uint64_t size) {
    Bytes b(size);
    repeat(b, "RIFF\x0C\0\0\0WAVEfmt \0\0\0\0"sv, 0, size);
    return b;
}

Bytes repeated(std::string_view unit, std::uint64_t size) {
    Bytes b(size);
    repeat(b, unit, 0, size);
    return b;
}

// An S3M header every 16 bytes: 0 orders, 32,767 instruments, 16,384 patterns, and
// the position table (the words of the headers themselves: 0, 32767, 16384, 16383,
// 0, 16384, "SC", "RM") lists records whose memo slots collide (positions 16,384
// apart). The records of the first look carry "SCRM" where the marker "SCRS"
// belongs: no sample. Every 320 KiB a record with a sample stands on the grid of every
// find, in reach of its positions, so that the second look walks the whole table.
Bytes s3mGrid(std::uint64_t size) {
    Bytes b(size);
    for (std::uint64_t unit = 0; unit + 16 <= size; unit += 16) {
        putLe16(b, unit, 0);
        putLe16(b, unit + 2, 0x7FFF);
        putLe16(b, unit + 4, 0x4000);
        putLe16(b, unit + 6, 0x3FFF);
        putLe16(b, unit + 8, 0);
        putLe16(b, unit + 10, 0x4000);
        put(b, unit + 12, "SCRM"sv);
    }
    for (std::uint64_t record = 320 * kKiB; record + 80 <= size; record += 320 * kKiB) {
        b[record + 13] = 0;
        putLe16(b, record + 14, 1);  // paragraph 1
        putLe32(b, record + 16, 1);  // one sample
        put(b, record + 76, "SCRS"sv);
    }
    return b;
}

// Random bytes, then in the last MiB an S3M header every 16 bytes with 1,200
// instruments. Each header's order count puts its position table so that the table
// ends with the entry FFFFh (placed every 2,400 bytes): a record beyond the end of the
// file, behind 1,199 records inside it.
Bytes s3mBeyond(std::uint64_t size) {
    Bytes b(size);
    const std::uint64_t headers = size - kMiB;
    fillRandom(b, 0, headers, 20260102);
    constexpr std::uint64_t kInstruments = 1200;
    constexpr std::uint64_t kTableBytes = 2 * kInstruments;
    constexpr std::uint64_t kMarkerInUnit = 6;
    for (std::uint64_t unit = headers; unit + 16 <= size; unit += 16) {
        put(b, unit + 12, "SCRM"sv);
        putLe16(b, unit + 2, kInstruments);
    }
    for (std::uint64_t unit = headers; unit + 16 <= size; unit += kTableBytes)
        putLe16(b, unit + kMarkerInUnit, 0xFFFF);
    for (std::uint64_t start = headers; start + 16 <= size; start += 16) {
        // The table lies at start + 96 + orders; its last entry at the first marker
        // from start + 96 + 2,398 on.
        const std::uint64_t lastEntry = start + 96 + kTableBytes - 2;
        const std::uint64_t sinceFirst =
            lastEntry > headers + kMarkerInUnit ? lastEntry - headers - kMarkerInUnit : 0;
        const std::uint64_t marker =
            headers + kMarkerInUnit + (sinceFirst + kTableBytes - 1) / kTableBytes * kTableBytes;
        putLe16(b, start, marker + 2 <= size ? marker - lastEntry : 0);
    }
    return b;
}

struct Entry {
    HostileConstruction construction;
    std::function<Bytes(std::uint64_t)> make;
};

const std::vector<Entry>& entries() {
    static const std::vector<Entry> all = {
        {{"midi-nested", "MIDI header in every link of one 16-byte-link track chain"}, midiNested},
        {{"midi-interleaved", "two interleaved MIDI chains, each header's walk entering the other"},
         midiInterleaved},
        {{"midi-fill",
          "first MIDI walk fills the memory (2 MiB chain at the end), then a header in every link"},
         midiFill},
        {{"midi-far", "136 KiB-link MIDI chain, bodies: a header + a link over 1 MiB ahead every 16 bytes"},
         midiFar},
        {{"midi-beyond", "MIDI header in every link of a chain whose last length field lies beyond the end"},
         midiBeyond},
        {{"voc-nested", "voice header in every block of one 32-byte-block chain"}, vocNested},
        {{"voc-interleaved", "two interleaved voice block chains, each header's walk entering the other"},
         vocInterleaved},
        {{"voc-fill",
          "first voice walk fills the memory (2 MiB chain at the end), then a header in every block"},
         vocFill},
        {{"voc-beyond", "voice header in every block of a chain whose last block runs beyond the end"},
         vocBeyond},
        {{"wave-nested", "RIFF WAVE headers every 20 bytes, each a chunk of the chain of the one before"},
         waveNested},
        {{"scrmscrs", "nothing but SCRMSCRS"},
         [](std::uint64_t size) { return repeated("SCRMSCRS"sv, size); }},
        {{"s3m-grid", "S3M header every 16 bytes, 32,767 records, a sample record on the grid every 320 KiB"},
         s3mGrid},
        {{"s3m-beyond",
          "random, then S3M headers every 16 bytes in the last MiB, tables ending beyond the end"},
         s3mBeyond},
        {{"9chn", "9CHN every 4 bytes"}, [](std::uint64_t size) { return repeated("9CHN"sv, size); }},
        {{"riff8", "RIFF with length 0 every 8 bytes"},
         [](std::uint64_t size) { return repeated("RIFF\0\0\0\0"sv, size); }},
        {{"stm9", "!Scream! 1Ah every 9 bytes"},
         [](std::uint64_t size) { return repeated("!Scream!\x1A"sv, size); }},
        {{"mtm255", "MTM with 255 samples every 8 bytes"},
         [](std::uint64_t size) { return repeated("MTM\0\0\0\xFF\0"sv, size); }},
    };
    return all;
}

}  // namespace

const std::vector<HostileConstruction>& hostileConstructions() {
    static const std::vector<HostileConstruction> all = [] {
        std::vector<HostileConstruction> list;
        for (const Entry& entry : entries()) list.push_back(entry.construction);
        return list;
    }();
    return all;
}

Bytes makeHostile(std::string_view name, std::uint64_t size) {
    for (const Entry& entry : entries()) {
        if (entry.construction.name == name) return entry.make(size);
    }
    return {};
}

}  // namespace tunedrg::bench
