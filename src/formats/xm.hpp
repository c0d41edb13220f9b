// FastTracker 2 extended module (XM) recognizer.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "formats/recognizer.hpp"
#include "platform/cp866.hpp"

namespace tunedrg {

inline constexpr Cp866Text kXmHeader{"Найден XM"};

// The largest counts a header may give, so that a find costs a bounded amount of work:
// FastTracker 2 and OpenMPT write at most 256 patterns; OpenMPT reads at most 255
// instruments and holds at most 4,000 samples (FastTracker 2: 128 instruments of 16).
inline constexpr int kXmMaxPatterns = 256;
inline constexpr int kXmMaxInstruments = 255;
inline constexpr int kXmMaxSamples = 4000;

// The bytes a sample's data takes, from its header: length bytes, or for a ModPlug
// ADPCM sample (reserved byte ADh, 8-bit) a 16-byte table and a nibble per sample.
std::int64_t xmSampleDataSize(std::uint32_t length, std::uint8_t type, std::uint8_t reserved);

// Where the pattern and instrument walks of a header ended, for the last few walks. A
// walk goes the same way for every header with the same version and counts whose
// header size leads to the same first pattern, so headers that all lead to one
// module's patterns (a run of copies of one header, each with its own header size)
// walk it once instead of each up to kXmMaxSamples sample headers.
class XmWalkMemory {
public:
    struct Key {
        std::int64_t first = 0;  // the first structure behind the header
        std::uint16_t version = 0;
        std::uint16_t patterns = 0;
        std::uint16_t instruments = 0;
        bool operator==(const Key&) const = default;
    };
    // The walk's end (the module's position behind the patterns, instruments and
    // deferred sample data), or nothing when it is rejected or meets a field beyond
    // the end of the file.
    using Outcome = std::optional<std::int64_t>;

    // What a walk from key over bytes of this generation ended at, when one is known.
    std::optional<Outcome> known(std::uint64_t generation, const Key& key) const;
    void remember(std::uint64_t generation, const Key& key, Outcome outcome);

    // Walks that were taken step by step, for tests of the work a file costs.
    std::uint64_t walks = 0;

private:
    struct Entry {
        std::uint64_t generation = 0;
        bool used = false;
        Key key;
        Outcome outcome;
    };
    static constexpr std::size_t kEntries = 16;
    static std::size_t slotOf(const Key& key);
    std::array<Entry, kEntries> entries_{};
};

// "Extended Module: " at module offset 0.
Verdict recognizeXm(FieldReader& reader, FormatMemory& memory);

}  // namespace tunedrg
