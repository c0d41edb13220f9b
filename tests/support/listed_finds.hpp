// The finds of a /LIST run as the listing gives them, for CLI tests that compare
// where and what was found and what each copy is named.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace tunedrg::test {

struct ListedFind {
    std::string format;
    std::int64_t offset = 0;
    std::int64_t size = 0;
    std::string copy;  // empty: no copy was written
    friend bool operator==(const ListedFind&, const ListedFind&) = default;
};

std::ostream& operator<<(std::ostream& out, const ListedFind& find);

// The "find" lines of a listing, in order; a line that is no JSON throws.
std::vector<ListedFind> listedFindsOf(const std::string& listing);

}  // namespace tunedrg::test
