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
#include <optional>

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

// Walks the chunks from the one at first: the offset where the walk stopped (at the
// first id other than "MTrk", or behind a track chunk that reaches the end of the
// file), or nothing when a read came up short. The first id is read without an
// end-of-file test.
std::optional<std::int64_t> walkTrackChunks(RunState& run, std::int64_t first) {
    ScanContext& scan = run.scan;
    ChainMemory& memory = run.midiTrackChains;
    memory.beginWalk(scan.source, scan.fileSize, scan.position);
    for (std::int64_t chunk = first;;) {
        if (const auto end = memory.knownEnd(chunk)) return memory.finish(*end);
        memory.pass(chunk);
        std::uint8_t id[4];
        scan.seekSource(chunk);
        if (scan.readQuiet(id, sizeof id)) return std::nullopt;
        if (std::memcmp(id, kTrackId, sizeof id) != 0) return memory.finish(chunk);
        std::uint8_t length[4];
        if (scan.readQuiet(length, sizeof length)) return std::nullopt;
        chunk += kChunkHeaderSize + static_cast<std::int64_t>(be32(length));
        if (chunk >= scan.fileSize)
            return memory.finish(chunk);  // the next chunk would begin at or past the end
    }
}

}  // namespace

void recognizeMidi(RunState& run) {
    ScanContext& scan = run.scan;
    const std::int64_t start = scan.position;
    std::uint8_t headerLength = 0;
    scan.seekSource(start + kHeaderLengthLowByte);
    if (scan.readQuiet(&headerLength, 1)) return;
    const auto end = walkTrackChunks(run, start + headerLength + kChunkHeaderSize);
    if (!end) return;
    const std::int64_t size = *end - start;
    if (rangeFits(start, size, scan.fileSize)) {
        beginFindingReport(run.console, kMidiHeader);
        writeSizeAndOffset(run.console, size, start);
        offerExtraction(run, start, size, ".mid");
    }
    scan.position += kMidiAdvance;
}

}  // namespace tunedrg
