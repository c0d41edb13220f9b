// RIFF wave and Creative Voice files.
//
// RIFF, from its first byte (the find):
//   0   4  "RIFF"                       the pattern
//   4   4  LE  chunk data length R      the declared size is R + 8
//   8   4  form type                    every RIFF counts as a wave; "WAVE" is walked
//                                       (/STRICT: only "WAVE" with a "fmt " chunk)
//  12      chunks: 4 id, 4 LE length L, L bytes, a pad byte after an odd L
// A wave's size is its declared size, unless its first "data" chunk (reached while
// every chunk header lies wholly inside both the declared range and the file) ends
// inside the file and either beyond the declared end, or the declared end lies beyond
// the end of the file: then the size is the data chunk's end (its offset + 8 + L, no
// pad byte). Real game waves carry a stale R of 36 (the header alone) or one 4 bytes
// short of their data, and a declared size that counts a pad byte the file lacks.
//
// Creative Voice, from its first byte (the find):
//   0  19  "Creative Voice File"        the pattern
//  19   1  1Ah                          /STRICT only
//  20   2  LE  data offset D            the first block begins at D
//  22   2  LE  version                  /STRICT: major version 1 (010Ah, 0114h)
//  24   2  LE  check word               /STRICT: ~version + 1234h
// Block at b:
//   b   1  type                         0 or 10..255 end the chain (the byte counts)
//   b+1 3  LE  body length L            types 1..9 only; the next block is at b+4+L
// Type 9 (sound data with its own format header, as 16-bit and stereo files carry
// it) has a length like types 1 to 8; ending the walk at it would cut such a file to
// its header and one byte.
#include "formats/sampled/wave_voice.hpp"

#include <array>
#include <optional>

#include "formats/core/byte_order.hpp"
#include "platform/cp866.hpp"

namespace tunedrg {

namespace {

constexpr std::int64_t kRiffLengthOffset = 4;
constexpr std::int64_t kRiffFormOffset = 8;
constexpr std::int64_t kRiffFirstChunk = 12;
constexpr std::int64_t kRiffChunkHeader = 8;
constexpr std::array<std::uint8_t, 4> kWaveForm = {'W', 'A', 'V', 'E'};
constexpr std::array<std::uint8_t, 4> kDataId = {'d', 'a', 't', 'a'};
constexpr std::array<std::uint8_t, 4> kFormatId = {'f', 'm', 't', ' '};
constexpr int kMostChunksBeforeFormat = 8;
constexpr std::int64_t kNoDataChunk = -1;
constexpr std::int64_t kWaveAdvance = 4;
constexpr std::int64_t kVocDataOffsetField = 20;
constexpr std::int64_t kVocAdvance = 16;  // the next pass starts inside the signature
constexpr std::uint8_t kVocLastTypeWithBody = 9;

constexpr Cp866Text kWaveHeader{"Найден Windows waveform digitized sound"};
constexpr Cp866Text kVocHeader{"Найден Creative Voice (VOC)"};

// Walks the blocks from the one at first: the offset right behind the type byte that
// ended the walk (a type that has no body, or the file's last byte) or behind the
// block whose body ends at the end of the file, or nothing when a field is missing.
std::optional<std::int64_t> walkVoiceBlocks(FieldReader& reader, ChainMemory& memory, std::int64_t first) {
    memory.beginWalk(reader.generation(), reader.find());
    for (std::int64_t block = first;;) {
        if (const auto end = memory.knownEnd(block)) return memory.finish(*end);
        memory.pass(block);
        const auto type = reader.u8(block);
        if (!type) return memory.missing(reader);
        if (*type == 0 || *type > kVocLastTypeWithBody) return memory.finish(block + 1);
        if (block + 1 >= reader.fileSize())
            return memory.finish(block + 1);  // the type byte was the file's last
        const auto length = reader.le24(block + 1);
        if (!length) return memory.missing(reader);
        block += 4 + static_cast<std::int64_t>(*length);
        // A block whose body ends exactly at the end of the file ends the walk: the
        // file is whole without its terminator.
        if (block == reader.fileSize()) return memory.finish(block);
    }
}

// The offset of the first "data" chunk header reached from the chunk at first while
// every header lies wholly inside the file, or kNoDataChunk; nothing when a field
// is missing. Offsets only grow along the chain, so a data chunk whose header lies
// inside a find's declared range was reached through headers that all do too: one
// answer serves every find whose walk passes a link, whatever its declared range.
std::optional<std::int64_t> firstDataChunk(FieldReader& reader, ChainMemory& memory, std::int64_t first) {
    memory.beginWalk(reader.generation(), reader.find());
    for (std::int64_t chunk = first;;) {
        if (const auto known = memory.knownEnd(chunk)) return memory.finish(*known);
        memory.pass(chunk);
        if (!reader.contains(chunk, kRiffChunkHeader)) return memory.finish(kNoDataChunk);
        std::array<std::uint8_t, 4> id;
        const bool haveId = reader.read(chunk, id);
        const auto length = reader.le32(chunk + 4);
        if (!haveId || !length) return memory.missing(reader);
        if (id == kDataId) return memory.finish(chunk);
        chunk += kRiffChunkHeader + static_cast<std::int64_t>(*length) + (*length & 1);
    }
}

// The wave's size by its data chunk, as the map above says; declared when that does
// not apply. Nothing when a field is missing.
std::optional<std::int64_t> waveSizeByData(FieldReader& reader, ChainMemory& memory, std::int64_t start,
                                           std::int64_t declared) {
    std::array<std::uint8_t, 4> form;
    if (!reader.contains(start + kRiffFormOffset, 4)) return declared;  // too short to say
    if (!reader.read(start + kRiffFormOffset, form)) return std::nullopt;
    if (form != kWaveForm) return declared;
    const auto data = firstDataChunk(reader, memory, start + kRiffFirstChunk);
    if (!data) return std::nullopt;
    const std::int64_t declaredEnd = start + declared;
    if (*data == kNoDataChunk || *data + kRiffChunkHeader > declaredEnd) return declared;
    const auto dataLength = reader.le32(*data + 4);
    if (!dataLength) return std::nullopt;
    const std::int64_t dataEnd = *data + kRiffChunkHeader + static_cast<std::int64_t>(*dataLength);
    const std::int64_t fileSize = reader.fileSize();
    if (dataEnd <= fileSize && (dataEnd > declaredEnd || declaredEnd > fileSize)) return dataEnd - start;
    return declared;
}

// /STRICT: the form type and the format chunk. The chunks from the first are walked
// while their headers lie inside the file, up to kMostChunksBeforeFormat of them
// (a "JUNK", "bext" or "LIST" chunk may come first); nothing on an input error.
std::optional<bool> waveHasFormat(FieldReader& reader, std::int64_t start) {
    std::array<std::uint8_t, 4> form;
    if (!reader.read(start + kRiffFormOffset, form)) return std::nullopt;
    if (form != kWaveForm) return false;
    std::int64_t chunk = start + kRiffFirstChunk;
    for (int k = 0; k < kMostChunksBeforeFormat && reader.contains(chunk, kRiffChunkHeader); ++k) {
        std::array<std::uint8_t, 4> id;
        const bool haveId = reader.read(chunk, id);
        const auto length = reader.le32(chunk + 4);
        if (!haveId || !length) return std::nullopt;
        if (id == kFormatId) {
            std::array<std::uint8_t, 16> body;
            if (*length < body.size() || !reader.contains(chunk + kRiffChunkHeader, 16)) return false;
            if (!reader.read(chunk + kRiffChunkHeader, body)) return std::nullopt;
            return waveFormatPlausible(body);
        }
        chunk += kRiffChunkHeader + static_cast<std::int64_t>(*length) + (*length & 1);
    }
    return false;
}

}  // namespace

bool waveFormatPlausible(std::span<const std::uint8_t, 16> formatBody) {
    // format tag 0, channels 2, sampling rate 4, bytes a second 8, block alignment 12
    return le16(&formatBody[0]) != 0 && le16(&formatBody[2]) != 0 && le32(&formatBody[4]) != 0 &&
           le16(&formatBody[12]) != 0;
}

bool vocHeaderPlausible(std::span<const std::uint8_t, 26> header, std::int64_t available) {
    constexpr std::uint8_t kEndOfText = 0x1A;
    constexpr std::int64_t kHeaderSize = 26;
    const std::uint16_t dataOffset = le16(&header[kVocDataOffsetField]);
    const std::uint16_t version = le16(&header[22]);
    const std::uint16_t check = le16(&header[24]);
    return header[19] == kEndOfText && (version >> 8) == 1 &&
           check == static_cast<std::uint16_t>(~version + 0x1234) && dataOffset >= kHeaderSize &&
           dataOffset < available;
}

Verdict recognizeWav(FieldReader& reader, ChainMemory& dataChunkWalks, const FormatChoice& choice) {
    const std::int64_t start = reader.find();
    const auto length = reader.le32(start + kRiffLengthOffset);
    if (!length) return missingField(reader, kWaveAdvance);
    const auto size = waveSizeByData(reader, dataChunkWalks, start, waveSize(*length));
    if (!size) return missingField(reader, kWaveAdvance);
    if (!rangeFits(start, *size, reader.fileSize())) return Verdict::rejected(kWaveAdvance);
    if (choice.strict) {
        const std::optional<bool> plausible = waveHasFormat(reader, start);
        if (!plausible) return missingField(reader, kWaveAdvance);
        if (!*plausible) return Verdict::rejected(kStrictRejectAdvance);
    }
    return Verdict::found(
        Find{.header = kWaveHeader, .shortName = "wav", .start = start, .size = *size, .extension = ".wav"},
        kWaveAdvance);
}

Verdict recognizeVoc(FieldReader& reader, ChainMemory& blockChains, const FormatChoice& choice) {
    const std::int64_t start = reader.find();
    if (choice.strict) {
        std::array<std::uint8_t, 26> header;
        if (!reader.read(start, header)) return missingField(reader, kVocAdvance);
        if (!vocHeaderPlausible(header, reader.fileSize() - start))
            return Verdict::rejected(kStrictRejectAdvance);
    }
    const auto dataOffset = reader.le16(start + kVocDataOffsetField);
    if (!dataOffset) return missingField(reader, kVocAdvance);
    const auto end = walkVoiceBlocks(reader, blockChains, start + *dataOffset);
    if (!end) return missingField(reader, kVocAdvance);
    // Every way out of the walk lies behind a byte inside the file (a type byte read,
    // or the last byte of a body that ends with the file), so the range lies inside it.
    return Verdict::found(Find{.header = kVocHeader,
                               .shortName = "voc",
                               .start = start,
                               .size = *end - start,
                               .extension = ".voc"},
                          kVocAdvance);
}

// The format as the signature table lists it.
namespace {

using namespace std::string_view_literals;

constexpr FormatRow kWaveRows[] = {{"RIFF"sv, judgedBy<recognizeWav>}};
constexpr FormatSwitch kWaveSwitches[] = {{"/WAV", "/wav"}};
constexpr FormatRow kVoiceRows[] = {{"Creative Voice File"sv, judgedBy<recognizeVoc>}};
constexpr FormatSwitch kVoiceSwitches[] = {{"/VOC", "/voc"}};

}  // namespace

constinit const FormatDescriptor kWaveFormat = describeFormat<ChainMemory>("wav", kWaveRows, kWaveSwitches);
constinit const FormatDescriptor kVoiceFormat =
    describeFormat<ChainMemory>("voc", kVoiceRows, kVoiceSwitches);

}  // namespace tunedrg
