// The extension data that ModPlug Tracker and OpenMPT append behind the last sample of
// the XM and IT modules they save. It belongs to the module: a whole copy holds it.
//
// Behind an XM module's last sample, chunks, each
//      0   4  ID: "text" (song message), "MIDI" (macro setup), "PNAM" (pattern names),
//                 "CNAM" (channel names), "CHFX" (channel plugins), "FX00" to "FX99" and
//                 "F100" to "F249" (plugin data)
//      4   4  data length, little-endian
//      8      data
// (an IT module keeps these in front of its instruments, inside the range its pointers
// span). Then, behind the chunks of an XM or the last sample of an IT module:
//      0   4  "XTPM"               instrument properties, entries of
//                                   +0 4  property code
//                                   +4 2  size of the property for one instrument, LE
//                                   +6    the property of every instrument of the module
//      then "STPM"                 song properties, entries of
//                                   +0 4  property code
//                                   +4 2  size, LE
//                                   +6    data
// Each walk takes only the IDs and property codes that OpenMPT writes, each while the
// whole entry lies inside the file, and stops at the first other bytes: the signature of
// a module stored right behind is never taken for a property.
#pragma once

#include <cstdint>

#include "formats/core/field_reader.hpp"

namespace tunedrg {

// The most entries one walk (the chunk run, the instrument or the song properties)
// takes, so that a find costs a bounded amount of work. OpenMPT writes each property
// code once, and at most 250 plugin chunks and one cue-point entry per sample (at most
// 3,999 samples) in the song properties: a saved module never reaches it.
inline constexpr int kMaxExtensionEntries = 4096;

// The end of the run of XM tail chunks that starts at offset: offset itself when no
// known chunk starts there. A read that fails with an input error spends the reader;
// the caller checks reader.spent().
std::int64_t endOfXmTailChunks(FieldReader& reader, std::int64_t offset);

// The end of the instrument properties at offset (when "XTPM" starts there; each entry
// holds its property for each of instruments) and of the song properties behind them
// (when "STPM" starts there): offset itself when neither does.
std::int64_t endOfPropertyBlocks(FieldReader& reader, std::int64_t offset, std::int64_t instruments);

}  // namespace tunedrg
