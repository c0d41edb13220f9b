// RIFF wave and Creative Voice files.
//
// RIFF, from its first byte (the find):
//   0   4  "RIFF"                       the pattern
//   4   4  LE  chunk data length        size = length + 8
//   8   4  form type                    not read: every RIFF file counts as a wave
//
// Creative Voice, from its first byte (the find):
//   0  19  "Creative Voice File"        the pattern
//  20   2  LE  data offset D            the first block begins at D
// Block at b:
//   b   1  type                         0 or 10..255 end the chain (the byte counts)
//   b+1 3  LE  body length L            types 1..9 only; the next block is at b+4+L
// Type 9 (sound data with its own format header, as 16-bit and stereo files carry
// it) has a length like types 1 to 8; ending the walk at it would cut such a file to
// its header and one byte.
#include "formats/wave_voice.hpp"

#include <optional>

#include "formats/byte_order.hpp"
#include "formats/format_memory.hpp"
#include "platform/cp866.hpp"

namespace tunedrg {

namespace {

constexpr std::int64_t kRiffLengthOffset = 4;
constexpr std::int64_t kWaveAdvance = 4;
constexpr std::int64_t kVocDataOffsetField = 20;
constexpr std::int64_t kVocAdvance = 16;  // the next pass starts inside the signature
constexpr std::uint8_t kVocLastTypeWithBody = 9;

constexpr Cp866Text kWaveHeader{"Найден Windows waveform digitized sound"};
constexpr Cp866Text kVocHeader{"Найден Creative Voice (VOC)"};

// Walks the blocks from the one at first: the offset right behind the type byte that
// ended the walk (a type that has no body, or the file's last byte), or nothing when
// a field is missing.
std::optional<std::int64_t> walkVoiceBlocks(FieldReader& reader, ChainMemory& memory, std::int64_t first) {
    memory.beginWalk(reader.generation(), reader.find());
    for (std::int64_t block = first;;) {
        if (const auto end = memory.knownEnd(block)) return memory.finish(*end);
        memory.pass(block);
        const auto type = reader.u8(block);
        if (!type) return std::nullopt;
        if (*type == 0 || *type > kVocLastTypeWithBody) return memory.finish(block + 1);
        if (block + 1 >= reader.fileSize()) return memory.finish(block + 1);  // the type byte was the file's last
        const auto length = reader.le24(block + 1);
        if (!length) return std::nullopt;
        block += 4 + static_cast<std::int64_t>(*length);
    }
}

}  // namespace

Verdict recognizeWav(FieldReader& reader, FormatMemory&) {
    const std::int64_t start = reader.find();
    const auto length = reader.le32(start + kRiffLengthOffset);
    if (!length) return missingField(reader, kWaveAdvance);
    const std::int64_t size = waveSize(*length);
    if (!rangeFits(start, size, reader.fileSize())) return Verdict::rejected(kWaveAdvance);
    return Verdict::found(
        Find{.header = kWaveHeader, .shortName = "wav", .start = start, .size = size, .extension = ".wav"},
        kWaveAdvance);
}

Verdict recognizeVoc(FieldReader& reader, FormatMemory& memory) {
    const std::int64_t start = reader.find();
    const auto dataOffset = reader.le16(start + kVocDataOffsetField);
    if (!dataOffset) return missingField(reader, kVocAdvance);
    const auto end = walkVoiceBlocks(reader, memory.voiceBlockChains, start + *dataOffset);
    if (!end) return missingField(reader, kVocAdvance);
    // Every way out of the walk follows a good read of the byte at end - 1, so the
    // range lies inside the file.
    return Verdict::found(
        Find{.header = kVocHeader, .shortName = "voc", .start = start, .size = *end - start, .extension = ".voc"},
        kVocAdvance);
}

}  // namespace tunedrg
