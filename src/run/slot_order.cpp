// The order of the signature slots and of the formats' switches, and the reasons for
// them. Every format the program knows is listed here once.
#include "run/slot_order.hpp"

#include "formats/iff_forms.hpp"
#include "formats/sampled/flac.hpp"
#include "formats/sampled/mpeg_audio.hpp"
#include "formats/sampled/ogg.hpp"
#include "formats/sampled/sun_au.hpp"
#include "formats/sampled/wave_voice.hpp"
#include "formats/sequenced/cmf_rad.hpp"
#include "formats/sequenced/dmx_mus.hpp"
#include "formats/sequenced/hmi.hpp"
#include "formats/sequenced/midi.hpp"
#include "formats/trackers/amf.hpp"
#include "formats/trackers/ams.hpp"
#include "formats/trackers/composer669.hpp"
#include "formats/trackers/dbm.hpp"
#include "formats/trackers/dsm.hpp"
#include "formats/trackers/far.hpp"
#include "formats/trackers/gdm.hpp"
#include "formats/trackers/imf.hpp"
#include "formats/trackers/it.hpp"
#include "formats/trackers/j2b.hpp"
#include "formats/trackers/mdl.hpp"
#include "formats/trackers/mod.hpp"
#include "formats/trackers/mod_extended.hpp"
#include "formats/trackers/mt2.hpp"
#include "formats/trackers/mtm.hpp"
#include "formats/trackers/octamed.hpp"
#include "formats/trackers/oktalyzer.hpp"
#include "formats/trackers/psm.hpp"
#include "formats/trackers/ptm.hpp"
#include "formats/trackers/scream_tracker.hpp"
#include "formats/trackers/stx.hpp"
#include "formats/trackers/ult.hpp"
#include "formats/trackers/xm.hpp"
// The second wave.
#include "formats/trackers/amf.hpp"
#include "formats/trackers/mdl.hpp"
#include "unpack/stream_format.hpp"

namespace tunedrg {

namespace {

// A slot's row: the row of format whose literal pattern is pattern, or, where pattern
// is empty, every row of the format in the order its descriptor lists them.
// Slots 1 to 16: the table's own rows, in its order. Where two of their patterns occur
// at one position the lower slot wins, and the default run searches exactly these.
constexpr SlotsOf kTableSlots[] = {
    /*  1 */ {&kStmFormat, "!Scream!"},
    /*  2 */ {&kS3mFormat, "SCRM"},
    /*  3 */ {&kModFormat, "M.K."},
    /*  4 */ {&kModFormat, "CHN"},
    /*  5 */ {&kModFormat, "10CH"},
    /*  6 */ {&kModFormat, "TZ "},
    /*  7 */ {&kMtmFormat, "MTM"},
    /*  8 */ {&kModFormat, "11CH"},
    /*  9 */ {&kModFormat, "12CH"},
    /* 10 */ {&kModFormat, "13CH"},
    /* 11 */ {&kModFormat, "14CH"},
    /* 12 */ {&kModFormat, "15CH"},
    /* 13 */ {&kModFormat, "16CH"},
    /* 14 */ {&kWaveFormat, "RIFF"},
    /* 15 */ {&kMidiFormat, "MThd"},
    /* 16 */ {&kVoiceFormat, "Creative Voice File"},
};
constexpr std::size_t kDefaultSlots = std::size(kTableSlots);
static_assert(kDefaultSlots == 16);

// Behind them, the formats asked for by switch, each with all its rows. No two of
// their patterns can occur at one position, with one exception: "OKTASONG" (Oktalyzer)
// begins with the MOD tag "OKTA", so Oktalyzer stands before the tags beyond the
// table, which come last. Otherwise the order is the order the switches were added in.
constexpr SlotsOf kSwitchedSlots[] = {
    {&kXmFormat},
    {&kItFormat},
    {&kMedFormat},
    {&kOktalyzerFormat},
    {&kComposer669Format},
    {&kPtmFormat},
    {&kUltFormat},
    {&kFarFormat},
    {&kIffFormat},
    {&kDmxMusFormat},
    {&kHmpFormat},
    {&kCmfFormat},
    {&kRadFormat},
    {&kOggFormat},
    {&kMp3Format},
    {&kFlacFormat},
    {&kSunAuFormat},
    // PSM ("PSM ", "PSM" FEh) and J2B ("MUSE" DEh ADh): no other pattern can occur
    // where theirs do; J2B's inner "RIFF" is left to the wave slot.
    {&kPsmFormat},
    {&kJ2bFormat},
    // DSM's "DSMFSONG" stands 8 bytes behind the "RIFF" of the wave slot, which goes on
    // deciding those bytes as before; neither it, nor Dynamic Studio's "DSm" 1Ah 20h,
    // nor DBM's "DBM0" can occur at one position with another pattern.
    {&kDsmFormat},
    {&kDbmFormat},
    // AMF ("AMF" and "DMF" with a version byte, "ASYLUM Music Format V1.0") and MDL
    // ("DMDL"): no other pattern can occur where theirs do.
    {&kAmfFormat},
    {&kMdlFormat},
    // AMS ("Extreme", "AMShdr" 1Ah) and MT2 ("MT20"): no other pattern can occur where
    // theirs do.
    {&kAmsFormat},
    {&kMt2Format},
    // GDM, IMF and STX: none of their patterns begins another pattern or can stand
    // where another stands. STX shares "!Scream!" with slot 1 (STM) and "SCRM" with
    // slot 2 (S3M), which keep deciding as they do: its own "Scream!" lies a byte behind
    // STM's, where that slot's advance leads over a header without the STM marker, and
    // before the "SCRM" at 60 that S3M's slot would judge.
    {&kGdmFormat},
    {&kImfFormat},
    {&kStxFormat},
    {&kExtendedModFormat},
    // The headers of compressed streams, searched only with /UNPACK: behind every
    // format, so that a format's pattern at the same position wins.
    {&kStreamFormat},
};

// Every format, in the order the manual lists their switches.
constexpr const FormatDescriptor* kKnownFormats[] = {
    &kStmFormat,         &kS3mFormat, &kModFormat, &kMtmFormat,         &kWaveFormat, &kMidiFormat,
    &kVoiceFormat,       &kXmFormat,  &kItFormat,  &kExtendedModFormat, &kMedFormat,  &kOktalyzerFormat,
    &kComposer669Format, &kPtmFormat, &kUltFormat, &kFarFormat,         &kIffFormat,  &kDmxMusFormat,
    &kHmpFormat,         &kCmfFormat, &kRadFormat, &kOggFormat,         &kMp3Format,  &kFlacFormat,
    &kSunAuFormat,       &kPsmFormat, &kJ2bFormat, &kDsmFormat,         &kDbmFormat,  &kAmfFormat,
    &kMdlFormat,         &kAmsFormat, &kMt2Format, &kGdmFormat,         &kImfFormat,  &kStxFormat,
    &kStreamFormat,
};

}  // namespace

SlotOrder slotOrder() {
    return {.tableSlots = kTableSlots, .switchedSlots = kSwitchedSlots, .knownFormats = kKnownFormats};
}

}  // namespace tunedrg
