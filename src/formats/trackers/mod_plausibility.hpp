// What every tracker writes into the header of a 31-instrument MOD, and chance bytes
// behind a chance tag seldom hold: the checks of the module players, each as loose as
// the loosest player makes it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "formats/trackers/mod_layout.hpp"

namespace tunedrg {

// Sample record i (30 bytes from 20 + 30i), behind its 22-byte name and length word:
//   24  1  finetune         0 to 15 (a signed nibble); players reject a higher byte
//   25  1  volume           0 to 64
//   26  2  BE  repeat start in 2-byte units: inside the sample counted in bytes (at
//              most twice its length in words), which also admits the byte offsets
//              that some trackers wrote there
//   28  2  BE  repeat length  not checked: players clip it to the sample
// Song length (950): 1 to 128. Order table (952): every entry names one of the 128
// patterns a module can hold (0 to 127).
namespace mod {
inline constexpr std::int64_t kFinetuneInRecord = 24;
inline constexpr std::int64_t kVolumeInRecord = 25;
inline constexpr std::int64_t kRepeatStartInRecord = 26;
inline constexpr std::uint8_t kMaxFinetune = 15;
inline constexpr std::uint8_t kMaxVolume = 64;
inline constexpr std::uint8_t kMaxSongLength = 128;
inline constexpr std::uint8_t kMaxPatternNumber = 127;
}  // namespace mod

// Whether the 31 sample records (the 930 bytes from module offset 20) are ones a
// tracker writes.
bool modSampleRecordsPlausible(std::span<const std::uint8_t, 930> records);

// Whether the song length and the 128 order entries (the 130 bytes from module offset
// 950) are ones a tracker writes.
bool modSongPlausible(std::span<const std::uint8_t, 130> song);

// Both, over the 1060 bytes from module offset 20: the song first, which chance bytes
// fail less often but which costs less, then the records up to the first that fails.
bool modHeaderPlausible(std::span<const std::uint8_t, 1060> recordsAndSong);

}  // namespace tunedrg
