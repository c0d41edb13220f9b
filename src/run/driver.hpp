// The run driver: banner, usage, switches, file collection and the per-file loop.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "platform/console.hpp"

namespace tunedrg {

// The files of one run in scan order, and the arguments left as switches.
struct RunFiles {
    std::vector<std::string> paths;
    std::vector<std::string> switches;
};

// The mask's matches first (directory part + name, in directory order), then every
// later argument that is no switch form but names an existing regular file (what a
// shell makes of an unquoted mask), each file once. The rest are switch arguments.
RunFiles collectRunFiles(std::span<const std::string> arguments);

// Runs the program on the arguments after the program name; returns the exit code.
int runProgram(Console& console, std::span<const std::string> arguments);

}  // namespace tunedrg
