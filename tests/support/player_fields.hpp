// The header fields a module player reads of a copy, held to what a test expects.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace tunedrg::test {

struct ModuleHeader {
    std::string type;  // as openmpt123 names it
    std::string title;
    int channels = 0;
    int patterns = 0;
    int samples = 0;
};

// The Type, Title, Channels, Patterns and Samples lines of `openmpt123 --info` (as
// openmptInfo reads them) say what expected says.
inline void expectOpenmptHeader(std::map<std::string, std::string> info, const ModuleHeader& expected) {
    EXPECT_EQ(info["Type"], expected.type);
    EXPECT_EQ(info["Title"], expected.title);
    EXPECT_EQ(info["Channels"], std::to_string(expected.channels));
    EXPECT_EQ(info["Patterns"], std::to_string(expected.patterns));
    EXPECT_EQ(info["Samples"], std::to_string(expected.samples));
}

}  // namespace tunedrg::test
