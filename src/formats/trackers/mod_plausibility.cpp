// The players' checks of a 31-instrument MOD header.
#include "formats/trackers/mod_plausibility.hpp"

#include <algorithm>

#include "formats/core/byte_order.hpp"

namespace tunedrg {

using namespace mod;

// The literal extents 930 and 130 in the span parameters below must match the layout constants, or
// the offsets used here would leave the spans.
static_assert(kSampleCount * kSampleRecordSize == 930);
static_assert(kOrderTableOffset - kSongLengthOffset + static_cast<std::int64_t>(kOrderCount) == 130);

bool modSampleRecordsPlausible(std::span<const std::uint8_t, 930> records) {
    for (std::size_t i = 0; i < kSampleCount; ++i) {
        const std::uint8_t* record = records.data() + i * kSampleRecordSize;
        const std::uint16_t lengthWords = be16(record + kLengthWordInRecord);
        const std::uint16_t repeatStart = be16(record + kRepeatStartInRecord);
        // An empty sample passes only with repeat start 0; a length of 100 words admits a start up
        // to 200.
        if (record[kFinetuneInRecord] > kMaxFinetune || record[kVolumeInRecord] > kMaxVolume ||
            repeatStart > 2 * std::uint32_t{lengthWords})
            return false;
    }
    return true;
}

bool modSongPlausible(std::span<const std::uint8_t, 130> song) {
    const std::uint8_t songLength = song[0];
    if (songLength == 0 || songLength > kMaxSongLength) return false;
    // Skips two bytes, the song length and the unchecked restart position, leaving exactly the 128
    // entries.
    const auto orders = song.subspan(kOrderTableOffset - kSongLengthOffset);
    // Entries past the song length are judged too, because the largest of all 128 sets the
    // module's size.
    return std::all_of(orders.begin(), orders.end(),
                       [](std::uint8_t entry) { return entry <= kMaxPatternNumber; });
}

bool modHeaderPlausible(std::span<const std::uint8_t, 1060> recordsAndSong) {
    // The last 130 bytes begin at 930 here, module offset 950.
    return modSongPlausible(recordsAndSong.last<130>()) &&
           modSampleRecordsPlausible(recordsAndSong.first<930>());
}

}  // namespace tunedrg
