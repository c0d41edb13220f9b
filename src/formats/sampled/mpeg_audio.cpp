// MPEG audio streams (MP3, and layers I and II), measured by walking their frames.
//
// Optional ID3v2 tag, from its first byte (the "ID3" find):
//   0   3  "ID3"                          the pattern
//   3   1  major version                  2, 3 or 4
//   4   1  revision                       not FFh
//   5   1  flags                          10h: a 10-byte footer follows (version 4 only);
//                                         the low four bits are unused and must be 0
//   6   4  size, synchsafe                7 bits a byte, the top bit 0; the bytes behind
//                                         the 10-byte header, footer not counted
// The first frame must start right behind the tag.
//
// Frame header, big-endian bits from the top of its first byte (the FFh find):
//   11  sync, all ones                    FFh, then a byte whose top three bits are set
//    2  version                           00 MPEG 2.5, 10 MPEG 2, 11 MPEG 1; 01 reserved
//    2  layer                             01 III, 10 II, 11 I; 00 reserved
//    1  no CRC                            not read
//    4  bitrate index                     0 (free format) and 15 are rejected
//    2  sampling rate index               3 reserved
//    1  padding                           one slot more (4 bytes in layer I, else 1)
//    1  private                           not read
//    2  channel mode                      11 mono, else two channels: the count is kept
//    2  mode extension                    not read
//    2  copyright, original               not read
//    2  emphasis                          10 reserved
// A frame is FrameSize bytes from its header to the next one: layer I
// (12 * bitrate / rate + padding) * 4, layer II 144 * bitrate / rate + padding, layer
// III the same with 72 for MPEG 2 and 2.5 (integer divisions, as decoders size them).
// The run ends at the first offset that holds no header sharing the first frame's
// version, layer, sampling rate and channel count (and in layers I and II its
// bitrate), at a layer I frame with a forbidden bit allocation (15), or at the end of
// the file; a frame that runs past
// the end, or a header cut by it, cuts the stream and rejects the find.
//
// Optional ID3v1 tag right behind the run: 128 bytes from "TAG".
//
// A run must hold kMinimumMpegFrames frames. In random bytes a frame sync (11 set bits)
// stands at a position with odds 2^-11, a whole valid header with 2^-11 * (3/4)^4 *
// 14/16 = 1.35e-4, and the header that the frame's size points to matches it (sync,
// the same version, layer and rate, a valid bitrate and emphasis) with 2^-17 * 14/16 *
// 3/4 = 5.0e-6. Runs of 2 frames then stand 0.73 times in 1 GiB of random bytes, of 3
// frames 3.6e-6 times, of 4 frames 1.8e-11 times. Real data is less random: tables of
// negative 32-bit numbers repeat FF FF xx FF, a layer I header, at a frame's distance,
// and the libraries and programs of Debian's packages hold chance runs of up to 21
// frames that keep one stream's fields. A run without an ID3v2 tag or an encoder's
// mark in its first frame must hold kMinimumPlainMpegFrames (32: 0.84 s of MPEG 1
// layer III at 44,100 Hz); four are enough behind a tag or a mark, which the shortest
// real files found carry.
#include "formats/sampled/mpeg_audio.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <iterator>
#include <optional>
#include <string_view>

#include "formats/core/byte_order.hpp"
#include "platform/cp866.hpp"

namespace tunedrg {

namespace {

constexpr std::int64_t kHeaderSize = 4;
constexpr std::int64_t kId3v2HeaderSize = 10;
constexpr std::int64_t kId3v2FooterSize = 10;
constexpr std::uint8_t kId3v2FooterFlag = 0x10;
constexpr std::uint8_t kId3v2UnusedFlags = 0x0F;
constexpr std::int64_t kId3v1Size = 128;
constexpr std::int64_t kMpegAdvance = 1;

constexpr std::uint8_t kVersionReserved = 1;
constexpr std::uint8_t kVersion1 = 3;
constexpr std::uint8_t kEmphasisReserved = 2;
constexpr std::uint8_t kChannelModeMono = 3;
constexpr std::uint8_t kChannelModeJointStereo = 1;
// An encoder's mark lies in the first frame: the Xing or Info header behind the side
// information (offsets 13, 21 or 36 from the header), the VBRI header at 36, or LAME's
// name, which a frame of at most 1,441 bytes (layer III) holds wholly.
constexpr std::size_t kVbriOffset = 36;
constexpr std::size_t kMaxMarkedFrame = 1441;

// "ID3", major version, revision, flags, four size bytes.
static_assert(3 + 1 + 1 + 1 + 4 == kId3v2HeaderSize);

constexpr Cp866Text kMp3Header{"Найден MP3"};

// Bitrates in kbit/s by index 1 to 14: MPEG 1 layers I, II, III; MPEG 2 and 2.5
// layer I; MPEG 2 and 2.5 layers II and III.
constexpr std::int64_t kBitrates[5][15] = {
    {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
    {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320},
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
    {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
};
// Sampling rates in Hz by version bits (00 MPEG 2.5, 10 MPEG 2, 11 MPEG 1) and index.
constexpr std::int64_t kRates[4][3] = {
    {11025, 12000, 8000}, {0, 0, 0}, {22050, 24000, 16000}, {44100, 48000, 32000}};

enum class RunEnd { Ended, Cut, InputError };

struct Run {
    RunEnd how = RunEnd::Ended;
    std::int64_t end = 0;  // where the run ended
    int frames = 0;        // counted up to kMinimumPlainMpegFrames
};

// The count bytes at offset (inside the file; at most the buffer's size), from memory
// where they are held, else read into buffer; nullptr when the read came up short.
template <std::size_t N>
const std::uint8_t* bytesAt(FieldReader& reader, std::int64_t offset, std::size_t count,
                            std::array<std::uint8_t, N>& buffer) {
    if (const std::uint8_t* held = reader.resident(offset, count)) return held;
    return reader.peek(offset, buffer.data(), count) == count ? buffer.data() : nullptr;
}
const std::uint8_t* headerAt(FieldReader& reader, std::int64_t offset, std::array<std::uint8_t, 4>& buffer) {
    return bytesAt(reader, offset, kHeaderSize, buffer);
}

// True when the bytes that remain at the end of the file (fewer than a header) begin
// a header of the run: the end of the file then cuts that header.
bool beginsHeader(FieldReader& reader, std::int64_t offset, const std::uint8_t* first) {
    std::array<std::uint8_t, 4> buffer;
    const auto count = static_cast<std::size_t>(reader.fileSize() - offset);
    const std::uint8_t* tail = bytesAt(reader, offset, count, buffer);
    if (tail == nullptr || tail[0] != 0xFF) return false;
    if (count >= 2 && (tail[1] & 0xFE) != (first[1] & 0xFE)) return false;  // sync, version, layer
    if (count >= 3 && ((tail[2] >> 4) == 0 || (tail[2] >> 4) == 15 || (tail[2] & 0x0C) != (first[2] & 0x0C)))
        return false;
    return true;
}

// Whether the layer I frame at offset, which the file holds whole, has valid bit
// allocations; nothing on an input error.
std::optional<bool> layerOneFrameValid(FieldReader& reader, std::int64_t offset,
                                       const MpegFrameHeader& header) {
    const auto size = std::min(static_cast<std::size_t>(header.frameSize), kMostLayerOneAllocationBytes);
    std::array<std::uint8_t, kMostLayerOneAllocationBytes> buffer;
    const std::uint8_t* frame = bytesAt(reader, offset, size, buffer);
    if (frame == nullptr) return std::nullopt;
    return layerOneAllocationsValid(frame, size);
}

// Walks the frames from the valid header at first.
Run walkFrames(FieldReader& reader, FrameRunMemory& memory, std::int64_t first) {
    memory.beginWalk(reader.generation(), reader.find());
    std::array<std::uint8_t, 4> firstBuffer;
    const std::uint8_t* firstBytes = headerAt(reader, first, firstBuffer);
    if (firstBytes == nullptr) return {RunEnd::InputError, first, 0};
    std::array<std::uint8_t, 4> firstHeader;
    std::copy(firstBytes, firstBytes + kHeaderSize, firstHeader.begin());
    const MpegFrameHeader stream = decodeMpegFrameHeader(firstHeader.data());

    Run run{RunEnd::Ended, first, 0};
    const std::int64_t fileSize = reader.fileSize();
    while (run.end < fileSize) {
        if (memory.knownCut(run.end)) {
            run.how = RunEnd::Cut;
            return run;
        }
        memory.pass(run.end);
        if (!reader.contains(run.end, kHeaderSize)) {
            if (beginsHeader(reader, run.end, firstHeader.data())) run.how = RunEnd::Cut;
            return run;
        }
        std::array<std::uint8_t, 4> buffer;
        const std::uint8_t* bytes = headerAt(reader, run.end, buffer);
        if (bytes == nullptr) return {RunEnd::InputError, run.end, run.frames};
        ++memory.headersDecoded;
        const MpegFrameHeader header = decodeMpegFrameHeader(bytes);
        if (header.frameSize == 0 || !sameStream(header, stream)) return run;
        if (!reader.contains(run.end, header.frameSize)) {
            run.how = RunEnd::Cut;
            return run;
        }
        if (header.layer == 1) {
            const std::optional<bool> valid = layerOneFrameValid(reader, run.end, header);
            if (!valid) return {RunEnd::InputError, run.end, run.frames};
            if (!*valid) return run;
        }
        run.end += header.frameSize;
        if (run.frames < kMinimumPlainMpegFrames) ++run.frames;
    }
    return run;
}

// Whether the run's first frame, at first, carries an encoder's mark; nothing on an
// input error. The run has passed the frame, so the file holds it whole.
std::optional<bool> firstFrameMarked(FieldReader& reader, std::int64_t first) {
    std::array<std::uint8_t, kMaxMarkedFrame> frame;
    std::array<std::uint8_t, 4> buffer;
    const std::uint8_t* bytes = headerAt(reader, first, buffer);
    if (bytes == nullptr) return std::nullopt;
    const MpegFrameHeader header = decodeMpegFrameHeader(bytes);
    const auto size = std::min(static_cast<std::size_t>(header.frameSize), frame.size());
    const std::uint8_t* bytesOfFrame = bytesAt(reader, first, size, frame);
    if (bytesOfFrame == nullptr) return std::nullopt;
    return mpegFrameHasEncoderMark(header, bytesOfFrame, size);
}

// The verdict for the stream whose tag or first frame starts at start and whose first
// frame is at first.
Verdict judgeStream(FieldReader& reader, FrameRunMemory& runs, std::int64_t start, std::int64_t first) {
    const Run run = walkFrames(reader, runs, first);
    if (run.how == RunEnd::InputError) return Verdict::endsScan();
    std::int64_t end = run.end;
    bool cut = run.how == RunEnd::Cut;
    if (!cut && end < reader.fileSize()) {
        // The tag, or as much of "TAG" as the file still holds.
        const auto count = static_cast<std::size_t>(std::min<std::int64_t>(3, reader.fileSize() - end));
        std::array<std::uint8_t, 4> buffer;
        const std::uint8_t* tag = bytesAt(reader, end, count, buffer);
        if (tag == nullptr) return Verdict::endsScan();
        if (std::memcmp(tag, "TAG", count) == 0) {
            cut = !reader.contains(end, kId3v1Size);
            end += kId3v1Size;
        }
    }
    if (cut) {
        runs.cutWalk();
        return Verdict::rejected(kMpegAdvance);
    }
    runs.forgetWalk();
    if (run.frames < kMinimumMpegFrames) return Verdict::rejected(kMpegAdvance);
    if (run.frames < kMinimumPlainMpegFrames && start == first) {
        const std::optional<bool> marked = firstFrameMarked(reader, first);
        if (!marked) return Verdict::endsScan();
        if (!*marked) return Verdict::rejected(kMpegAdvance);
    }
    const std::int64_t size = end - start;
    if (!rangeFits(start, size, reader.fileSize())) return Verdict::rejected(kMpegAdvance);
    return foundBehindItsEnd(reader.find(), kMp3Header.view(), "mp3", ".mp3", start, size);
}

}  // namespace

MpegFrameHeader decodeMpegFrameHeader(const std::uint8_t* header) {
    MpegFrameHeader decoded;
    if (header[0] != 0xFF || (header[1] & 0xE0) != 0xE0) return decoded;
    const std::uint8_t version = (header[1] >> 3) & 0x03;
    const std::uint8_t layerBits = (header[1] >> 1) & 0x03;
    const std::uint8_t bitrateIndex = header[2] >> 4;
    const std::uint8_t rateIndex = (header[2] >> 2) & 0x03;
    const std::int64_t padding = (header[2] >> 1) & 0x01;
    const std::uint8_t emphasis = header[3] & 0x03;
    if (version == kVersionReserved || layerBits == 0 || bitrateIndex == 0 || bitrateIndex == 15 ||
        rateIndex == 3 || emphasis == kEmphasisReserved)
        return decoded;

    const std::uint8_t layer = 4 - layerBits;
    const bool mpeg1 = version == kVersion1;
    const int table = mpeg1 ? layer - 1 : (layer == 1 ? 3 : 4);
    const std::int64_t bitrate = kBitrates[table][bitrateIndex] * 1000;
    const std::int64_t rate = kRates[version][rateIndex];
    decoded.version = version;
    decoded.layer = layer;
    decoded.rateIndex = rateIndex;
    decoded.bitrateIndex = bitrateIndex;
    decoded.channels = (header[3] >> 6) == kChannelModeMono ? 1 : 2;
    if (layer == 1) {
        decoded.frameSize = (12 * bitrate / rate + padding) * 4;
    } else {
        const std::int64_t slotsPerBit = (layer == 3 && !mpeg1) ? 72 : 144;
        decoded.frameSize = slotsPerBit * bitrate / rate + padding;
    }
    return decoded;
}

bool layerOneAllocationsValid(const std::uint8_t* frame, std::size_t size) {
    constexpr std::uint8_t kForbidden = 15;
    constexpr int kSubbands = 32;
    const std::uint8_t mode = frame[3] >> 6;
    const int channels = mode == kChannelModeMono ? 1 : 2;
    const int bound = mode == kChannelModeJointStereo ? 4 * (((frame[3] >> 4) & 0x03) + 1) : kSubbands;
    const int allocations = bound * channels + (kSubbands - bound);
    const auto first =
        static_cast<std::size_t>((frame[1] & 0x01) == 0 ? kHeaderSize + 2 : kHeaderSize);  // behind the CRC
    for (int k = 0; k < allocations; ++k) {
        const std::size_t at = first + static_cast<std::size_t>(k / 2);
        if (at >= size) break;
        const std::uint8_t allocation = k % 2 == 0 ? frame[at] >> 4 : frame[at] & 0x0F;
        if (allocation == kForbidden) return false;
    }
    return true;
}

void FrameRunMemory::beginWalk(std::uint64_t generation, std::int64_t position) {
    if (generation != generation_) {
        cut_.clear();
        generation_ = generation;
    } else {
        cut_.erase(cut_.begin(), cut_.lower_bound(position));
    }
    passed_.clear();
    passedCount_ = 0;
}

// A walk samples every kSampleEvery-th frame of its first 256, then every 32nd, 64th
// and so on, doubling the spacing with each doubling of the distance: a long run's
// samples cover it to its cut in a few hundred entries, so that the memory holds the
// samples of many runs that interleave (a frame header every 4 bytes makes about a
// hundred), and a later walk that enters a run meets one within the spacing there.
void FrameRunMemory::pass(std::int64_t frame) {
    const std::size_t step = passedCount_++;
    constexpr std::size_t kDenseSteps = kSampleEvery * 16;
    const std::size_t spacing = kSampleEvery * std::bit_floor(std::max<std::size_t>(1, step / kDenseSteps));
    if (step % spacing == 0 && passed_.size() < kMaxFrames) passed_.push_back(frame);
}

// When full, the frame furthest ahead leaves for a nearer one: the coming walks enter
// the nearest frames first.
void FrameRunMemory::cutWalk() {
    for (const std::int64_t frame : passed_) {
        if (cut_.size() >= kMaxFrames) {
            const auto furthest = std::prev(cut_.end());
            if (*furthest <= frame) continue;
            cut_.erase(furthest);
        }
        cut_.insert(frame);
    }
    passed_.clear();
    passedCount_ = 0;
}

Verdict recognizeMpegFrames(FieldReader& reader, FrameRunMemory& runs) {
    const std::int64_t start = reader.find();
    std::array<std::uint8_t, 4> header;
    if (!reader.read(start, header)) return missingField(reader, kMpegAdvance);
    if (decodeMpegFrameHeader(header.data()).frameSize == 0) return Verdict::rejected(kMpegAdvance);
    return judgeStream(reader, runs, start, start);
}

Verdict recognizeId3Tagged(FieldReader& reader, FrameRunMemory& runs) {
    const std::int64_t start = reader.find();
    std::array<std::uint8_t, kId3v2HeaderSize> tag;
    if (!reader.read(start, tag)) return missingField(reader, kMpegAdvance);
    const std::uint8_t major = tag[3];
    const std::uint8_t flags = tag[5];
    if (std::memcmp(tag.data(), "ID3", 3) != 0 || major < 2 || major > 4 || tag[4] == 0xFF ||
        (flags & kId3v2UnusedFlags) != 0)
        return Verdict::rejected(kMpegAdvance);
    std::int64_t body = 0;
    for (int i = 6; i < 10; ++i) {
        if (tag[i] & 0x80) return Verdict::rejected(kMpegAdvance);
        body = body * 128 + tag[i];
    }
    const std::int64_t footer = (major == 4 && (flags & kId3v2FooterFlag)) ? kId3v2FooterSize : 0;
    const std::int64_t first = start + kId3v2HeaderSize + body + footer;
    std::array<std::uint8_t, 4> header;
    if (!reader.read(first, header)) return missingField(reader, kMpegAdvance);
    if (decodeMpegFrameHeader(header.data()).frameSize == 0) return Verdict::rejected(kMpegAdvance);
    return judgeStream(reader, runs, start, first);
}

bool mpegFrameHasEncoderMark(const MpegFrameHeader& header, const std::uint8_t* frame, std::size_t size) {
    const auto holdsAt = [&](std::size_t offset, std::string_view mark) {
        return offset + mark.size() <= size && std::memcmp(frame + offset, mark.data(), mark.size()) == 0;
    };
    // The side information: 32 bytes (MPEG 1) or 17 (MPEG 2, 2.5) for two channels, 17
    // or 9 for one, behind the 4-byte header.
    const bool mpeg1 = header.version == kVersion1;
    const std::size_t sideInfo = header.channels == 1 ? (mpeg1 ? 17 : 9) : (mpeg1 ? 32 : 17);
    const std::size_t xing = static_cast<std::size_t>(kHeaderSize) + sideInfo;
    if (holdsAt(xing, "Xing") || holdsAt(xing, "Info") || holdsAt(kVbriOffset, "VBRI")) return true;
    const std::string_view bytes(reinterpret_cast<const char*>(frame), size);
    return bytes.find("LAME") != std::string_view::npos;
}

bool mpegSyncMayBeginRun(const std::uint8_t* bytes, std::size_t held) {
    if (held < 4) return true;
    const MpegFrameHeader first = decodeMpegFrameHeader(bytes);
    if (first.frameSize == 0) return false;
    const auto second = static_cast<std::size_t>(first.frameSize);
    if (held < second + 4) return true;
    const MpegFrameHeader next = decodeMpegFrameHeader(bytes + second);
    return next.frameSize != 0 && sameStream(first, next);
}

// The format as the signature table lists it.
namespace {

using namespace std::string_view_literals;

// The second and third bytes of an MPEG audio frame header that its recognizer can
// accept: the sync's last three bits and a version and layer that are not reserved;
// a bitrate that is neither free (0) nor invalid (15), a sampling rate not reserved.
constexpr ByteClass kSecondBytes = ByteClass::where([](std::uint8_t b) {
    const int version = (b >> 3) & 3;
    const int layer = (b >> 1) & 3;
    return (b & 0xE0) == 0xE0 && version != 1 && layer != 0;
});
constexpr ByteClass kThirdBytes = ByteClass::where([](std::uint8_t b) {
    const int bitrate = b >> 4;
    return bitrate != 0 && bitrate != 15 && ((b >> 2) & 3) != 3;
});
constexpr FormatRow kFormatRows[] = {
    {"ID3"sv, judgedBy<recognizeId3Tagged>},
    {SearchPattern("\xFF\xE0\x10"sv, 1, kSecondBytes, 2, kThirdBytes).confirmedBy(mpegSyncMayBeginRun),
     judgedBy<recognizeMpegFrames>},
};
constexpr FormatSwitch kFormatSwitches[] = {{"/MP3", "/mp3"}};

}  // namespace

constinit const FormatDescriptor kMp3Format =
    describeFormat<FrameRunMemory>("mp3", kFormatRows, kFormatSwitches);

}  // namespace tunedrg
