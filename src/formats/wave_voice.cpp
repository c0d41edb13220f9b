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

#include "extract/extraction.hpp"
#include "extract/report.hpp"
#include "formats/byte_order.hpp"
#include "run/run_state.hpp"
#include "run/texts.hpp"

namespace tunedrg {

namespace {

constexpr std::int64_t kRiffLengthOffset = 4;
constexpr std::int64_t kWaveAdvance = 4;
constexpr std::int64_t kVocDataOffsetField = 20;
constexpr std::int64_t kVocAdvance = 16;  // the next pass starts inside the signature
constexpr std::uint8_t kVocLastTypeWithBody = 9;

constexpr Cp866Text kWaveHeader{"Найден Windows waveform digitized sound"};
constexpr Cp866Text kVocHeader{"Найден Creative Voice (VOC)"};

void reportAndOffer(RunState& run, std::string_view header, std::int64_t start, std::int64_t size,
                    std::string_view extension) {
    beginFindingReport(run.console, header);
    writeSizeAndOffset(run.console, size, start);
    offerExtraction(run, start, size, extension);
}

// Walks the blocks from the one at first: the offset right behind the type byte that
// ended the walk (a type that has no body, or the file's last byte), or nothing when
// a read came up short.
std::optional<std::int64_t> walkVoiceBlocks(RunState& run, std::int64_t first) {
    ScanContext& scan = run.scan;
    ChainMemory& memory = run.voiceBlockChains;
    memory.beginWalk(scan.source, scan.fileSize, scan.position);
    for (std::int64_t block = first;;) {
        if (const auto end = memory.knownEnd(block)) return memory.finish(*end);
        memory.pass(block);
        std::uint8_t type = 0;
        scan.seekSource(block);
        if (scan.readQuiet(&type, 1)) return std::nullopt;
        if (type == 0 || type > kVocLastTypeWithBody) return memory.finish(block + 1);
        if (block + 1 >= scan.fileSize) return memory.finish(block + 1);  // the type byte was the file's last
        std::uint8_t length[3];
        if (scan.readQuiet(length, sizeof length)) return std::nullopt;
        block += 4 + static_cast<std::int64_t>(le24(length));
    }
}

}  // namespace

void recognizeWav(RunState& run) {
    ScanContext& scan = run.scan;
    const std::int64_t start = scan.position;
    std::uint8_t length[4];
    scan.seekSource(start + kRiffLengthOffset);
    if (scan.readQuiet(length, sizeof length)) return;
    const std::int64_t size = waveSize(le32(length));
    if (rangeFits(start, size, scan.fileSize)) reportAndOffer(run, kWaveHeader, start, size, ".wav");
    scan.position += kWaveAdvance;
}

void recognizeVoc(RunState& run) {
    ScanContext& scan = run.scan;
    const std::int64_t start = scan.position;
    std::uint8_t dataOffset[2];
    scan.seekSource(start + kVocDataOffsetField);
    if (scan.readQuiet(dataOffset, sizeof dataOffset)) return;
    const auto end = walkVoiceBlocks(run, start + le16(dataOffset));
    if (!end) return;
    // Every way out of the walk follows a good read of the byte at end - 1, so the
    // range lies inside the file.
    reportAndOffer(run, kVocHeader, start, *end - start, ".voc");
    scan.position += kVocAdvance;
}

}  // namespace tunedrg
