// Writes the inputs of the benchmark (bench/run.sh):
//   make_inputs random  SIZE FILE         random bytes
//   make_inputs dense   SIZE FILE         random bytes with a find every 512 bytes that
//                                         its recognizer rejects
//   make_inputs extract SIZE COUNT FILE   random bytes with COUNT modules and sounds
//                                         embedded, every one of them accepted
//   make_inputs hostile NAME SIZE FILE    one of the hostile constructions
//   make_inputs hostile-list              their names, switches ("-" for none) and
//                                         descriptions, a tab between
//   make_inputs candidates FILE [SWITCH...]
//                                         prints the number of candidates in the file:
//                                         positions where one of the patterns that the
//                                         switches choose occurs (wholly inside the
//                                         file; without switches the default table's),
//                                         byte classes included, confirmations not
//                                         applied (a position a confirmation passes
//                                         over is still one the search looks at)
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "byte_builder.hpp"
#include "fixtures.hpp"
#include "hostile_inputs.hpp"
#include "run/signature_table.hpp"
#include "splitmix.hpp"

namespace {

using tunedrg::test::ByteBuilder;
using tunedrg::test::Bytes;

using Random = tunedrg::bench::SplitMix;

// Sample bytes: a square wave whose values start no pattern.
void putSamples(ByteBuilder& b, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) b.u8((i / 16) % 2 == 0 ? 0xA8 : 0x58);
}

// A four-channel MOD ("M.K.") with patterns 0 to patterns - 1 and two samples.
Bytes makeStandardMod(std::uint8_t patterns, std::uint16_t firstWords, std::uint16_t secondWords) {
    ByteBuilder b;
    b.at(0).bytes("bench module");
    b.at(20).bytes("square");
    b.at(42).be16(firstWords).u8(0).u8(64);  // sample 1: length, finetune, volume
    b.at(72).be16(secondWords).u8(0).u8(64);
    b.at(950).u8(patterns);
    for (std::uint8_t k = 0; k < patterns; ++k) b.at(952 + k).u8(k);
    b.at(1080).bytes("M.K.");
    b.at(1084).fill(1024 * static_cast<std::size_t>(patterns), 0);
    putSamples(b, 2 * (static_cast<std::size_t>(firstWords) + secondWords));
    return b.build();
}

// A MultiTracker module with one track, one pattern and one sample.
Bytes makeMtm(std::uint32_t sampleLength) {
    ByteBuilder b;
    b.bytes("MTM").u8(0x10).bytes("bench multitracker  ");
    b.le16(1).u8(0).u8(0).le16(0).u8(1).u8(0).u8(4);  // tracks, last pattern, last order, comment, samples
    b.at(66).bytes("square").at(66 + 22).le32(sampleLength).le32(0).le32(0).u8(0).u8(64).u8(0);
    b.at(66 + 37).fill(128, 0);   // order table
    b.fill(192, 0);               // the track
    b.fill(64, 0);                // pattern 0
    putSamples(b, sampleLength);  // no comment
    return b.build();
}

bool writeAll(const std::string& path, const Bytes& bytes) {
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr) return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
    return std::fclose(out) == 0 && ok;
}

// Random bytes in blocks, each block handed to plant before it is written.
template <typename Plant>
bool writeRandom(const std::string& path, std::uint64_t size, Plant plant) {
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr) return false;
    Random random(20260101);
    constexpr std::size_t kBlock = 1 << 20;
    Bytes block(kBlock);
    bool ok = true;
    for (std::uint64_t at = 0; at < size && ok; at += kBlock) {
        const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(kBlock, size - at));
        random.fill(block.data(), count);
        plant(block.data(), count, at);
        ok = std::fwrite(block.data(), 1, count, out) == count;
    }
    return std::fclose(out) == 0 && ok;
}

void put(std::uint8_t* at, std::string_view bytes) {
    for (std::size_t k = 0; k < bytes.size(); ++k) at[k] = static_cast<std::uint8_t>(bytes[k]);
}

void putLe32(std::uint8_t* at, std::uint32_t value) {
    for (int k = 0; k < 4; ++k) at[k] = static_cast<std::uint8_t>(value >> (8 * k));
}

// Every 512 bytes a find that its recognizer rejects: a CHN after a byte that is no
// digit in the first third of the file, an MTM whose sample is longer than any file
// in the second, a RIFF whose length runs past the end in the last. Within a chunk
// the lower slot wins whatever its offset, so the thirds come in slot order (4, 7,
// 14): every pass then finds the next one of them. A zero byte before each keeps a
// random first byte from hiding it.
void plantRejectedFinds(std::uint8_t* block, std::size_t count, std::uint64_t at, std::uint64_t size) {
    for (std::size_t offset = 0; offset + 100 <= count; offset += 512) {
        std::uint8_t* find = block + offset;
        find[0] = 0;
        const std::uint64_t third = (at + offset) * 3 / size;
        if (third == 0) {
            put(find + 1, "xCHN");
        } else if (third == 1) {
            put(find + 1, "MTM");
            find[1 + 30] = 1;                     // one sample
            putLe32(find + 1 + 88, 0xFFFFFFFFu);  // of 4 GiB
        } else {
            put(find + 1, "RIFF");
            putLe32(find + 5, 0xFFFFFFF0u);
        }
    }
}

// The embedded files of the extract case, in turn.
Bytes embedded(std::uint32_t k, Random& random) {
    const std::uint32_t size = 8000 + random.below(90000);
    switch (k % 5) {
    case 0:
        return makeStandardMod(static_cast<std::uint8_t>(1 + random.below(8)),
                               static_cast<std::uint16_t>(size / 8), static_cast<std::uint16_t>(size / 16));
    case 1:
        return makeMtm(size);
    case 2:
        return tunedrg::test::makeWave(size);
    case 3:
        return tunedrg::test::makeMidi({size / 2, size / 3});
    default:
        return tunedrg::test::makeVoc(size);
    }
}

bool writeExtractCase(const std::string& path, std::uint64_t size, std::uint32_t count) {
    Random random(7);
    std::vector<Bytes> files;
    std::uint64_t embeddedBytes = 0;
    for (std::uint32_t k = 0; k < count; ++k) {
        files.push_back(embedded(k, random));
        embeddedBytes += files.back().size();
    }
    if (embeddedBytes >= size) return false;
    const std::uint64_t gap = (size - embeddedBytes) / count;
    Bytes all(static_cast<std::size_t>(size));
    random.fill(all.data(), all.size());
    std::uint64_t at = 0;
    for (const Bytes& file : files) {
        at += gap;
        all[static_cast<std::size_t>(at - 1)] = 0;  // no random first byte before it
        std::copy(file.begin(), file.end(), all.begin() + static_cast<std::ptrdiff_t>(at));
        at += file.size();
    }
    return writeAll(path, all);
}

// Positions where a pattern of the table occurs, every start tried: the plain
// definition, independent of the scan's search.
std::uint64_t countCandidates(const Bytes& bytes, const tunedrg::SignatureTable& table) {
    const tunedrg::SearchPatterns patterns = tunedrg::patternsOf(table);
    std::array<std::vector<const tunedrg::SearchPattern*>, 256> byFirstByte;
    for (const tunedrg::SearchPattern& pattern : patterns) {
        if (pattern.empty()) continue;
        for (int first = 0; first < 256; ++first) {
            if (pattern.matchesAt(0, static_cast<std::uint8_t>(first)))
                byFirstByte[first].push_back(&pattern);
        }
    }
    std::uint64_t count = 0;
    for (std::size_t at = 0; at < bytes.size(); ++at) {
        for (const tunedrg::SearchPattern* pattern : byFirstByte[bytes[at]]) {
            if (pattern->size() > bytes.size() - at) continue;
            bool occurs = true;
            for (std::size_t k = 1; k < pattern->size() && occurs; ++k)
                occurs = pattern->matchesAt(k, bytes[at + k]);
            if (occurs) {
                ++count;
                break;
            }
        }
    }
    return count;
}

bool readAll(const std::string& path, Bytes& bytes) {
    std::FILE* in = std::fopen(path.c_str(), "rb");
    if (in == nullptr) return false;
    std::uint8_t block[1 << 16];
    for (std::size_t got; (got = std::fread(block, 1, sizeof block, in)) > 0;)
        bytes.insert(bytes.end(), block, block + got);
    const bool ok = std::ferror(in) == 0;
    std::fclose(in);
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    bool ok = false;
    if (args.size() == 3 && args[0] == "random") {
        ok = writeRandom(args[2], std::stoull(args[1]), [](std::uint8_t*, std::size_t, std::uint64_t) {});
    } else if (args.size() == 3 && args[0] == "dense") {
        const std::uint64_t size = std::stoull(args[1]);
        ok = writeRandom(args[2], size, [size](std::uint8_t* block, std::size_t count, std::uint64_t at) {
            plantRejectedFinds(block, count, at, size);
        });
    } else if (args.size() == 4 && args[0] == "extract") {
        ok = writeExtractCase(args[3], std::stoull(args[1]), static_cast<std::uint32_t>(std::stoul(args[2])));
    } else if (args.size() == 4 && args[0] == "hostile") {
        const Bytes bytes = tunedrg::bench::makeHostile(args[1], std::stoull(args[2]));
        if (bytes.empty())
            std::fprintf(
                stderr,
                "make_inputs: no construction %s of %s bytes (a multiple of 64 KiB, at least 4 MiB)\n",
                args[1].c_str(), args[2].c_str());
        ok = !bytes.empty() && writeAll(args[3], bytes);
    } else if (args.size() == 1 && args[0] == "hostile-list") {
        for (const auto& construction : tunedrg::bench::hostileConstructions()) {
            const std::string_view switches = construction.switches.empty() ? "-" : construction.switches;
            std::printf("%.*s\t%.*s\t%.*s\n", static_cast<int>(construction.name.size()),
                        construction.name.data(), static_cast<int>(switches.size()), switches.data(),
                        static_cast<int>(construction.description.size()), construction.description.data());
        }
        return 0;
    } else if (args.size() >= 2 && args[0] == "candidates") {
        Bytes bytes;
        if (!readAll(args[1], bytes)) {
            std::fprintf(stderr, "make_inputs: cannot read %s\n", args[1].c_str());
            return 1;
        }
        std::vector<std::string> switches;
        bool unpack = false;  // /UNPACK adds the stream headers to what the switches choose
        for (auto arg = args.begin() + 2; arg != args.end(); ++arg) {
            if (*arg == "/UNPACK") {
                unpack = true;
            } else {
                switches.push_back(*arg);
            }
        }
        std::printf("%llu\n",
                    static_cast<unsigned long long>(countCandidates(
                        bytes, unpack ? tunedrg::withStreamHeaders(tunedrg::selectSignatures(switches))
                                      : tunedrg::selectSignatures(switches))));
        return 0;
    } else {
        std::fprintf(
            stderr,
            "usage: make_inputs random|dense SIZE FILE | extract SIZE COUNT FILE | hostile NAME SIZE FILE\n"
            "       make_inputs hostile-list | candidates FILE [SWITCH...]\n");
        return 2;
    }
    if (!ok) std::fprintf(stderr, "make_inputs: cannot write the input\n");
    return ok ? 0 : 1;
}
