// Writes the fuzzer's seed corpus: valid instances of every recognized format, alone
// and embedded in other bytes, each behind an answer stream (see scan_fuzzer.cpp for
// the layout). Built from the same fixture builders as the tests, so the seeds follow
// the fixtures whenever those change.
//
// Usage: tunedrg_fuzz_seeds <directory>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "amiga_trackers.hpp"
#include "archives.hpp"
#include "dos_trackers.hpp"
#include "fixtures.hpp"
#include "game_music.hpp"
#include "second_wave_amf.hpp"
#include "second_wave_ams.hpp"
#include "second_wave_dbm.hpp"
#include "second_wave_dsm.hpp"
#include "second_wave_gdm.hpp"
#include "second_wave_imf.hpp"
#include "second_wave_j2b.hpp"
#include "second_wave_mdl.hpp"
#include "second_wave_mt2.hpp"
#include "second_wave_psm.hpp"
#include "second_wave_stx.hpp"
#include "streams.hpp"
#include "tracker_modules_x.hpp"

namespace {

using tunedrg::test::Bytes;
using tunedrg::test::concat;
using tunedrg::test::filler;

// Couples one input file with the replies a run gets while scanning it. The table in seeds() fills
// these records, withAnswers() flattens each into one byte string, and main() writes that string
// to disk under the record's name. The members are filled by position in the table, so a change of
// their order here has to be made in every entry there; two of the three are strings, and swapping
// those two would still compile.
struct Seed {
    // Becomes the file name in the output directory, so it must be unique within the table and
    // hold no path separator. Two entries of the same name would leave one file, the later one.
    std::string name;
    // The length has to fit the single count byte that withAnswers() puts in front, so 255 is the
    // limit. Empty is valid and gives a count of 0, as in the entry pattern-bytes-only.
    std::string answers;  // one answer per byte
    // The bytes to be scanned, without the answer stream; offsets inside a seed's data count from
    // here.
    Bytes file;
};

// Lays a seed out as a count byte, the answers, then the file up to the end of the input. The
// entry sounds-answered-n-a has the answers "na", so its input starts 02 6E 61 and the wave
// follows at offset 3. No length is stored for the file, since it takes whatever is left.
Bytes withAnswers(const Seed& seed) {
    // The braces make a list of one element that holds the count; parentheses would ask for that
    // many zero bytes instead. The cast keeps the low eight bits, so 256 answers would be written
    // as a count of 0 and the answers would run into the file. The longest strings in the table
    // have four.
    Bytes input = {static_cast<std::uint8_t>(seed.answers.size())};
    input.insert(input.end(), seed.answers.begin(), seed.answers.end());
    input.insert(input.end(), seed.file.begin(), seed.file.end());
    return input;
}

// Copies the characters without a closing zero. A literal passed here is measured up to its first
// zero byte, so data with zeros in it has to be joined on as Bytes, as voice-offset-0 does with
// 1Ah, 0, 0 after its text.
Bytes text(std::string_view bytes) { return Bytes(bytes.begin(), bytes.end()); }

// Every pattern once, in slot order, with a little filler between them.
Bytes allPatterns() {
    // Grows by one pattern and its filler per round and is returned whole.
    Bytes all;
    // Slot order is not numeric order: "10CH" stands fifth, before "TZ " and "MTM", while "11CH"
    // to "16CH" come after them. Sorting the list would put patterns of late slots in front of
    // early ones, and the scanner would then pass over them within the chunk. The space in "TZ "
    // is part of the pattern.
    for (const std::string_view pattern :
         {"!Scream!", "SCRM", "M.K.", "CHN", "10CH", "TZ ", "MTM", "11CH", "12CH", "13CH", "14CH", "15CH",
          "16CH", "RIFF", "MThd", "Creative Voice File"}) {
        // The filler goes behind each pattern, the last one included, so neighbours never touch
        // and the data does not end on a pattern. Rebuilding the whole string every round costs
        // little at this size: the sixteen patterns have 80 bytes together.
        all = concat({all, text(pattern), filler(9)});
    }
    return all;
}

// An LHA member of level 0 stored (-lh0-) around bytes, its CRC-16 left zero: the
// mismatch is said, the bytes scanned.
Bytes lhaStored(const Bytes& plain, std::string_view name) {
    tunedrg::test::ByteBuilder b;
    // The first byte is the header size, which leaves out itself and the byte after it. The fixed
    // fields make 22: method 5, two sizes of 4 each, time 4, attribute, level and name length 1
    // each, CRC 2. With the name "tune.mod" of 8 characters it is 30. A name of more than 233
    // characters would overflow the byte.
    b.u8(static_cast<std::uint8_t>(22 + name.size())).u8(0).bytes("-lh0-");
    // Packed size and original size are equal because a stored member holds its data unchanged.
    b.le32(static_cast<std::uint32_t>(plain.size())).le32(static_cast<std::uint32_t>(plain.size()));
    // The second zero byte, right after the attribute 20h, is the header level and selects this
    // layout. The name has no terminator and is delimited only by its length byte. The CRC field
    // closes the header, so plain starts directly behind it.
    b.le32(0).u8(0x20).u8(0).u8(static_cast<std::uint8_t>(name.size())).bytes(name).le16(0).bytes(plain);
    return b.build();
}

// Builds the whole corpus in memory, one entry per output file. A new case needs only a new entry
// here, as main() walks whatever the table holds.
std::vector<Seed> seeds() {
    using namespace tunedrg::test;
    // This and the next two sounds are built once because several entries embed them, both bare
    // and inside compressed streams.
    const Bytes wave = makeWave(200);
    const Bytes voc = makeVoc(300);
    const Bytes midi = makeMidi({40, 60});
    // Some numbers below are chosen for their position. In wave-across-the-chunk-end, 32766 bytes
    // of filler put "RIFF" two bytes before the 32 KiB boundary at 32768, so the signature is
    // split between two chunks; another filler length would lose that case.
    return {
        {"wave", "y", makeWave()},
        {"wave-any-form", "a", makeRiff(12, 20, "AVI ")},
        {"wave-too-long", "y", makeRiff(0xFFFFFFFF, 108)},
        {"voice", "y", makeVoc()},
        {"voice-offset-0", "a", concat({text("Creative Voice File"), Bytes{0x1A, 0, 0}, filler(20)})},
        {"midi", "y", makeMidi()},
        {"midi-tracks", "a", makeMidi({0, 1, 300, 7})},
        {"sounds-in-filler", "yyy",
         concat({filler(1000), wave, filler(333), midi, filler(77), voc, filler(500)})},
        {"sounds-answered-n-a", "na", concat({wave, filler(10), midi, filler(10), voc})},
        {"sounds-answered-s", "s", concat({wave, midi, voc})},
        {"wave-across-the-chunk-end", "a", concat({filler(32766), makeRiff(100, 108), filler(40)})},
        {"all-patterns", "aaaa", allPatterns()},
        {"pattern-bytes-only", "", concat({text("RIFFRIFFMThdMThdCreative Voice FileRIFF")})},
        {"mod", "y", makeMod()},
        {"mod-6chn", "y", makeMod({.tag = "6CHN", .orders = {0, 1, 0}, .sampleWords = {10, 20}})},
        {"mod-12ch", "a", makeMod({.tag = "12CH", .sampleWords = {5}})},
        {"mod-tz", "a", makeMod({.tag = "8TZ ", .sampleWords = {8}})},
        {"mod-tz-declined", "n", makeMod({.tag = "4TZ "})},
        {"stm", "y", makeStm()},
        {"stm-samples", "a",
         makeStm({.samples = {{.length = 100}, {.length = 30, .paragraph = 90}, {.length = 7}}})},
        {"s3m", "y", makeS3m()},
        {"s3m-instruments", "a",
         makeS3m({.orders = 3,
                  .instruments = {{.length = 50}, {.marker = false}, {.length = 20, .sixteenBit = true}},
                  .patterns = 2,
                  .panTable = true})},
        {"mtm", "y", makeMtm()},
        {"mtm-comment", "a",
         makeMtm({.tracks = 3, .lastPattern = 1, .commentLength = 40, .sampleLengths = {0, 9}})},
        {"mod-flt8", "y", makeExtendedMod({.tag = "FLT8", .channels = 8, .orders = {0, 2}})},
        {"mod-fa06", "y", makeExtendedMod({.tag = "FA06", .channels = 6, .orders = {1, 0}})},
        {"mod-24cn", "y", makeExtendedMod({.tag = "24CN", .channels = 24})},
        {"669", "y", make669({.patterns = 2, .sampleLengths = {20, 10}})},
        {"669-unis", "y", make669({.marker = "JN"})},
        {"ptm", "y", makePtm({.patterns = 2, .sampleLengths = {16, 8}})},
        {"ult", "y", makeUlt({.patterns = 2, .sampleLengths = {16, 4}})},
        {"ult-v1", "y", makeUlt({.version = '1', .sixteenBit = true})},
        {"far", "y", makeFar({.message = "x", .samples = {{0, 16}, {9, 4}}})},
        {"modules-in-filler", "aaaa",
         concat({filler(300), makeStm(), filler(20), makeS3m(), filler(7), makeMod({.tag = "8TZ "}),
                 makeMtm(), filler(50)})},
        {"med", "y", makeMed()},
        {"med-mmd2-in-filler", "a",
         concat(
             {filler(77), makeMed({.version = '2', .sampleLengths = {30, 0, 12}, .blocks = 2}), filler(9)})},
        {"okt", "y", makeOkt()},
        {"okt-split-channels", "a",
         concat({filler(5),
                 makeOkt({.sampleLengths = {40, 0, 7}, .patterns = 2, .channelModes = {1, 0, 0, 1}}),
                 makeOkt(), filler(3)})},
        {"aiff", "y", makeAiff({.extraChunks = {iffChunk("NAME", text("odd"))}})},
        {"aiff-short-form-length", "y", concat({ByteBuilder(makeAiff()).at(4).be32(38).build(), filler(9)})},
        {"aifc", "y", makeAiff({.compressed = true})},
        {"8svx", "y", make8svx()},
        {"xmi", "y", makeXmi()},
        {"xmid-form", "y", makeXmidForm()},
        {"au", "y", makeAu()},
        {"dmx-mus", "y", makeDmxMus()},
        {"hmp", "y", makeHmp()},
        {"hmp-013195", "y", makeHmp(true)},
        {"hmi", "y", makeHmi()},
        {"cmf", "y", makeCmf()},
        {"cmf-1.0", "y", makeCmf(true)},
        {"rad", "y", makeRad()},
        {"rad-description", "y", makeRad("tunedrg rad")},
        {"game-music-in-filler", "aaaa",
         concat({filler(77), makeXmi(), filler(5), makeAu(), makeDmxMus(), filler(3), makeHmp(), makeCmf(),
                 makeRad(), makeAiff(), filler(40)})},
        {"xm", "y", makeXm()},
        {"xm-openmpt-tail", "a", makeXm({.instruments = {{}, {.samples = {}}}, .tail = openMptXmTail(2)})},
        {"xm-0103", "a", makeXm({.version = 0x0103, .patternRows = {4, 0}})},
        {"it", "y", makeIt()},
        {"it-compressed-openmpt-tail", "a",
         makeIt({.samples = {{.length = 0x8001, .blocks = silentBlocks(0x8001, false, false)}},
                 .message = "song",
                 .tail = openMptItTail(1)})},
        {"ogg", "y", makeOggStream({30, 600, 5})},
        {"mp3-tagged", "y",
         concat({makeId3v2Tag(4, 20, true), makeMpegFrames(5, kSmallFrameHeader, 72), makeId3v1Tag()})},
        {"mp3-frames", "a", concat({filler(50), makeMpegFrames(6, kCdFrameHeader, 417, 0)})},
        {"flac", "y", makeFlacStream({.channels = 2, .blockSizes = {64, 64, 10}})},
        {"streams-in-filler", "aaa",
         concat({filler(99), makeOggStream({40}), filler(7), makeMpegFrames(4, kCdFrameHeader, 417),
                 filler(3), makeFlacStream({.blockSizes = {16, 16}})})},
        // Compressed streams, decoded by the run with /UNPACK.
        {"zip-deflate", "y", concat({filler(40), zipLocalEntry(makeMod(), {.name = "music/a.mod"})})},
        {"zip-descriptor", "a",
         zipLocalEntry(makeS3m(), {.name = "b.s3m", .method = ZipMethod::Deflate, .descriptor = true})},
        {"zip-bzip2-lzma", "aa",
         concat({zipLocalEntry(wave, {.name = "w.wav", .method = ZipMethod::Bzip2}),
                 zipLocalEntry(midi, {.name = "m.mid", .method = ZipMethod::Lzma})})},
        {"gzip", "y", gzipMember(makeStm(), "song.stm")},
        {"gzip-engine-magic", "y", concat({filler(9), gzipMember(makeMtm(), {}, true)})},
        {"zlib", "y", concat({filler(4), zlibStream(voc)})},
        {"xz-bzip2-zstd", "aaa",
         concat({xzStream(wave), filler(3), bzip2Stream(midi), zstdFrame(makeMod())})},
        {"lha", "y", concat({filler(2), lhaStored(makeMod(), "tune.mod")})},
        {"zip-in-gzip", "a", gzipMember(zipLocalEntry(makeMod(), {.name = "in.mod"}), "in.zip")},
        {"everything", "a",
         concat({makeMod({.tag = "6CHN"}), makeWave(20), makeS3m(), makeMidi(), makeMtm(), makeVoc(30),
                 makeStm(), makeMod({.tag = "16CH"})})},
        // PSM (chunked and PSM16) and J2B.
        {"psm", "y", makePsm({.patterns = 2, .sampleLengths = {16, 5}})},
        {"psm-riff-style-length", "y", concat({makePsm({.title = "", .riffStyleLength = true}), filler(9)})},
        {"psm16", "y", makePsm16({.patterns = 2, .sampleLengths = {16, 0, 9}})},
        {"psm16-records-last", "y", makePsm16({.formatVersion = 0x01, .recordsLast = true})},
        {"j2b-in-filler", "aa",
         concat({filler(31), makeJ2b(), makeJ2b({.amff = true, .packedBytes = 9}), filler(4)})},
        // DSM and DBM.
        {"dsmf", "y", makeDsmf({.sampleLengths = {21, 0, 8}, .patterns = 2})},
        {"dsm-dynamic", "y",
         makeDynamicStudio({.orders = {0, 2}, .samples = {{}, {.length = 9, .type = 16}}})},
        {"dbm", "y", makeDbm({.sampleFrames = {30, 7}, .patterns = 2})},
        {"dsm-dbm-in-filler", "aaa",
         concat({filler(77), makeDsmf(), filler(5), makeDbm(), filler(3), makeDynamicStudio(), filler(9)})},
        // The second wave's AMF and MDL.
        {"amf-v14", "y", makeDsmiAmf()},
        {"amf-v1", "y", makeDsmiAmf({.version = 1, .sampleLengths = {20, 0, 5}})},
        {"amf-v10-short-records", "y",
         makeDsmiAmf({.version = 10, .sampleLengths = {9, 4}, .shortVersion10Records = true})},
        {"amf-compact", "y", makeDsmiAmf({.version = 12, .compact = true, .channels = 8})},
        {"amf-asylum", "y", makeAsylum()},
        {"mdl", "y", makeMdl({.message = "hello"})},
        {"amf-mdl-in-filler", "aaa",
         concat({filler(31), makeDsmiAmf({.version = 8}), filler(5), makeMdl(), makeAsylum()})},
        {"ams-extreme", "y",
         makeAmsExtreme({.samples = {{.length = 20, .packed = true, .packedSize = 6},
                                     {.length = 8, .sixteenBit = true}}})},
        {"ams-velvet", "y",
         makeAmsVelvet(
             {.instruments = {{.samples = {{.length = 9}, {.length = 4, .packed = true, .packedSize = 3}}},
                              {.shadow = 1}}})},
        {"ams-velvet-200", "y", makeAmsVelvet({.versionMinor = 0})},
        {"mt2", "y",
         makeMt2({.patternSizes = {3, 0}, .samples = {{.length = 16}, {.length = 4, .external = true}}})},
        {"mt2-automation-drums", "a",
         concat(
             {filler(9),
              makeMt2(
                  {.drums = true, .drumPatternRows = {1}, .flags = 0x1A, .vstSlots = 1, .envelopeFlags = 3}),
              filler(5)})},
        // GDM, IMF and STX.
        {"gdm", "y", makeGdm({.patterns = 2, .sampleLengths = {16, 5}, .message = "m"})},
        {"gdm-headers-first", "y", makeGdm({.sampleHeadersFirst = true})},
        {"imf", "y", makeImf({.patterns = 2, .instruments = {{16}, {}, {4, 9}}})},
        {"stx", "y", makeStx({.patterns = 2, .sampleLengths = {16, 0, 9}})},
        {"stx-v11-pattern-last", "y",
         makeStx({.lengthWords = false, .patterns = 2, .lastPatternBehindSamples = true})},
        {"second-wave-in-filler", "aaa",
         concat({filler(33), makeGdm(), filler(7), makeImf(), makeStx({.tracker = "BMOD2STM"}), makeStm(),
                 filler(20)})},
    };
}

}  // namespace

// Returns 2 for a wrong call, 1 when a seed cannot be written and 0 when the loop reaches its end.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <directory>\n", argv[0]);
        return 2;
    }
    const std::filesystem::path directory = argv[1];
    // Creates missing parent directories too and accepts a directory that already exists. Nothing
    // in it is cleared, so a seed renamed or dropped from the table leaves its old file behind in
    // a reused directory.
    std::filesystem::create_directories(directory);
    for (const Seed& seed : seeds()) {
        const Bytes input = withAnswers(seed);
        // Binary mode keeps 0Ah bytes from being expanded on Windows, which would shift every
        // later offset. Truncation matters on a second run: a seed that got shorter would
        // otherwise keep the tail of its old file.
        std::ofstream out(directory / seed.name, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(input.data()), static_cast<std::streamsize>(input.size()));
        // Covers a failed open as well, since a write to a stream that did not open leaves it in
        // the failed state.
        if (!out) {
            std::fprintf(stderr, "cannot write seed %s\n", seed.name.c_str());
            // Stops at the first failure; the seeds written before it stay in the directory.
            return 1;
        }
    }
    return 0;
}
