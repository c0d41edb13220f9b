// Scream Tracker Music Interface Kit modules (STX): "!Scream!" (or "BMOD2STM") at
// module offset 20 and "SCRM" at 60.
#pragma once

#include <array>
#include <cstdint>
#include <span>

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

// Where the rows that walks read end, by their first byte, and where the patterns
// end, by the offset of their first row. A row's end depends only on the bytes from
// its first on, so headers that point at the same patterns (a run of copies of one
// header in front of one module), or at other offsets of the same rows, read each row
// once: without this, each header would walk its own 64 patterns of up to
// kStxMostPatternBytes. Tables of fixed size: an offset whose room another holds is
// read again. Keyed by the reader's generation.
class StxMemory {
public:
    struct Row {
        enum class Kind { Ended, TooLong, RunsPastEnd } kind = Kind::Ended;
        std::int64_t end = 0;  // behind the zero byte of an Ended row
    };
    const Row* knownRow(std::uint64_t generation, std::int64_t offset) const;
    void rememberRow(std::uint64_t generation, std::int64_t offset, Row row);

    // A pattern's end, or 0 for rows that are no pattern or run past the end of the file.
    const std::int64_t* knownPattern(std::uint64_t generation, std::int64_t offset) const;
    void rememberPattern(std::uint64_t generation, std::int64_t offset, std::int64_t end);

    // Rows read byte by byte, for tests of the work a file costs.
    std::uint64_t rowsRead = 0;

private:
    template <typename Value>
    struct Entry {
        std::uint64_t generation = 0;
        std::int64_t offset = -1;
        Value value{};
    };
    static constexpr std::size_t kRowEntries = 8192;
    static constexpr std::size_t kPatternEntries = 1024;
    std::array<Entry<Row>, kRowEntries> rows_{};
    std::array<Entry<std::int64_t>, kPatternEntries> patterns_{};
};

// Patterns: "Scream!" at module offset 21 (the table's STM slot holds "!Scream!" at
// 20, and its advance of one byte over a header without the STM marker leads here),
// and "BMOD2STM" at 20.
Verdict recognizeStxByScreamTag(FieldReader& reader, StxMemory& memory);
Verdict recognizeStxByBmodTag(FieldReader& reader, StxMemory& memory);

extern const FormatDescriptor kStxFormat;

}  // namespace tunedrg
