// Scream Tracker Music Interface Kit modules (STX): "!Scream!" (or "BMOD2STM") at
// module offset 20 and "SCRM" at 60.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "formats/core/counted_chain_memory.hpp"
#include "formats/core/format_descriptor.hpp"

namespace tunedrg {

inline constexpr int kStxMostPatterns = 64;
inline constexpr int kStxMostSamples = 96;
// A row holds at most one entry for each of the 32 channels a channel byte can name,
// an entry at most 6 bytes, and a row ends with a zero byte.
inline constexpr std::int64_t kStxMostRowBytes = 32 * 6 + 1;
inline constexpr std::int64_t kStxMostPatternBytes = 64 * kStxMostRowBytes;

// Where the 64 packed rows that start at bytes[0] end (their length in bytes), or
// kStxBytesEnd when bytes end first, kStxRowTooLong when a row holds more than 32
// entries.
inline constexpr std::int64_t kStxBytesEnd = -1;
inline constexpr std::int64_t kStxRowTooLong = -2;
std::int64_t stxPatternLength(std::span<const std::uint8_t> bytes);

// Where the rows that walks read end, by their first byte, and how the chain of rows
// goes on from a row (each row starts where the one before ends). A row's end depends
// only on the bytes from its first on, so headers that point at the same patterns (a
// run of copies of one header in front of one module), or at other offsets of the
// same rows, read each row once and step over known rows in runs: without this, each
// header would walk its own 64 patterns of up to kStxMostPatternBytes. The row table
// is of fixed size: a row whose room another holds is read again. Keyed by the
// reader's generation.
class StxMemory {
public:
    struct Row {
        enum class Kind { Ended, TooLong, RunsPastEnd } kind = Kind::Ended;
        std::int64_t end = 0;  // behind the zero byte of an Ended row
    };
    const Row* knownRow(std::uint64_t generation, std::int64_t offset) const;
    void rememberRow(std::uint64_t generation, std::int64_t offset, Row row);

    CountedChainMemory rowChain;
    // Rows read byte by byte, for tests of the work a file costs.
    std::uint64_t rowsRead = 0;

private:
    struct Entry {
        std::uint64_t generation = 0;
        std::int64_t offset = -1;
        Row row{};
    };
    static constexpr std::size_t kRowEntries = 8192;
    std::array<Entry, kRowEntries> rows_{};
};

// Patterns: "Scream!" at module offset 21 (the table's STM slot holds "!Scream!" at
// 20, and its advance of one byte over a header without the STM marker leads here),
// and "BMOD2STM" at 20.
Verdict recognizeStxByScreamTag(FieldReader& reader, StxMemory& memory);
Verdict recognizeStxByBmodTag(FieldReader& reader, StxMemory& memory);

extern const FormatDescriptor kStxFormat;

}  // namespace tunedrg
