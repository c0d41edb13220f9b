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
#include <array>
#include <functional>
#include <map>
#include <span>
#include <string>

#include "archives.hpp"
#include "formats/sampled/ogg.hpp"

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

// The formats behind the switches. Each construction below follows the byte map at
// the top of its recognizer's file in src/formats/ and is scanned with /ALL.

// An Ogg page at `at` with one segment of bodySize bytes (the body's bytes as they
// stand in b): "OggS", version 0, flags, granule 0, serial, sequence, CRC, 1 segment.
constexpr std::uint64_t kOggPageHeader = 28;
void putOggPage(Bytes& b, std::uint64_t at, std::uint8_t flags, std::uint32_t serial, std::uint32_t sequence,
                std::uint64_t bodySize) {
    put(b, at, "OggS"sv);
    b[at + 4] = 0;
    b[at + 5] = flags;
    putLe32(b, at + 14, serial);
    putLe32(b, at + 18, sequence);
    putLe32(b, at + 22, 0);
    b[at + 26] = 1;
    b[at + 27] = static_cast<std::uint8_t>(bodySize);
    putLe32(b, at + 22,
            tunedrg::oggCrc(0, std::span<const std::uint8_t>(
                                   b.data() + at, static_cast<std::size_t>(kOggPageHeader + bodySize))));
}

// One stream of 64-byte pages (sequence 1, 2, ...; no first-page flag) to the end of
// the file, whose last page runs past it. The last 28 bytes of each page's body are a
// first page of the same serial with sequence k, which ends where page k + 1 begins:
// its walk enters the stream there and follows it to the cut.
Bytes oggNestedCut(std::uint64_t size) {
    Bytes b(size);
    constexpr std::uint64_t kPage = 64;
    constexpr std::uint64_t kBody = kPage - kOggPageHeader;
    std::uint32_t sequence = 1;
    for (std::uint64_t page = 0; page + kPage <= size; page += kPage, ++sequence) {
        putOggPage(b, page + kPage - kOggPageHeader, 0x02, 7, sequence, 0);
        putOggPage(b, page, 0x00, 7, sequence, kBody);
    }
    b[size - kPage + 27] = 255;  // the last page runs past the end
    return b;
}

// Real pages with valid checksums chained to the end and cut there, every page a
// first page (of serials 1, 2, ...).
Bytes oggFirstPages(std::uint64_t size) {
    Bytes b(size);
    constexpr std::uint64_t kPage = 64;
    std::uint32_t serial = 1;
    for (std::uint64_t page = 0; page + kPage <= size; page += kPage, ++serial)
        putOggPage(b, page, 0x02, serial, 0, kPage - kOggPageHeader);
    b[size - kPage + 27] = 255;
    return b;
}

// FORM chunks nested in FORM chunks: "FORM" L "AIFF" every 12 bytes, each length
// reaching 2 bytes past the end of the file (its chunk walk meets the next FORM, whose
// end lies beyond the file).
Bytes formNested(std::uint64_t size) {
    Bytes b(size);
    for (std::uint64_t at = 0; at + 12 <= size; at += 12) {
        put(b, at, "FORM"sv);
        putBe32(b, at + 4, size - at - 8 + 2);
        put(b, at + 8, "AIFF"sv);
    }
    return b;
}

// One AIFF whose declared end lies past the file, a chain of empty "COMM" chunks with
// a FORM header ("FORM" 4 "AIFF", itself a 12-byte chunk of the chain) in front of
// every chunk, to the end of the file and no "SSND": each FORM's walk runs the rest of
// the chain.
Bytes aiffChunkForms(std::uint64_t size) {
    Bytes b(size);
    put(b, 0, "FORM"sv);
    putBe32(b, 4, size);
    put(b, 8, "AIFF"sv);
    for (std::uint64_t at = 12; at + 20 <= size; at += 20) {
        put(b, at,
            "FORM\0\0\0\x04"
            "AIFFCOMM\0\0\0\0"sv);
    }
    return b;
}

// MPEG-1 layer I frames of 32 bytes (FF FF 14 00: 32 kbit/s, 48 kHz) chained to the
// end, the last one cut by it (they start 16 bytes in).
Bytes mpegChainCut(std::uint64_t size) {
    Bytes b(size);
    for (std::uint64_t at = 16; at + 4 <= size; at += 32) put(b, at, "\xFF\xFF\x14\x00"sv);
    return b;
}

// A frame sync every 4 bytes: FF FB 94 00 (MPEG-1 layer III, 128 kbit/s, 48 kHz) is a
// frame of 384 bytes, so every header's frame ends at another header: 96 interleaved
// runs, each to the end of the file, where its last frame is cut.
Bytes mpegSyncEvery4(std::uint64_t size) {
    Bytes b(size);
    // From offset 2 on, to the last byte (the last header cut): no run ends with a
    // file of 2^k MiB (2^k MiB - 2 - 4i is never a multiple of 384), so every run is cut.
    constexpr auto kHeader = "\xFF\xFB\x94\x00"sv;
    for (std::uint64_t at = 2; at < size; ++at) b[at] = static_cast<std::uint8_t>(kHeader[(at - 2) % 4]);
    return b;
}

// 46-byte units: "fLaC", a STREAMINFO block, and a padding block of 42 bytes whose
// body is the next unit's "fLaC" and STREAMINFO: each find's metadata walk runs
// through the padding blocks of every unit behind it until the walk's limit.
Bytes flacStreamInfos(std::uint64_t size) {
    Bytes b(size);
    constexpr std::uint64_t kUnit = 46;
    for (std::uint64_t at = 0; at + kUnit <= size; at += kUnit) {
        put(b, at, "fLaC\0\0\0\x22"sv);
        putBe32(b, at + 8 + 10, 0x0AC442F0);  // 44,100 Hz, 2 channels, 16 bits
        putBe32(b, at + 8 + 14, 1000);        // samples
        putBe32(b, at + 42, 0x0100002A);      // padding, 42 bytes
    }
    return b;
}

// A MIDI-style event chain of 43-byte system exclusive events (delta 0, F0h, length
// 40) to the end of the file, cut there; each body is a CMF header (version 1.0, no
// instruments) whose music block is the next event.
Bytes cmfNested(std::uint64_t size) {
    Bytes b(size);
    constexpr std::uint64_t kUnit = 43;
    for (std::uint64_t at = 0; at + kUnit <= size; at += kUnit) {
        b[at] = 0;
        b[at + 1] = 0xF0;
        b[at + 2] = 40;
        put(b, at + 3, "CTMF"sv);
        putLe16(b, at + 3 + 4, 0x0100);
        putLe16(b, at + 3 + 6, 37);  // instrument block: none (the count is 0)
        putLe16(b, at + 3 + 8, 40);  // music block: the next event
    }
    b[size - 1] = 0xF0;  // the cut event: a system exclusive message without its count
    return b;
}

// Headers every 64 bytes of a song of 32 tracks whose file length runs past the end;
// every other word of the file is 12, the least track chunk length.
Bytes hmpTracks(std::uint64_t size) {
    Bytes b(size);
    for (std::uint64_t at = 0; at + 4 <= size; at += 4) putLe32(b, at, 12);
    for (std::uint64_t at = 0; at + 64 <= size; at += 64) {
        put(b, at, "HMIMIDIP"sv);
        putLe32(b, at + 32, 0xFFFFFF00u);
        putLe32(b, at + 48, 32);
    }
    return b;
}

// HMI songs of 32 tracks every 500 bytes, their offset tables (at 370, 4 bytes a
// track) all pointing at one pool of 32 tracks at the end of the file, the last of
// which has a broken mark: every song checks all its tracks and is rejected. A track:
// "HMI-MIDITRACK", its header length 5Eh at 57h, then a delta time 0 and FFh 2Fh 00h.
Bytes hmiPool(std::uint64_t size) {
    constexpr std::uint64_t kTracks = 32;
    constexpr std::uint64_t kTrack = 0x5E + 4;
    constexpr std::uint64_t kSpacing = 500;
    static_assert(370 + 4 * kTracks <= kSpacing);
    Bytes b(size);
    const std::uint64_t pool = size - kTracks * kTrack;
    for (std::uint64_t k = 0; k < kTracks; ++k) {
        const std::uint64_t track = pool + k * kTrack;
        put(b, track, "HMI-MIDITRACK"sv);
        putLe32(b, track + 0x57, 0x5E);
        put(b, track + 0x5E, "\0\xFF\x2F\0"sv);
    }
    b[size - kTrack] = 'X';
    for (std::uint64_t at = 0; at + kSpacing <= pool; at += kSpacing) {
        put(b, at, "HMI-MIDISONG061595"sv);
        b[at + 228] = static_cast<std::uint8_t>(kTracks);
        for (std::uint64_t k = 0; k < kTracks; ++k) putLe32(b, at + 370 + 4 * k, pool + k * kTrack - at);
    }
    return b;
}

// A DMX MUS header every 16 bytes: a score of 65,535 bytes from offset 16, one
// primary channel.
Bytes musHeaders(std::uint64_t size) {
    Bytes b(size);
    for (std::uint64_t at = 0; at + 16 <= size; at += 16) {
        put(b, at, "MUS\x1A"sv);
        putLe16(b, at + 4, 0xFFFF);
        putLe16(b, at + 6, 16);
        putLe16(b, at + 8, 1);
    }
    return b;
}

// A chain of PBOD chunks of 110 bytes to the end of the file, the last running past
// it; each body is "OKTASONG" and a head (CMOD 8, SAMP with one record of a sample,
// SPEE, SLEN, PLEN 2 each, PATT 0) whose body chain begins at the next PBOD and never
// holds the sample body it owes.
Bytes oktNested(std::uint64_t size) {
    Bytes b(size);
    constexpr std::uint64_t kUnit = 110;
    for (std::uint64_t at = 0; at + kUnit <= size; at += kUnit) {
        put(b, at, "PBOD"sv);
        putBe32(b, at + 4, kUnit - 8);
        std::uint64_t k = at + 8;
        put(b, k, "OKTASONG"sv);
        k += 8;
        put(b, k, "CMOD\0\0\0\x08"sv);
        k += 16;
        put(b, k, "SAMP\0\0\0\x20"sv);  // one record, whose sample is owed
        putBe32(b, k + 8 + 20, 1);
        k += 8 + 32;
        put(b, k, "SPEE\0\0\0\x02\0\x06"sv);
        k += 10;
        put(b, k, "SLEN\0\0\0\x02\0\x01"sv);
        k += 10;
        put(b, k, "PLEN\0\0\0\x02\0\x01"sv);
        k += 10;
        put(b, k, "PATT\0\0\0\0"sv);
    }
    putBe32(b, (size / kUnit - 1) * kUnit + 4, 0x00FFFFFF);
    return b;
}

// An extended module header (version 0104h) at at whose header size leads to first,
// with its pattern and instrument counts.
void putXmHeader(Bytes& b, std::uint64_t at, std::uint64_t first, std::uint64_t patterns,
                 std::uint64_t instruments) {
    put(b, at, "Extended Module: "sv);
    b[at + 37] = 0x1A;
    putLe16(b, at + 58, 0x0104);
    putLe32(b, at + 60, first - at - 60);
    putLe16(b, at + 70, patterns);
    putLe16(b, at + 72, instruments);
}

// Extended module headers every 128 bytes (version 0104h), each with its own pattern
// count (1 to 256) and 255 instruments, whose header sizes lead to one chain of 255
// units of 903 bytes at the end of the file: each unit is both an empty pattern
// (header length 263, 640 packed bytes) and an instrument (header size 263, 16 empty
// sample headers). Each find walks its patterns and then instruments to the end of the
// chain, where it runs off the file; no two neighbours walk with the same counts.
Bytes xmChainCounts(std::uint64_t size) {
    Bytes b(size);
    constexpr std::uint64_t kUnit = 263 + 16 * 40;
    constexpr std::uint64_t kUnits = 255;
    constexpr std::uint64_t kHeader = 128;
    const std::uint64_t chain = size - kUnit * kUnits;
    for (std::uint64_t u = 0; u < kUnits; ++u) {
        const std::uint64_t unit = chain + kUnit * u;
        putLe32(b, unit, 263);      // pattern header length, instrument header size
        putLe16(b, unit + 7, 640);  // packed pattern bytes
        putLe16(b, unit + 27, 16);  // samples
    }
    for (std::uint64_t at = 0, h = 0; at + kHeader + 200 <= chain; at += kHeader, ++h) {
        putXmHeader(b, at, chain, 1 + h % 256, 255);
    }
    return b;
}

// Extended module headers every 128 bytes (version 0104h, 256 patterns, one
// instrument), each leading to an empty pattern 80 bytes into its own unit whose packed
// size leads to the pattern of the unit `chains` units on: `chains` chains of patterns
// interleaved, the headers taking turns among them. Behind 256 patterns each walk meets
// a pattern header where its instrument should be, whose size (9) rejects it.
Bytes xmManyChains(std::uint64_t size, std::uint64_t chains) {
    Bytes b(size);
    constexpr std::uint64_t kUnit = 128;
    constexpr std::uint64_t kLink = 80;
    for (std::uint64_t at = 0; at + kUnit <= size; at += kUnit) {
        putXmHeader(b, at, at + kLink, 256, 1);
        putLe32(b, at + kLink, 9);
        putLe16(b, at + kLink + 7, chains * kUnit - 9);
    }
    return b;
}

// Extended module headers every 128 bytes, each leading to a link 80 bytes into its own
// unit that leads to the link of the unit a chain's stride on, with as many chains
// interleaved as make a walk run past the end of the file after about 128 steps (512
// chains at 8 MiB, 4,096 at 64): as patterns (256 patterns, one instrument; the header
// length makes the stride) or as instruments (no pattern, 255 instruments of one sample
// each, whose length makes the stride).
Bytes xmChainsToTheEnd(std::uint64_t size, bool instruments) {
    Bytes b(size);
    constexpr std::uint64_t kUnit = 128;
    constexpr std::uint64_t kLink = 80;
    const std::uint64_t stride = size / 128 / kUnit * kUnit;
    for (std::uint64_t at = 0; at + kUnit <= size; at += kUnit) {
        if (instruments) {
            putXmHeader(b, at, at + kLink, 0, 255);
            putLe32(b, at + kLink, 29);  // header size; one sample header of 40 bytes behind it
            putLe16(b, at + kLink + 27, 1);
            putLe32(b, at + kLink + 29, static_cast<std::uint32_t>(stride - 29 - 40));
        } else {
            putXmHeader(b, at, at + kLink, 256, 1);
            putLe32(b, at + kLink, static_cast<std::uint32_t>(stride));  // header length, no packed data
        }
    }
    return b;
}

// Extended module headers of 80 bytes in a row, one for each 4 KiB of the file, each
// leading into a chain of 256 patterns of its own: link k of chain i lies 9 (i + k n)
// bytes into the region behind the headers (n headers), so that no two walks share a
// link and each step lies a chain's stride, 9 n bytes, beyond the one before. Behind
// the 256th pattern, an instrument header too short for its fields rejects the walk.
Bytes xmOwnChains(std::uint64_t size) {
    Bytes b(size);
    constexpr std::uint64_t kHeader = 80;
    constexpr std::uint64_t kLink = 9;
    const std::uint64_t headers = size / 4096;
    const std::uint64_t region = headers * kHeader;
    const std::uint64_t stride = kLink * headers;
    for (std::uint64_t i = 0; i < headers; ++i) {
        const std::uint64_t at = i * kHeader;
        putXmHeader(b, at, region + kLink * i, 256, 1);
        for (std::uint64_t k = 0; k <= 256; ++k) {
            putLe32(b, region + kLink * i + k * stride, k < 256 ? static_cast<std::uint32_t>(stride) : 4);
        }
    }
    return b;
}

// Extended module headers of 80 bytes (version 0104h, 256 patterns, 255 instruments),
// a thousand in a row, whose header sizes all lead to one region behind them: 256
// empty patterns, then 255 instruments holding 4,000 sample headers, the last sample
// longer than the file. Each find walks all of it to that rejection.
Bytes xmSharedWalk(std::uint64_t size) {
    Bytes b(size);
    constexpr std::uint64_t kHeaders = 1000;
    constexpr std::uint64_t kHeader = 80;
    std::uint64_t at = 0;
    for (;;) {
        const std::uint64_t region = at + kHeaders * kHeader;
        const std::uint64_t regionSize = 256 * 9 + 255 * 29 + 4000 * 40;
        if (region + regionSize > size) break;
        for (std::uint64_t h = 0; h < kHeaders; ++h) {
            const std::uint64_t header = at + h * kHeader;
            putXmHeader(b, header, region, 256, 255);
        }
        std::uint64_t k = region;
        for (int p = 0; p < 256; ++p, k += 9) putLe32(b, k, 9);  // header length 9, no packed data
        for (int i = 0; i < 255; ++i) {
            const int samples = i < 254 ? 15 : 4000 - 254 * 15;
            putLe32(b, k, 29);
            putLe16(b, k + 27, static_cast<std::uint64_t>(samples));
            k += 29 + 40 * static_cast<std::uint64_t>(samples);
        }
        putLe32(b, k - 40, 0xFFFFFFF0u);  // the last sample's data: beyond the file
        at = k;
    }
    return b;
}

// Impulse Tracker headers of 200 bytes (one sample, one pattern), a thousand in a row;
// each sample pointer leads to one compressed sample header behind them whose data (at
// the same distance from each header) lies in a run of zeros: 16,384 empty blocks, the
// most a walk takes. The pattern pointer lies beyond the file: each find walks every
// block before that rejection.
Bytes itCompressedBlocks(std::uint64_t size) {
    Bytes b(size);
    constexpr std::uint64_t kHeaders = 1000;
    constexpr std::uint64_t kHeader = 200;
    constexpr std::uint64_t kZeros = kHeaders * kHeader + 2 * 16384 + 4096;
    for (std::uint64_t at = 0;;) {
        const std::uint64_t sample = at + kHeaders * kHeader;
        if (sample + 80 + kZeros > size) break;
        for (std::uint64_t h = 0; h < kHeaders; ++h) {
            const std::uint64_t header = at + h * kHeader;
            put(b, header, "IMPM"sv);
            putLe16(b, header + 36, 1);       // samples
            putLe16(b, header + 38, 1);       // patterns
            putLe16(b, header + 40, 0x0214);  // tracker version
            putLe16(b, header + 42, 0x0200);  // compatible version
            putLe32(b, header + 192, sample - header);
            putLe32(b, header + 196, 0xFFFFFF00u);
        }
        put(b, sample, "IMPS"sv);
        b[sample + 18] = 0x08;                      // compressed, 8-bit
        putLe32(b, sample + 48, 16384u * 0x8000u);  // 16,384 blocks
        putLe32(b, sample + 72, kHeaders * kHeader + 80);
        at = sample + 80 + kZeros;
    }
    return b;
}

// Impulse Tracker headers every 32 KiB, each listing 4,000 samples whose headers lie
// at offsets drawn at random over the rest of the file, the last one beyond the file:
// read, each would be a read of its own somewhere in the file (no memory of the walks
// can join them, and no page read for one serves the next). The first one beyond the
// header reach rejects the find.
Bytes itScatteredSamples(std::uint64_t size) {
    Bytes b(size);
    constexpr std::uint64_t kUnit = 32 * 1024;
    constexpr std::uint32_t kSamples = 4000;
    tunedrg::bench::SplitMix random(0x17F5);
    for (std::uint64_t at = 0; at + kUnit <= size; at += kUnit) {
        put(b, at, "IMPM"sv);
        putLe16(b, at + 36, static_cast<std::uint16_t>(kSamples));
        putLe16(b, at + 40, 0x0214);  // tracker version
        putLe16(b, at + 42, 0x0214);  // compatible version
        for (std::uint32_t i = 0; i + 1 < kSamples; ++i) {
            const std::uint64_t header = at + 1 + random.next() % (size - 80 - at - 1);
            putLe32(b, at + 192 + 4 * i, static_cast<std::uint32_t>(header - at));
        }
        putLe32(b, at + 192 + 4 * (kSamples - 1), static_cast<std::uint32_t>(2 * size));
    }
    return b;
}

// The fields of an Impulse Tracker header that its walk reads: the pattern, the counts
// and the versions (2.14 both, so that a sample header is 80 bytes and stereo counts).
void putItHeader(Bytes& b, std::uint64_t at, std::uint64_t orders, std::uint64_t samples,
                 std::uint64_t patterns) {
    put(b, at, "IMPM"sv);
    putLe16(b, at + 32, orders);
    putLe16(b, at + 36, samples);
    putLe16(b, at + 38, patterns);
    putLe16(b, at + 40, 0x0214);
    putLe16(b, at + 42, 0x0214);
}

// Impulse Tracker headers every 16,256 bytes, each listing 4,000 samples whose headers
// lie at offsets drawn at random within the header reach, the last one beyond the
// file: each find reads 3,999 sample headers, from memory, before that rejection.
Bytes itNearSamples(std::uint64_t size) {
    Bytes b(size);
    constexpr std::uint64_t kSamples = 4000;
    constexpr std::uint64_t kUnit = 192 + 4 * kSamples + 64;
    constexpr std::uint64_t kSpread = 760 * kKiB;
    tunedrg::bench::SplitMix random(0x17A7);
    for (std::uint64_t at = 0; at + kSpread + 80 <= size; at += kUnit) {
        putItHeader(b, at, 0, kSamples, 0);
        for (std::uint64_t i = 0; i + 1 < kSamples; ++i)
            putLe32(b, at + 192 + 4 * i, 1 + random.next() % kSpread);
        putLe32(b, at + 192 + 4 * (kSamples - 1), 2 * size);
    }
    return b;
}

constexpr std::uint64_t kSharedTableUnit = 48 * kKiB;
constexpr std::uint64_t kSharedTableAt = 32 * kKiB;

// The 509 Impulse Tracker headers of a unit of kSharedTableUnit bytes at `at`, every
// 64 bytes, whose order lists run to one table kSharedTableAt into the unit.
void putHeadersSharingOneTable(Bytes& b, std::uint64_t at, std::uint64_t instruments, std::uint64_t samples,
                               std::uint64_t patterns) {
    for (std::uint64_t header = at; header + 192 <= at + kSharedTableAt; header += 64) {
        putItHeader(b, header, at + kSharedTableAt - header - 192, samples, patterns);
        putLe16(b, header + 34, instruments);
    }
}

// Units of 48 KiB, each of 509 Impulse Tracker headers every 64 bytes whose order
// lists run to one table 32 KiB into the unit: every header reads the same instrument
// and sample pointers, each from its own start, so that no two finds read one header;
// the pointers lead within the header reach, the last one beyond the file.
Bytes itSharedTable(std::uint64_t size, std::uint64_t instruments, std::uint64_t samples) {
    Bytes b(size);
    constexpr std::uint64_t kSpread = 700 * kKiB;
    tunedrg::bench::SplitMix random(0x5A7E);
    const std::uint64_t pointers = instruments + samples;
    for (std::uint64_t at = 0; at + kSharedTableUnit + kSpread + 600 <= size; at += kSharedTableUnit) {
        putHeadersSharingOneTable(b, at, instruments, samples, 0);
        for (std::uint64_t i = 0; i + 1 < pointers; ++i)
            putLe32(b, at + kSharedTableAt + 4 * i,
                    kSharedTableUnit + random.next() % (kSpread - kSharedTableUnit));
        putLe32(b, at + kSharedTableAt + 4 * (pointers - 1), 0xFFFFFF00u);
    }
    return b;
}

// Impulse Tracker headers every 16,256 bytes without samples, each listing 4,000
// patterns at offsets drawn at random over the rest of the file, the last one 30,000
// bytes before the end of the file with the longest length, which runs past it: read,
// each length would be a read of its own somewhere in the file. Only the patterns that
// may end the module (those within a longest pattern of the file's end) are read.
Bytes itScatteredPatterns(std::uint64_t size) {
    Bytes b(size);
    constexpr std::uint64_t kPatterns = 4000;
    constexpr std::uint64_t kUnit = 192 + 4 * kPatterns + 64;
    const std::uint64_t longest = size - 30000;
    putLe16(b, longest, 0xFFFF);
    tunedrg::bench::SplitMix random(0xFA7);
    for (std::uint64_t at = 0; at + kUnit + 30000 <= size; at += kUnit) {
        putItHeader(b, at, 0, 0, kPatterns);
        for (std::uint64_t i = 0; i + 1 < kPatterns; ++i)
            putLe32(b, at + 192 + 4 * i, kUnit + random.next() % (longest - at - kUnit));
        putLe32(b, at + 192 + 4 * (kPatterns - 1), longest - at);
    }
    return b;
}

// Units of 48 KiB as in itSharedTable, but without samples: the shared table lists 512
// patterns that lie in the last 64 KiB of the file, the last one running past its end.
// Every pattern length a find reads lies there, since only those can end the module.
Bytes itTailPatterns(std::uint64_t size) {
    Bytes b(size);
    constexpr std::uint64_t kPatterns = 512;
    tunedrg::bench::SplitMix random(0x7A11);
    for (std::uint64_t at = 0; at + kSharedTableUnit + 128 * kKiB <= size; at += kSharedTableUnit) {
        putHeadersSharingOneTable(b, at, 0, 0, kPatterns);
        const std::uint64_t tail = size - 65000 - at;
        for (std::uint64_t i = 0; i + 1 < kPatterns; ++i)
            putLe32(b, at + kSharedTableAt + 4 * i, tail + random.next() % 25000);
        putLe32(b, at + kSharedTableAt + 4 * (kPatterns - 1), size - 4 - at);
    }
    return b;
}

// UltraTracker headers of 371 bytes (version 1, one sample, 32 channels, 256
// patterns: 8,192 tracks) every `unit` bytes, in a file without an FCh byte, so that
// every byte behind a header reads as 5-byte events. Each header's sample size puts
// the end of the room for tracks 2 MiB behind it, short of the 2.6 MB its tracks take:
// each find walks 2 MiB of events to that rejection. Every 384 bytes, the headers
// whose walks meet the same events meet them in the same row of a track; every 389
// bytes, in another row each.
Bytes ultTracks(std::uint64_t size, std::uint64_t unit) {
    Bytes b(size);
    constexpr std::uint64_t kTracksAt = 371;
    for (std::uint64_t at = 0; at + unit <= size; at += unit) {
        put(b, at, "MAS_UTrack_V001"sv);
        b[at + 48] = 1;  // one sample
        const std::uint64_t limit = at + kTracksAt + 2 * kMiB;
        std::uint64_t sampleBytes = limit < size ? size - limit : 1;
        auto hasMarker = [](std::uint64_t v) {
            for (int k = 0; k < 4; ++k)
                if (((v >> (8 * k)) & 0xFF) == 0xFC) return true;
            return false;
        };
        while (hasMarker(sampleBytes)) --sampleBytes;
        putLe32(b, at + 49 + 56, sampleBytes);  // size end (size start 0), 8-bit
        b[at + 369] = 31;                       // 32 channels
        b[at + 370] = 255;                      // 256 patterns
    }
    return b;
}

// UltraTracker headers every 64 bytes, each listing 255 sample records of 64 bytes:
// the records of one are those of the one before but the first, every size 0; the
// channel count (33) rejects each find after its records.
Bytes ultSampleRecords(std::uint64_t size) {
    Bytes b(size);
    constexpr std::uint64_t kUnit = 64;
    for (std::uint64_t at = 0; at + kUnit <= size; at += kUnit) {
        put(b, at, "MAS_UTrack_V001"sv);
        b[at + 48] = 255;  // samples; size start, size end and flags stand in the title: 0
        b[at + 49] = 32;   // the channel count (33) of the header 259 units before
    }
    return b;
}

// The fields of a PolyTracker header the recognizer checks: one order, one channel.
void putPtmHeader(Bytes& b, std::uint64_t start, std::uint16_t samples, std::uint16_t patterns) {
    b[start + 28] = 0x1A;
    putLe16(b, start + 32, 1);  // orders
    putLe16(b, start + 34, samples);
    putLe16(b, start + 36, patterns);
    putLe16(b, start + 38, 1);  // channels
    put(b, start + 44, "PTMF"sv);
}

// PolyTracker headers every 80 bytes, each listing 255 sample records: the records of
// one are those of the one before but the first, each a PCM sample whose data lies
// beyond the end of the file, which rejects every find after its records.
Bytes ptmSampleRecords(std::uint64_t size) {
    Bytes b(size);
    constexpr std::uint64_t kUnit = 80;
    for (std::uint64_t at = 0; at + kUnit <= size; at += kUnit) {
        putPtmHeader(b, at, 255, 1);
        b[at + 48] = 0x01;                 // the type of the record that falls here: PCM
        putLe32(b, at + 66, 0x7FFFFFF0u);  // its data offset
        putLe32(b, at + 70, 1);            // its length
    }
    return b;
}

// PolyTracker headers of 688 bytes (one PCM sample whose data lies beyond the file,
// 128 patterns at distinct offsets), 64 in a row, all of whose patterns lie in one
// region behind them: rows of 32 bytes ((E1h and 5 bytes) five times, 01h, 00h) that
// every walk from a 16-byte boundary parses as 64 rows. Each find walks its 128
// patterns before the rejection.
Bytes ptmPatterns(std::uint64_t size) {
    Bytes b(size);
    constexpr std::uint64_t kHeaders = 64;
    constexpr std::uint64_t kHeader = 688;
    constexpr std::uint64_t kRegion = 128 * 16 + 65 * 32;
    for (std::uint64_t at = 0;;) {
        const std::uint64_t region = at + kHeaders * kHeader;
        if (region + kRegion > size) break;
        for (std::uint64_t h = 0; h < kHeaders; ++h) {
            const std::uint64_t start = at + h * kHeader;
            putPtmHeader(b, start, 1, 128);
            for (std::uint64_t p = 0; p < 128; ++p)
                putLe16(b, start + 352 + 2 * p, (region - start) / 16 + p);
            b[start + 608] = 1;  // PCM
            putLe32(b, start + 608 + 18, 0xFFFF0000u);
            putLe32(b, start + 608 + 22, 0xFFFFu);
        }
        for (std::uint64_t row = region; row + 32 <= region + kRegion; row += 32) {
            for (int e = 0; e < 5; ++e)
                put(b, row + 6 * static_cast<std::uint64_t>(e), "\xE1\x01\x01\x01\x01\x01"sv);
            b[row + 30] = 0x01;
            b[row + 31] = 0x00;
        }
        at = region + kRegion;
    }
    return b;
}

// Chunked PSM headers nested in one chain of 20-byte TITL chunks: each chunk's body
// is a header whose first chunk is the next one, and whose length misses the chain's
// end by one byte. Every find is rejected after a walk to the chain's end: without a
// memory, each would walk the rest of the chain again.
Bytes psmNested(std::uint64_t size) {
    Bytes b(size);
    constexpr std::uint64_t kChunk = 20;
    const std::uint64_t chainEnd = size / kChunk * kChunk - kChunk;  // zeros from there: no chunk ID
    for (std::uint64_t at = 0; at < chainEnd; at += kChunk) {
        put(b, at, "TITL"sv);
        putLe32(b, at + 4, 12);
        put(b, at + 8, "PSM "sv);
        putLe32(b, at + 12, chainEnd - (at + 8) - 12 - 1);
        put(b, at + 16, "FILE"sv);
    }
    return b;
}

// PSM16 headers of 160 bytes, 100 in a row, then a region all their pointers share:
// the four tags and 255 sample records, each with one byte of data beyond the end of
// the file. Every find reads the whole table, and is rejected.
Bytes psm16SharedRecords(std::uint64_t size) {
    Bytes b(size);
    constexpr std::uint64_t kHeaders = 100;
    constexpr std::uint64_t kHeader = 160;
    constexpr std::uint64_t kRegion = 16 + 64 * 255;
    for (std::uint64_t at = 0;;) {
        const std::uint64_t region = at + kHeaders * kHeader;
        if (region + kRegion > size) break;
        for (std::uint64_t h = 0; h < kHeaders; ++h) {
            const std::uint64_t start = at + h * kHeader;
            put(b, start, "PSM\xFE"sv);
            b[start + 63] = 0x1A;
            b[start + 65] = 0x10;
            putLe16(b, start + 76, 255);  // samples
            putLe16(b, start + 78, 4);    // channels played
            putLe16(b, start + 80, 4);    // channels processed
            for (std::uint64_t t = 0; t < 4; ++t)
                putLe32(b, start + 82 + 4 * t, region + 4 * (t + 1) - start);
        }
        put(b, region, "PORDPPANPPATPSAH"sv);
        for (std::uint64_t r = 0; r < 255; ++r) {
            putLe32(b, region + 16 + 64 * r + 37, 0x7FFFFFF0u);
            putLe32(b, region + 16 + 64 * r + 48, 1);
        }
        at = region + kRegion;
    }
    return b;
}

// J2B headers every 32 bytes, each with its magic, a zlib header and lengths that
// agree but run past the end of the file.
Bytes j2bBeyond(std::uint64_t size) {
    Bytes b(size);
    for (std::uint64_t at = 0; at + 32 <= size; at += 32) {
        put(b, at, "MUSE\xDE\xAD\xBE\xAF"sv);
        putLe32(b, at + 8, 0xFFFFFFF0u);
        putLe32(b, at + 16, 0xFFFFFFF0u - 24);
        put(b, at + 24, "\x78\xDA"sv);
    }
    return b;
}

// DSM and DBM. A DSMF chain to the end of the file: a head, then sample chunks of 212
// bytes, each body a head of its own ("RIFF", its length, "DSMF", a SONG chunk of 192
// zero bytes) whose SONG chunk ends with the body, so its chain is the rest of the
// outer one. Every head declares one byte less than the file holds from it: each find
// walks the chain to its end before the rejection.
Bytes dsmfNested(std::uint64_t size) {
    Bytes b(size);
    constexpr std::uint64_t kHead = 12 + 8 + 192;
    constexpr std::uint64_t kUnit = 8 + kHead;
    const auto putHead = [&](std::uint64_t at) {
        put(b, at, "RIFF"sv);
        putLe32(b, at + 4, size - at - 8 - 1);
        put(b, at + 8, "DSMFSONG"sv);
        putLe32(b, at + 16, 192);
    };
    putHead(0);
    for (std::uint64_t at = kHead; at + kUnit <= size; at += kUnit) {
        put(b, at, "INST"sv);
        putLe32(b, at + 4, kHead);
        putHead(at + 8);
    }
    return b;
}

// Random bytes, then Dynamic Studio headers every 64 bytes in the last 4 MiB: 16
// channels, 255 orders (the next headers' bytes, so 256 patterns) and 255 samples,
// whose headers fall on the headers behind at offsets 15 and 47 of the 64. There every
// sample is 16-bit and 65,535 samples long: each find reads its 255 sample headers,
// and its module, about 34 MiB, ends beyond the end of the file.
Bytes dynamicStudioBeyond(std::uint64_t size) {
    Bytes b(size);
    constexpr std::uint64_t kRegion = 4 * kMiB;
    fillRandom(b, 0, size - kRegion, 41);
    for (std::uint64_t at = size - kRegion; at + 64 <= size; at += 64) {
        put(b, at, "DSm\x1A\x20"sv);
        for (const std::uint64_t record : {std::uint64_t{47 - 64 + 22}, std::uint64_t{15 + 22}}) {
            b[at + record] = 16;  // the type, then the length
            b[at + record + 1] = 0xFF;
            b[at + record + 2] = 0xFF;
        }
        b[at + 45] = 16;    // channels
        b[at + 46] = 0xFF;  // samples
        b[at + 47] = 0xFF;  // orders
        b[at + 49] = 64;    // global volume
    }
    return b;
}

// A DBM chain of NAME chunks of 24 bytes to the end of the file, each body a head
// ("DBM0", its version) and an empty NAME chunk, so that each head's chain is the rest
// of the outer one. No INFO chunk anywhere: each find walks the chain to its end
// before the rejection.
Bytes dbmNested(std::uint64_t size) {
    Bytes b(size);
    put(b, 0, "DBM0\x02\x21\0\0"sv);
    constexpr auto kUnit =
        "NAME\0\0\0\x10"
        "DBM0\x02\x21\0\0NAME\0\0\0\0"sv;
    for (std::uint64_t at = 8; at + kUnit.size() <= size; at += kUnit.size()) put(b, at, kUnit);
    return b;
}

// ---- the second wave: AMF and MDL ---------------------------------------------------

// DSMI AMF (version 8) headers, one in each link of one chain of stored tracks that
// runs past the end of the file: links of 1,026 bytes (an event count of 341, a byte,
// 341 events), each header 131,177 bytes before a link, where its tracks begin behind
// its order table, its one record (type 1, index 1, a long sample, volume 64) and its
// map of 65,535 track numbers (the next headers' track counts: 0FFFFh). Each find reads
// its map and walks the chain to the end of the file, then rejects.
Bytes amfTrackChain(std::uint64_t size) {
    Bytes b(size);
    constexpr std::uint64_t kLink = 1026;
    constexpr std::uint64_t kTracksBehindHeader = 48 + 59 + 2 * 65535;
    for (std::uint64_t link = 0; link + 3 <= size; link += kLink) putLe16(b, link, (kLink - 3) / 3);
    for (std::uint64_t header = kLink - kTracksBehindHeader % kLink; header + 107 <= size; header += kLink) {
        put(b, header, "AMF\x08"sv);
        b[header + 36] = 1;              // samples
        b[header + 37] = 1;              // orders
        putLe16(b, header + 38, 65535);  // tracks
        b[header + 48] = 1;              // the record: type, index, length, volume
        putLe32(b, header + 48 + 46, 1);
        putLe16(b, header + 48 + 50, 0xFFFF);
        b[header + 48 + 54] = 64;
    }
    return b;
}

// Digitrakker headers with ten empty blocks each and a sample data block whose body
// runs past the end of the file: each find walks eleven blocks, then rejects.
Bytes mdlBlocks(std::uint64_t size) {
    using namespace std::string_literals;
    std::string unit = "DMDL\x11IN"s + std::string("\x5B\0\0\0", 4) + std::string(91, '\0');
    for (const char* id : {"ME", "PA", "PN", "TR", "II", "VE", "PE", "FE", "IS"})
        unit += std::string(id) + std::string(4, '\0');
    unit += "SA\xFF\xFF\xFF\x7F"s;
    return repeated(unit, size);
}

// ---- AMS and MT2 ---------------------------------------------------------------------

// An Extreme's Tracker header owing 65,535 patterns (one channel, no samples): the
// title, channel and pattern names are 65,537 zero bytes, the message none.
std::uint64_t putExtremeHeader(Bytes& b, std::uint64_t at) {
    put(b, at, "Extreme\x30\x01"sv);
    putLe16(b, at + 11, 0xFFFF);
    return at + 18;
}

// Blocks of an Extreme header, its names and 65,534 patterns of 56 bytes, each holding
// another such header: every walk runs along the rest of its block's run, into the
// next block's header, which is no pattern.
Bytes amsNested(std::uint64_t size) {
    Bytes b(size);
    constexpr std::uint64_t kPattern = 60;
    for (std::uint64_t at = 0; at + 18 + 0x10001 + 2 <= size;) {
        at = putExtremeHeader(b, at) + 0x10001 + 2;
        for (int i = 0; i < 0xFFFE && at + kPattern <= size; ++i, at += kPattern) {
            putLe32(b, at, kPattern - 4);
            putExtremeHeader(b, at + 4);
        }
    }
    return b;
}

// One run of Velvet Studio instruments: a heavy one (255 samples, each a 20-byte header
// of length 0) behind a carrier whose 22-byte name and sample count 0 are a Velvet
// header owing 255 instruments and 65,535 patterns. Every header walks the next 255
// instruments of the run, then runs out of patterns past the end of the file.
Bytes amsVelvetNested(std::uint64_t size) {
    Bytes b(size);
    constexpr std::uint64_t kCarrier = 1 + 22 + 1;
    constexpr std::uint64_t kHeavy = 2 + 120 + 3 * 5 + 5 + 255 * 21;
    for (std::uint64_t at = 0; at + kCarrier + kHeavy <= size; at += kCarrier + kHeavy) {
        b[at] = 22;
        put(b, at + 1, "AMShdr\x1A\x00\x02\x02\xFF\xFF\xFF"sv);  // no title, 2.02, 255, patterns
        b[at + kCarrier + 1] = 255;                              // the heavy instrument: no name, 255 samples
    }
    return b;
}

// Blocks of 3 MiB: an MT2 header owing 8,192 patterns and 8,191 patterns of 394 bytes,
// each holding another such header whose patterns start at the next one: every walk
// runs along the rest of its block's run into the next block's header, which is no
// pattern (its user id makes a length beyond the end of the file).
void putMt2Header(Bytes& b, std::uint64_t at) {
    put(b, at, "MT20\xFF\xFF"sv);
    putLe16(b, at + 8, 0x0250);
    putLe16(b, at + 106, 1);     // orders
    putLe16(b, at + 110, 8192);  // patterns
    putLe16(b, at + 112, 4);     // channels
}
Bytes mt2Nested(std::uint64_t size) {
    Bytes b(size);
    constexpr std::uint64_t kPattern = 394;
    for (std::uint64_t at = 0; at + 388 <= size;) {
        putMt2Header(b, at);
        at += 388;
        for (int i = 0; i < 8191 && at + kPattern <= size; ++i, at += kPattern) {
            putLe16(b, at, 64);
            putLe32(b, at + 2, kPattern - 6);
            putMt2Header(b, at + 6);
        }
    }
    return b;
}

// MT2 headers with automation (version 2.50) in every sub-chunk of 396 bytes of one
// extra data that runs to the end of the file, each header's extra data the rest of
// it: every walk looks for a VST2 sub-chunk along the rest of the chain, then its
// slots run past the end.
Bytes mt2SubChunks(std::uint64_t size) {
    Bytes b(size);
    constexpr std::uint64_t kChunk = 396;
    const auto putHeader = [&](std::uint64_t at) {
        put(b, at, "MT20"sv);
        putLe16(b, at + 8, 0x0250);
        putLe16(b, at + 106, 1);     // orders
        putLe16(b, at + 112, 4);     // channels
        putLe32(b, at + 118, 0x02);  // automation
        putLe32(b, at + 384, size - (at + 388));
    };
    putHeader(0);
    for (std::uint64_t chunk = 388; chunk + kChunk <= size; chunk += kChunk) {
        put(b, chunk, "TRKS"sv);
        putLe32(b, chunk + 4, kChunk - 8);
        putHeader(chunk + 8);
    }
    return b;
}

// ---- GDM, IMF, STX ------------------------------------------------------------------

// GDM headers every 160 bytes, 64 in a row, each naming 256 patterns of two bytes and
// 256 sample headers in one region of 2-byte words behind them, and sample data that
// lie beyond the end of the file: each find reads its header, 256 pattern words and
// 256 sample lengths before the rejection.
Bytes gdmWalks(std::uint64_t size) {
    Bytes b(size);
    constexpr std::uint64_t kHeaders = 64;
    constexpr std::uint64_t kHeader = 160;
    constexpr std::uint64_t kRegion = 256 * 62 + 64;
    for (std::uint64_t at = 0;;) {
        const std::uint64_t region = at + kHeaders * kHeader;
        if (region + kRegion > size) break;
        for (std::uint64_t h = 0; h < kHeaders; ++h) {
            const std::uint64_t start = at + h * kHeader;
            put(b, start, "GDM\xFE"sv);
            put(b, start + 68, "\x0D\x0A\x1AGMFS\x01\x00"sv);
            putLe32(b, start + 123, region - start);  // patterns
            b[start + 127] = 255;
            putLe32(b, start + 128, region - start);  // sample headers
            putLe32(b, start + 132, 0xFFFFFFF0u);     // sample data
            b[start + 136] = 255;
        }
        for (std::uint64_t word = region; word + 2 <= region + kRegion; word += 2) putLe16(b, word, 2);
        at = region + kRegion;
    }
    return b;
}

// IMF headers 832 bytes apart, 256 in a row, then a chain of 4-byte patterns of 257
// KiB: each header's first word (a pattern length of 832) leads its walk through the
// headers behind it into the chain, and every header counts 65,535 patterns, which end
// inside the chain, where no instrument magic stands. The walks of a row share the
// chain, each entering it at the link after the last one's.
Bytes imfChain(std::uint64_t size) {
    Bytes b(size);
    constexpr std::uint64_t kHeaders = 256;
    constexpr std::uint64_t kHeader = 832;
    constexpr std::uint64_t kChain = 65536 * 4 + 1024;  // the last walk's instrument inside it too
    for (std::uint64_t at = 0;;) {
        const std::uint64_t chain = at + kHeaders * kHeader;
        if (chain + kChain > size) break;
        for (std::uint64_t h = 0; h < kHeaders; ++h) {
            const std::uint64_t start = at + h * kHeader;
            putLe16(b, start, kHeader);      // the title's first word: the walk's first pattern
            putLe16(b, start + 32, 1);       // orders
            putLe16(b, start + 34, 0xFFFF);  // patterns
            putLe16(b, start + 36, 1);       // instruments
            b[start + 48] = 6;
            b[start + 49] = 125;
            b[start + 50] = 64;
            b[start + 51] = 48;
            put(b, start + 60, "IM10"sv);
            for (std::uint64_t channel = 4; channel < 32; ++channel) b[start + 64 + 16 * channel + 15] = 2;
        }
        // Length 4, 64 rows: no four zero bytes, which an instrument magic may be.
        for (std::uint64_t link = chain; link + 4 <= chain + kChain; link += 4)
            put(b, link, "\x04\x00\x40\x00"sv);
        at = chain + kChain;
    }
    return b;
}

// An STX header whose tables (at paragraph 4: the next header) are the bytes of the
// headers behind it: title, "!Scream!", a first pattern size of 64, the three table
// paragraphs, global volume 64, tempo, 1, 64 patterns, 96 samples, 81h orders, "SCRM".
constexpr auto kStxHeaderUnit =
    "tunedrg stx hostile !Scream!\x40\x00\x00\x00\x04\x00\x04\x00\x04\x00\x00\x00\x00\x00"
    "\x40\x60\x01\x00\x00\x00\x40\x00\x60\x00\x81\x00\x00\x00\x00\x00\x00\x00SCRM"sv;
static_assert(kStxHeaderUnit.size() == 64);

// STX headers every 64 bytes, 64 in a row, whose tables lie at one place behind them;
// the pointers count from each header's start, so the same 64 pattern pointers lead
// each header 64 bytes further into one region of rows than the one before (every
// pattern starting at another offset of the same rows), and the last of them into a
// stretch where every offset begins a row of too many entries. The one sample's data
// lie inside the file, so each find walks 63 patterns of 64 rows, then rejects.
Bytes stxRows(std::uint64_t size) {
    Bytes b(size);
    constexpr std::uint64_t kHeaders = 64;
    constexpr std::uint64_t kTables = 1024 + kHeaders * 64 + 80;  // pointers, channels, sample headers
    constexpr std::uint64_t kRows = kHeaders * 64 + 64 * 32 + 64 * 5 * 2;
    constexpr std::uint64_t kBadRows = kHeaders * 64 + 64;
    for (std::uint64_t at = 0;;) {
        const std::uint64_t tables = at + kHeaders * 64;
        const std::uint64_t region = (tables + kTables + 15) / 16 * 16;
        if (region + kRows + kBadRows > size) break;
        for (std::uint64_t h = 0; h < kHeaders; ++h) {
            const std::uint64_t start = at + h * 64;
            put(b, start + 20, "!Scream!"sv);
            putLe16(b, start + 28, 0x400);                        // first pattern's size
            putLe16(b, start + 32, (tables - start) / 16);        // pattern pointers
            putLe16(b, start + 34, (tables + 256 - start) / 16);  // sample pointers
            putLe16(b, start + 36, (tables + 512 - start) / 16);  // channels, orders
            b[start + 42] = 64;
            putLe32(b, start + 44, 1);
            putLe16(b, start + 48, 64);
            putLe16(b, start + 50, 1);
            putLe16(b, start + 52, 1);
            put(b, start + 60, "SCRM"sv);
            // The data: 100 bytes among the headers.
            putLe16(b, tables + 1024 + 64 * h + 14, (start - at) / 16 + 1);
            putLe32(b, tables + 1024 + 64 * h + 16, 100);
        }
        for (std::uint64_t p = 0; p < 63; ++p) putLe16(b, tables + 2 * p, (region - at) / 16 + 2 * p);
        putLe16(b, tables + 2 * 63, (region + kRows - at) / 16);
        putLe16(b, tables + 256, (tables + 1024 - at) / 16);
        for (std::uint64_t row = region; row + 5 <= region + kRows; row += 5)
            put(b, row, "\x81\x01\x02\x01\x00"sv);
        std::fill_n(b.begin() + static_cast<std::ptrdiff_t>(region + kRows), kBadRows, 0x01);
        at = region + kRows + kBadRows;
    }
    return b;
}

// ---- compressed streams, with /UNPACK ----

// A zip local file header of method 8 without a name, sizes as given, CRC 0.
void putZipHeader(Bytes& b, std::uint64_t at, std::uint64_t compressed, std::uint64_t decoded) {
    put(b, at, "PK\x03\x04\x14\x00\x00\x00\x08\x00\x00\x00\x00\x00\x00\x00\x00\x00"sv);
    putLe32(b, at + 18, compressed);
    putLe32(b, at + 22, decoded);
    putLe32(b, at + 26, 0);
}

// The overlapping members of a zip bomb: every local header's deflate data is a stored
// block quoting the next header, then the next member's data, so that all of them end
// in one kernel, a deflate stream of 1 MiB of zeros. Decoded once from the first
// header, each member's bytes would cost the whole rest of the file again.
Bytes zipOverlap(std::uint64_t size) {
    Bytes b(size, 0);
    const Bytes kernel = tunedrg::test::deflateRaw(Bytes(std::size_t{1} << 20, 0), 9);
    constexpr std::uint64_t kHeader = 30, kQuoted = 5 + kHeader;
    const std::uint64_t members = (size - kernel.size() - kHeader) / kQuoted + 1;
    for (std::uint64_t k = 0; k < members; ++k) {
        const std::uint64_t at = k == 0 ? 0 : kHeader + (k - 1) * kQuoted + 5;
        const std::uint64_t after = members - 1 - k;  // headers quoted behind this one
        putZipHeader(b, at, after * kQuoted + kernel.size(), after * kHeader + (std::uint64_t{1} << 20));
        if (k + 1 < members) {  // the stored block that quotes the next header
            const std::uint64_t block = kHeader + k * kQuoted;
            b[block] = 0x00;
            putLe16(b, block + 1, kHeader);
            putLe16(b, block + 3, 0xFFFF ^ kHeader);
        }
    }
    std::copy(kernel.begin(), kernel.end(),
              b.begin() + static_cast<std::ptrdiff_t>(kHeader + (members - 1) * kQuoted));
    return b;
}

// A zip member around a zip member, five deep, around random bytes: the fifth lies
// beyond the depth limit.
Bytes zipNested(std::uint64_t size) {
    Bytes inner(size / 2);
    fillRandom(inner, 0, inner.size(), 41);
    for (int depth = 0; depth < 5; ++depth)
        inner = tunedrg::test::zipLocalEntry(inner, {.name = "nested.zip", .crcOverride = {}});
    Bytes b(size);
    fillRandom(b, 0, size, 42);
    std::copy(inner.begin(), inner.end(), b.begin());
    return b;
}

// gzip members of 64 MiB of zeros each, about 1,030 to 1, one after the other: the
// ratio stops each near its end, and the file's allowance all of them after the
// first sixteen times the file's size.
Bytes gzipZeros(std::uint64_t size) {
    static const Bytes member = tunedrg::test::gzipMember(Bytes(std::size_t{64} << 20, 0));
    Bytes b(size, 0);
    for (std::uint64_t at = 0; at + member.size() <= size; at += member.size())
        std::copy(member.begin(), member.end(), b.begin() + static_cast<std::ptrdiff_t>(at));
    return b;
}

// Nothing but headers: a zip local header of method 8, a gzip header and a zlib
// header, again and again; each one's data is the next unit, which no decoder takes.
Bytes streamHeaders(std::uint64_t size) {
    Bytes unit(42, 0);
    putZipHeader(unit, 0, 42, 1000);
    put(unit, 30, "\x1F\x8B\x08\x00\x00\x00\x00\x00\x00\x03\x78\x9C"sv);
    return repeated(std::string_view(reinterpret_cast<const char*>(unit.data()), unit.size()), size);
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
        {{"impm", "nothing but IMPM", "/ALL"}, [](std::uint64_t size) { return repeated("IMPM"sv, size); }},
        {{"zip-overlap", "a zip bomb of overlapping members: each header's data quotes the next", "/UNPACK"},
         zipOverlap},
        {{"zip-nested", "zip members five deep around random bytes", "/UNPACK"}, zipNested},
        {{"gzip-zeros", "gzip members of 64 MiB of zeros each", "/UNPACK"}, gzipZeros},
        {{"stream-headers", "nothing but zip, gzip and zlib headers", "/UNPACK"}, streamHeaders},
        {{"xm-tag", "nothing but 'Extended Module: '", "/ALL"},
         [](std::uint64_t size) { return repeated("Extended Module: "sv, size); }},
        {{"if669", "nothing but 'if'", "/ALL"}, [](std::uint64_t size) { return repeated("if"sv, size); }},
        {{"flt4", "FLT4 every 4 bytes", "/ALL"}, [](std::uint64_t size) { return repeated("FLT4"sv, size); }},
        {{"17ch", "17CH every 4 bytes", "/ALL"}, [](std::uint64_t size) { return repeated("17CH"sv, size); }},
        {{"mmd0", "nothing but MMD0", "/ALL"}, [](std::uint64_t size) { return repeated("MMD0"sv, size); }},
        {{"oktasong", "nothing but OKTASONG", "/ALL"},
         [](std::uint64_t size) { return repeated("OKTASONG"sv, size); }},
        {{"far", "nothing but FAR FEh", "/ALL"},
         [](std::uint64_t size) { return repeated("FAR\xFE"sv, size); }},
        {{"rad", "nothing but 'RAD by REALiTY!!'", "/ALL"},
         [](std::uint64_t size) { return repeated("RAD by REALiTY!!"sv, size); }},
        {{"oggs", "nothing but OggS", "/ALL"}, [](std::uint64_t size) { return repeated("OggS"sv, size); }},
        {{"ogg-nested-cut",
          "one Ogg stream cut by the end, a first page nested in every page, leading to the next", "/ALL"},
         oggNestedCut},
        {{"ogg-first-pages", "Ogg first pages with valid checksums chained to the end and cut there", "/ALL"},
         oggFirstPages},
        {{"form-nested", "FORM L AIFF every 12 bytes, nested, each reaching past the end", "/ALL"},
         formNested},
        {{"aiff-chunk-forms", "one AIFF's chunk chain to the end, a FORM header in front of every chunk",
          "/ALL"},
         aiffChunkForms},
        {{"mpeg-chain-cut", "32-byte MPEG frames chained to the end and cut there", "/ALL"}, mpegChainCut},
        {{"mpeg-sync4", "frame header FF FB 94 00 every 4 bytes (96 interleaved runs, cut)", "/ALL"},
         mpegSyncEvery4},
        {{"flac-streaminfos",
          "fLaC + STREAMINFO every 46 bytes, each inside the padding block of the one before", "/ALL"},
         flacStreamInfos},
        {{"cmf-nested", "a CMF header in every event of one long event chain, cut by the end", "/ALL"},
         cmfNested},
        {{"hmi-pool", "HMI songs every 500 bytes, 32 tracks each from one shared pool, the last broken",
          "/ALL"},
         hmiPool},
        {{"hmp-tracks", "HMIMIDIP headers every 64 bytes, 32 tracks each, length past the end", "/ALL"},
         hmpTracks},
        {{"mus-headers", "MUS 1Ah header every 16 bytes, a 64 KiB score", "/ALL"}, musHeaders},
        {{"okt-nested",
          "a chain of PBOD chunks cut by the end, an Oktalyzer head owing a sample in every body", "/ALL"},
         oktNested},
        {{"xm-shared-walk", "XM headers whose walks share 256 patterns and 4,000 sample headers, then reject",
          "/ALL"},
         xmSharedWalk},
        {{"xm-chain-counts",
          "XM headers every 128 bytes into one chain, each with its own pattern count, then reject", "/ALL"},
         xmChainCounts},
        {{"xm-many-chains",
          "XM headers every 128 bytes taking turns among 100 interleaved chains of 256 patterns", "/ALL"},
         [](std::uint64_t size) { return xmManyChains(size, 100); }},
        {{"xm-own-chains",
          "an XM header for each 4 KiB, each walking 256 patterns of its own, each a stride far, then reject",
          "/ALL"},
         xmOwnChains},
        {{"xm-pattern-chains-to-end",
          "XM headers every 128 bytes among size/16 KiB interleaved pattern chains, each walk running past "
          "the end",
          "/ALL"},
         [](std::uint64_t size) { return xmChainsToTheEnd(size, false); }},
        {{"xm-instrument-chains-to-end",
          "as xm-pattern-chains-to-end, the chains of instruments of one sample each", "/ALL"},
         [](std::uint64_t size) { return xmChainsToTheEnd(size, true); }},
        {{"it-blocks", "IT headers whose one compressed sample walks 16,384 blocks, then reject", "/ALL"},
         itCompressedBlocks},
        {{"it-scattered-samples", "IT headers every 32 KiB, 4,000 sample headers each at random offsets",
          "/ALL"},
         itScatteredSamples},
        {{"it-near-samples",
          "IT headers every 16,256 bytes, 4,000 sample headers each at random within reach, then reject",
          "/ALL"},
         itNearSamples},
        {{"it-shared-table",
          "509 IT headers every 64 bytes read one table of 4,000 sample pointers, each from its start",
          "/ALL"},
         [](std::uint64_t size) { return itSharedTable(size, 0, 4000); }},
        {{"it-shared-instruments", "as it-shared-table, the table of 255 instruments and 257 samples",
          "/ALL"},
         [](std::uint64_t size) { return itSharedTable(size, 255, 257); }},
        {{"it-scattered-patterns",
          "IT headers every 16,256 bytes, 4,000 patterns each at random offsets, the last runs past the end",
          "/ALL"},
         itScatteredPatterns},
        {{"it-tail-patterns",
          "509 IT headers every 64 bytes read one table of 512 patterns in the file's last 64 KiB", "/ALL"},
         itTailPatterns},
        {{"ult-tracks", "ULT headers every 384 bytes, 8,192 tracks each, 2 MiB of events walked per find",
          "/ALL"},
         [](std::uint64_t size) { return ultTracks(size, 384); }},
        {{"ult-rows",
          "ULT headers every 389 bytes, 8,192 tracks each, each walk in another row of the events", "/ALL"},
         [](std::uint64_t size) { return ultTracks(size, 389); }},
        {{"ult-samples", "ULT headers every 64 bytes, 255 sample records each, shared, then reject", "/ALL"},
         ultSampleRecords},
        {{"ptm-patterns", "PTM headers whose 128 patterns each lie at their own offset in one shared region",
          "/ALL"},
         ptmPatterns},
        {{"ptm-samples", "PTM headers every 80 bytes, 255 sample records each, shared, then reject", "/ALL"},
         ptmSampleRecords},
        // PSM and J2B.
        {{"psm-nested", "chunked PSM headers nested in one chain of TITL chunks, each length one byte off",
          "/PSM"},
         psmNested},
        {{"psm16-records", "PSM16 headers, 100 in a row, read one table of 255 sample records, then reject",
          "/PSM"},
         psm16SharedRecords},
        {{"j2b-beyond", "J2B headers every 32 bytes, each running past the end of the file", "/J2B"},
         j2bBeyond},
        // DSM and DBM.
        {{"dsmfsong", "nothing but DSMFSONG", "/ALL"},
         [](std::uint64_t size) { return repeated("DSMFSONG"sv, size); }},
        // With /ALL, the wave slot would report every head of it as a RIFF.
        {{"dsmf-nested", "a DSMF chunk chain to the end, a head one byte short in every sample chunk",
          "/DSM"},
         dsmfNested},
        {{"dsm-dynamic-beyond",
          "random, then Dynamic Studio headers every 64 bytes in the last 4 MiB, 255 samples each, ending "
          "beyond the end",
          "/ALL"},
         dynamicStudioBeyond},
        {{"dbm0", "nothing but DBM0", "/ALL"}, [](std::uint64_t size) { return repeated("DBM0"sv, size); }},
        {{"dbm-nested", "a DBM chain of NAME chunks to the end, a head in every chunk, no INFO", "/ALL"},
         dbmNested},
        // The second wave: AMF and MDL.
        {{"amf-track-chain",
          "AMF headers every 1,026 bytes, each a 65,535-word map and a walk of one chain to the end, then "
          "reject",
          "/ALL"},
         amfTrackChain},
        {{"asylum", "nothing but the 32 bytes of the ASYLUM signature", "/ALL"},
         [](std::uint64_t size) { return repeated("ASYLUM Music Format V1.0\0\0\0\0\0\0\0\0"sv, size); }},
        {{"mdl-blocks", "DMDL headers every 162 bytes, eleven blocks each, the last past the end", "/ALL"},
         mdlBlocks},
        {{"extreme", "nothing but Extreme", "/ALL"},
         [](std::uint64_t size) { return repeated("Extreme"sv, size); }},
        {{"amshdr", "nothing but AMShdr 1Ah", "/ALL"},
         [](std::uint64_t size) { return repeated("AMShdr\x1A"sv, size); }},
        {{"ams-nested",
          "Extreme headers in every pattern of a run of 65,535, each walking the rest, then reject", "/ALL"},
         amsNested},
        {{"ams-velvet-nested",
          "a Velvet Studio header in front of every instrument of 255 samples, each walking 255, then reject",
          "/ALL"},
         amsVelvetNested},
        {{"mt20", "nothing but MT20", "/ALL"}, [](std::uint64_t size) { return repeated("MT20"sv, size); }},
        {{"mt2-nested", "MT2 headers in every pattern of runs of 8,192, each walking the rest, then reject",
          "/ALL"},
         mt2Nested},
        {{"mt2-subchunks",
          "MT2 headers in every sub-chunk of one extra data to the end, each walking the rest", "/ALL"},
         mt2SubChunks},
        {{"gdm-tag", "nothing but GDM FEh", "/ALL"},
         [](std::uint64_t size) { return repeated("GDM\xFE"sv, size); }},
        {{"imf-tag", "nothing but IM10", "/ALL"},
         [](std::uint64_t size) { return repeated("IM10"sv, size); }},
        // With /ALL the S3M slot's record walks judge the SCRM of every header too, and
        // their memory, not the STX walks, sets the peak RSS.
        {{"stx-tags", "an STX header every 64 bytes, its tables in the next ones, rejected", "/STX"},
         [](std::uint64_t size) { return repeated(kStxHeaderUnit, size); }},
        {{"gdm-walks",
          "GDM headers every 160 bytes, 256 patterns and 256 sample headers each, shared, then reject",
          "/ALL"},
         gdmWalks},
        {{"imf-chain",
          "IMF headers 832 bytes apart, 65,535 patterns each into one chain of 4-byte links, then reject",
          "/ALL"},
         imfChain},
        {{"stx-rows",
          "STX headers every 64 bytes, 64 patterns each at their own offsets in one region of rows, the last "
          "broken",
          "/ALL"},
         stxRows},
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
    // Some constructions place fixed stretches of up to 4 MiB at the end of the file.
    if (size < 4 * kMiB || size % (64 << 10) != 0) return {};
    for (const Entry& entry : entries()) {
        if (entry.construction.name == name) return entry.make(size);
    }
    return {};
}

}  // namespace tunedrg::bench
