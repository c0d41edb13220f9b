// Each format's size rule written the plain way: every field read straight from the
// file's bytes, every walk step by step, nothing remembered. The in-memory fuzz
// target holds the recognizers (their window reads, memories and fast walks) to it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace tunedrg::fuzz {

struct PlainFind {
    std::int64_t start;
    std::int64_t size;
};

// What the rule of the given slot (0 for slot 1) makes of the find at offset find
// of the file: the embedded file, or nothing when the find is not reported.
std::optional<PlainFind> plainFind(std::size_t slot, std::span<const std::uint8_t> file, std::int64_t find);

}  // namespace tunedrg::fuzz
