// Standard MIDI files, measured by walking the track chunks behind the header.
//
// Header chunk, from its first byte (the find):
//   0   4  "MThd"                       the pattern
//   4   4  BE  header length            /STRICT: 6 to 255
//   7   1  lowest byte h of the header length; the upper three bytes are not read
//   8   2  BE  file format              /STRICT: 0 to 2
//  10   2  BE  track count              /STRICT: at least 1, and a track chunk follows
// Chunk at t, the first at t = h + 8:
//   t   4  id                           the walk goes on only while it is "MTrk"
//   t+4 4  BE  data length L            the next chunk is at t + 8 + L
// The size is where the walk stops: at the first other id, at an id that the end of
// the file cuts short (fewer than 4 bytes left: the file is whole there), or at or
// past the end of the file (then the find must still end inside the file).
#include "formats/sequenced/midi.hpp"

#include <array>
#include <cstring>
#include <optional>

#include "formats/core/byte_order.hpp"
#include "platform/cp866.hpp"

namespace tunedrg {

namespace {

constexpr std::int64_t kHeaderLengthLowByte = 7;
constexpr std::int64_t kChunkHeaderSize = 8;
constexpr std::int64_t kMidiAdvance = 4;
constexpr std::array<std::uint8_t, 4> kTrackId = {'M', 'T', 'r', 'k'};

constexpr Cp866Text kMidiHeader{"Найден MIDI"};

// Walks the chunks from the one at first: the offset where the walk stopped (at the
// first id other than "MTrk", at an id cut short by the end of the file, or behind a
// track chunk that reaches the end of the file), or nothing when a field is missing.
std::optional<std::int64_t> walkTrackChunks(FieldReader& reader, ChainMemory& memory, std::int64_t first) {
    memory.beginWalk(reader.generation(), reader.find());
    for (std::int64_t chunk = first;;) {
        if (const auto end = memory.knownEnd(chunk)) return memory.finish(*end);
        memory.pass(chunk);
        // A MIDI file followed by fewer than 4 bytes is whole: what follows is no chunk.
        if (!reader.contains(chunk, 4)) return memory.finish(chunk);
        std::array<std::uint8_t, 4> id;
        if (!reader.read(chunk, id)) return memory.missing(reader);
        if (id != kTrackId) return memory.finish(chunk);
        const auto length = reader.be32(chunk + 4);
        if (!length) return memory.missing(reader);
        chunk += kChunkHeaderSize + static_cast<std::int64_t>(*length);
        if (chunk >= reader.fileSize())
            return memory.finish(chunk);  // the next chunk would begin at or past the end
    }
}

}  // namespace

bool midiHeaderPlausible(std::span<const std::uint8_t, 14> header) {
    constexpr std::uint32_t kLeastHeaderLength = 6;
    constexpr std::uint32_t kMostHeaderLength = 255;
    constexpr std::uint16_t kLastFileFormat = 2;
    const std::uint32_t length = be32(&header[4]);
    return length >= kLeastHeaderLength && length <= kMostHeaderLength &&
           be16(&header[8]) <= kLastFileFormat && be16(&header[10]) >= 1;
}

Verdict recognizeMidi(FieldReader& reader, ChainMemory& trackChains, const FormatChoice& choice) {
    const std::int64_t start = reader.find();
    const auto headerLength = reader.u8(start + kHeaderLengthLowByte);
    if (!headerLength) return missingField(reader, kMidiAdvance);
    const auto end = walkTrackChunks(reader, trackChains, start + *headerLength + kChunkHeaderSize);
    if (!end) return missingField(reader, kMidiAdvance);
    const std::int64_t size = *end - start;
    if (!rangeFits(start, size, reader.fileSize())) return Verdict::rejected(kMidiAdvance);
    if (choice.strict) {
        // The walk passed a track chunk only when it stopped behind the first one.
        std::array<std::uint8_t, 14> header;
        if (!reader.contains(start, 14)) return Verdict::rejected(kMidiAdvance);
        if (!reader.read(start, header)) return missingField(reader, kMidiAdvance);
        const bool tracksBehind = *end > start + *headerLength + kChunkHeaderSize;
        if (!midiHeaderPlausible(header) || !tracksBehind) return Verdict::rejected(kStrictRejectAdvance);
    }
    return Verdict::found(
        Find{.header = kMidiHeader, .shortName = "mid", .start = start, .size = size, .extension = ".mid"},
        kMidiAdvance);
}

// The format as the signature table lists it.
namespace {

using namespace std::string_view_literals;

constexpr FormatRow kFormatRows[] = {{"MThd"sv, judgedBy<recognizeMidi>}};
constexpr FormatSwitch kFormatSwitches[] = {{"/MID", "/mid"}};

}  // namespace

constinit const FormatDescriptor kMidiFormat =
    describeFormat<ChainMemory>("mid", kFormatRows, kFormatSwitches);

}  // namespace tunedrg
