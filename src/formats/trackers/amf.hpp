// The modules saved as .amf: DSMI's Advanced Module Format ("AMF" and a version), its
// compact form without names ("DMF" and a version), and the ASYLUM Music Format.
#pragma once

#include <cstdint>

#include "formats/core/format_descriptor.hpp"

namespace tunedrg {

inline constexpr int kAsylumSampleSlots = 64;

// ASYLUM: the fixed header, 2048 bytes a pattern, then the sample data.
std::int64_t asylumSize(int patterns, std::int64_t sampleBytes);

// The bytes of one DSMI sample record: 59 before version 10, 65 from it (59 in the
// files of one converter, whose version 10 records lack the loop end), 20 in the
// compact form.
std::int64_t amfSampleRecordSize(int version, bool compact, bool shortVersion10Records);

// What the DSMI walks of one file that end in a rejection may spend, in units: a step
// of the track walk whose bytes are held (by the window, or in a stretch of 64 KiB read
// for the walk) costs 1, a step that reads a stretch kFarStepCost, and 64 bytes of a
// table read in bulk 1. A header leads into a table
// of up to 65,535 track numbers and a walk over as many tracks, so headers can be
// built whose walks each read that much of the same bytes before they are rejected
// (the sample data running past the end of the file). Every find may spend
// kUnitsOfEveryFind of its own; beyond that the file's rejected walks share
// kFirstUnits plus kUnitsPerKiB for each KiB of the file before the find. A module
// that is found gives its units back, so the largest walk a module can need (about
// 68,000 units) is never refused at the start of a file, nor where no rejected walks
// came before it.
class AmfWalkBudget {
public:
    static constexpr std::int64_t kUnitsOfEveryFind = 64;
    static constexpr std::int64_t kFirstUnits = std::int64_t{1} << 17;
    static constexpr std::int64_t kUnitsPerKiB = 8;
    static constexpr std::int64_t kFarStepCost = 32;
    static constexpr std::int64_t kBytesPerUnit = 64;

    // Starts the walk of the find at find over bytes of the given generation; what the
    // walks of other bytes spent is forgotten.
    void beginWalk(std::uint64_t generation, std::int64_t find);
    // Spends units for the current walk: false, spending nothing, when that would take
    // the file's rejected walks beyond what they may spend by this find.
    bool spend(std::int64_t units);
    // The current walk's module was found: what it spent from the shared units is
    // given back.
    void refund();
    // What the file's walks spend beyond their own units.
    std::int64_t shared() const { return shared_; }

private:
    std::uint64_t generation_ = 0;
    std::int64_t shared_ = 0;
    std::int64_t find_ = 0;
    std::int64_t walk_ = 0;  // the current walk's units
};

// Patterns: "AMF" and "DMF" at module offset 0.
Verdict recognizeAmf(FieldReader& reader, AmfWalkBudget& budget);
Verdict recognizeCompactAmf(FieldReader& reader, AmfWalkBudget& budget);
// Pattern: "ASYLUM Music Format V1.0" at module offset 0.
Verdict recognizeAsylum(FieldReader& reader);

extern const FormatDescriptor kAmfFormat;

}  // namespace tunedrg
