// Directory search with DOS wildcard rules.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tunedrg {

// A mask split into the directory part (up to and including the last "/", empty when
// there is none) and the name mask matched against that directory's entries.
struct MaskParts {
    std::string directory;
    std::string nameMask;
};

MaskParts splitMask(std::string_view mask);

// DOS wildcards: "?" is one character, "*" any run of characters, ASCII letters
// compare case-insensitively, and a mask ending in ".*" also matches a name without
// a dot ("*.*" matches every name).
bool matchesDosMask(std::string_view name, std::string_view mask);

// Names (without the directory part) of the regular files in the mask's directory
// that match it, also through links, hidden ones included, in directory order; the
// directory's subdirectories are not entered. A name mask without "?" or "*" that
// names a regular file (or a link to one) exactly gives that name alone; the
// case-insensitive match applies only when no such file exists. Directories,
// devices, FIFOs, sockets and dangling links are left out, unopened. A directory that
// cannot be read gives no names.
std::vector<std::string> collectMatchingNames(const MaskParts& mask);

}  // namespace tunedrg
