// Mask splitting and DOS wildcard matching.
#include <gtest/gtest.h>

#include "platform/directory.hpp"

namespace tunedrg {
namespace {

TEST(SplitMask, DirectoryPartRunsToTheLastSlash) {
    const struct {
        const char* mask;
        const char* directory;
        const char* name;
    } cases[] = {
        {"*.dat", "", "*.dat"}, {"games/doom/*.WAD", "games/doom/", "*.WAD"}, {"/abs/x", "/abs/", "x"},
        {"dir/", "dir/", ""},   {"c:\\demos\\*.*", "", "c:\\demos\\*.*"},  // backslash and colon are name
                                                                           // characters here
    };
    for (const auto& c : cases) {
        const MaskParts parts = splitMask(c.mask);
        EXPECT_EQ(parts.directory, c.directory) << c.mask;
        EXPECT_EQ(parts.nameMask, c.name) << c.mask;
    }
}

TEST(DosMask, Matching) {
    const struct {
        const char* name;
        const char* mask;
        bool matches;
    } cases[] = {
        {"GAME.DAT", "*.dat", true},
        {"game.dat", "*.DAT", true},
        {"game.dat", "GAME.DAT", true},
        {"game.dat2", "*.dat", false},
        {"a.b.dat", "*.dat", true},
        {"README", "*.*", true},  // ".*" also matches a name without a dot
        {"README", "READ*.*", true},
        {"README", "*.", false},
        {"x.y", "*.*", true},
        {".hidden", "*", true},
        {"ab", "a?", true},
        {"a", "a?", false},
        {"abc", "a?", false},
        {"abcabcabd", "*abd", true},
        {"mus_0.mod", "mus_*.mod", true},
        {"", "*", true},
        {"x", "", false},
        {"Ä.DAT", "?.dat", false},  // one "?" is one byte; non-ASCII bytes compare exactly
        {"\xC3\x84.DAT", "\xC3\x84.dat", true},
    };
    // "a?" needs exactly one character behind the "a", so it takes "ab" but neither "a" nor "abc".
    // "*abd" over "abcabcabd" fails at the first two "abc" and must let the star take more before
    // it matches the end.
    for (const auto& c : cases)
        EXPECT_EQ(matchesDosMask(c.name, c.mask), c.matches) << c.name << " ~ " << c.mask;
}

}  // namespace
}  // namespace tunedrg
