// Inputs built to be expensive for the scan, from a reading of its recognizers and
// their memories: chains whose walks repeat, memories that a file can fill, S3M
// record searches that cost much per find, and dense runs of reported finds.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace tunedrg::bench {

struct HostileConstruction {
    std::string_view name;
    std::string_view description;  // one line for the benchmark's table
    std::string_view switches{};   // the format switches of its scan; empty: none
};

// Every construction, in the order of the benchmark's table.
const std::vector<HostileConstruction>& hostileConstructions();

// The bytes of a construction, exactly size bytes (a multiple of 64 KiB, at least
// 4 MiB); empty for an unknown name or another size.
std::vector<std::uint8_t> makeHostile(std::string_view name, std::uint64_t size);

}  // namespace tunedrg::bench
