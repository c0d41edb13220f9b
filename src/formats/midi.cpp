// Standard MIDI files, measured by walking the track chunks behind the header.
//
// Header chunk, from its first byte (the find):
//   0   4  "MThd"                       the pattern
//   7   1  lowest byte h of the header length; the upper three bytes are not read
// Chunk at t, the first at t = h + 8:
//   t   4  id                           the walk goes on only while it is "MTrk"
//   t+4 4  BE  data length L            the next chunk is at t + 8 + L
// The size is where the walk stops: at the first other id, or at or past the end of
// the file (then the find must still end inside the file).
#include "formats/midi.hpp"

#include <cstring>

#include "extract/extraction.hpp"
#include "extract/report.hpp"
#include "formats/byte_order.hpp"
#include "platform/cp866.hpp"
#include "run/run_state.hpp"

namespace tunedrg {

namespace {

constexpr std::int64_t kHeaderLengthLowByte = 7;
constexpr std::int64_t kChunkHeaderSize = 8;
constexpr std::int64_t kMidiAdvance = 4;
constexpr char kTrackId[4] = {'M', 'T', 'r', 'k'};

constexpr Cp866Text kMidiHeader{"Найден MIDI"};

}  // namespace

void recognizeMidi(RunState& run) {
    ScanContext& scan = run.scan;
    const std::int64_t start = scan.position;
    std::uint8_t headerLength = 0;
    scan.seekSource(start + kHeaderLengthLowByte);
    if (scan.readQuiet(&headerLength, 1)) return;
    std::int64_t size = headerLength + kChunkHeaderSize;
    std::uint8_t id[4];
    scan.seekSource(start + size);
    if (scan.readQuiet(id, sizeof id)) return;
    while (std::memcmp(id, kTrackId, sizeof id) == 0) {
        std::uint8_t length[4];
        if (scan.readQuiet(length, sizeof length)) return;
        size += kChunkHeaderSize + static_cast<std::int64_t>(be32(length));
        if (start + size >= scan.fileSize) break;  // the next chunk would begin at or past the end
        scan.seekSource(start + size);
        if (scan.readQuiet(id, sizeof id)) return;
    }
    if (rangeFits(start, size, scan.fileSize)) {
        beginFindingReport(run.console, kMidiHeader);
        writeSizeAndOffset(run.console, size, start);
        offerExtraction(run, start, size, ".mid");
    }
    scan.position += kMidiAdvance;
}

}  // namespace tunedrg
