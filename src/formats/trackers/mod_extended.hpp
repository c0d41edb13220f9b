// 31-instrument MOD modules with the tags other trackers write at module offset 1080:
// the layout of the table's MODs, with the channel count each tag stands for.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "formats/core/format_descriptor.hpp"
#include "formats/trackers/mod.hpp"

namespace tunedrg {

// How a tag's patterns are stored behind the header.
enum class ModPatternLayout {
    Plain,             // (largest order + 1) patterns of channels × 256 bytes
    FourChannelPairs,  // 8 channels kept as two 4-channel halves of 1024 bytes each, the
                       // pair named by the even order entry: (largest / 2 + 1) pairs
    FourBytesLater,    // as Plain, behind four more header bytes (1088 in all)
};

struct ExtendedModTag {
    std::string_view tag;  // the four bytes at 1080
    int channels;
    ModPatternLayout layout = ModPatternLayout::Plain;
};

// Every tag the recognizer knows, in the order the search table lists them.
std::span<const ExtendedModTag> extendedModTags();
std::optional<ExtendedModTag> extendedModTag(std::string_view tag);

// The module's size under the tag's layout; fields as modSize reads them.
std::int64_t extendedModSize(const ModSizeFields& fields, const ExtendedModTag& tag);

// Each find costs at most this many bytes read.
inline constexpr std::int64_t kExtendedModMaxBytesRead = 4 + 20 + 930 + 130;

// Pattern: any tag of extendedModTags() at module offset 1080.
Verdict recognizeExtendedMod(FieldReader& reader);

extern const FormatDescriptor kExtendedModFormat;

}  // namespace tunedrg
