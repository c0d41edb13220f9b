// Impulse Tracker module (IT) recognizer.
#pragma once

#include <cstdint>
#include <vector>

#include "formats/core/format_descriptor.hpp"
#include "platform/cp866.hpp"

namespace tunedrg {

inline constexpr Cp866Text kItHeader{"Найден IT"};

// The largest counts a header may give, so that a find costs a bounded amount of work:
// OpenMPT reads at most 255 instruments and holds at most 4,000 samples and 4,000
// patterns (Impulse Tracker writes at most 99, 99 and 200).
inline constexpr int kItMaxInstruments = 255;
inline constexpr int kItMaxSamples = 4000;
inline constexpr int kItMaxPatterns = 4000;
// The instrument and sample headers a module points to lie within this many bytes of
// its start. Trackers write them right behind the header, its tables and the message,
// ahead of the patterns and the sample data: with the most of everything (64 KiB of
// tables, a message of 64 KiB, 255 instruments, 4,000 sample headers) they end within
// 560 KB. A module that points to one further away is not taken: each would cost a read
// of its own anywhere in the file, and a header can list 4,000 of them. The window
// holds this stretch, so the headers in it are read from memory.
inline constexpr std::int64_t kItHeaderReach = std::int64_t{768} << 10;
// The most headers one find reads (the chunk marker behind an instrument, a sample
// header, a pattern's length): each is a read from another place, and headers whose
// order lists run to one table read that table each. Impulse Tracker writes at most 99
// instruments and 99 samples, and a pattern's length is read only where the pattern
// may end the module. A module that needs more is not taken.
inline constexpr int kItMostHeadersRead = 512;
// The most compressed-sample blocks one find walks: 16,384 blocks hold at least 268
// million samples (a block compresses 32 KiB of sample data to about 20 KiB: 16,384
// blocks take some 300 MiB), more than any module holds. A find that needs more is
// rejected.
inline constexpr std::int64_t kItMaxCompressedBlocks = std::int64_t{1} << 14;

// How one sample's data is stored, from its header (and the module's tracker version).
struct ItSampleFormat {
    std::uint32_t length = 0;  // in samples, per channel
    bool sixteenBit = false;
    bool stereo = false;  // taken only from modules of tracker version 2.14 and later
    bool compressed = false;
    bool adpcm = false;  // ModPlug ADPCM: conversion byte FFh on 8-bit uncompressed data
};

// The bytes an uncompressed sample's data takes: length × bytes per sample × channels,
// or for ADPCM a 16-byte table and a nibble per sample.
std::int64_t itUncompressedDataSize(const ItSampleFormat& format);
// The blocks a compressed sample's data is walked in: per channel, one block for each
// 32,768 samples (8-bit) or 16,384 samples (16-bit), the last one partly filled.
std::int64_t itCompressedBlockCount(const ItSampleFormat& format);

// The compressed blocks that the last block walk passed (each one's length field read
// and its whole extent inside the file), in file order, and where the block behind the
// last of them lies. A block's successor depends only on the file's bytes, so a later
// walk that reaches one of them passes the next ones too, as many as it still needs,
// without reading them. Without this, modules whose sample headers lead into one run of
// blocks a little further on each would make every find read up to
// kItMaxCompressedBlocks block headers that the find before it read.
class ItBlockMemory {
public:
    // Starts a walk over bytes of this generation.
    void beginWalk(std::uint64_t generation);
    // When the last walk passed the block at offset: skips up to wanted blocks of it
    // and returns how many; offset moves behind them and end to the end of the last.
    std::int64_t skip(std::int64_t& offset, std::int64_t wanted, std::int64_t& end);
    // The current walk passed the block at offset; the next lies at next.
    void pass(std::int64_t offset, std::int64_t next);
    // The current walk is over (whatever its outcome): it replaces what the last one
    // learnt where it reaches further.
    void endWalk();

    // Block headers that walks read, for tests of the work a file costs.
    std::uint64_t blocksRead = 0;

private:
    static constexpr std::size_t kNotJoined = static_cast<std::size_t>(-1);
    std::uint64_t generation_ = 0;
    // The last walk's passed blocks are last_[lastBegin_..]: a walk that joins them and
    // goes on past their end takes them over without a copy.
    std::vector<std::int64_t> last_;
    std::size_t lastBegin_ = 0;
    std::int64_t lastNext_ = 0;
    // The current walk: the blocks it passed before it joined the last walk's (or all
    // of them, when it did not), the index it joined at, whether it took every block
    // from there, and the blocks it passed behind them.
    std::vector<std::int64_t> before_;
    std::size_t joinedAt_ = kNotJoined;
    bool tookAll_ = false;
    std::vector<std::int64_t> after_;
    std::int64_t currentNext_ = 0;
};

// "IMPM" at module offset 0.
Verdict recognizeIt(FieldReader& reader, ItBlockMemory& blockWalks);

extern const FormatDescriptor kItFormat;

}  // namespace tunedrg
