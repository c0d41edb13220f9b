// The run driver: banner, usage, switches, file collection and the per-file loop.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/console.hpp"

namespace tunedrg {

// The switches for batch use among the arguments after the mask. They choose no
// format: the format switches are chosen among the other arguments.
struct BatchSwitches {
    bool subdirectories = false;                 // /SUB
    std::optional<std::string> outputDirectory;  // /O:DIR, the last one given
    bool yes = false;                            // /Y
    bool no = false;                             // /N, stronger than /Y
    bool overwrite = false;                      // /OVR
    bool list = false;                           // /LIST
    // /STRICT: every format's plausibility checks, beyond its own rules. Like the
    // others it chooses no format.
    bool strict = false;
};

// Takes the argument into switches when it is a batch switch: /SUB, /Y, /N, /OVR,
// /LIST, /STRICT all upper or all lower case, /O: or /o: followed by the directory as written.
bool takeBatchSwitch(std::string_view argument, BatchSwitches& switches);
// The batch switches among the arguments after the mask.
BatchSwitches batchSwitchesOf(std::span<const std::string> arguments);

// The files of one run in scan order, and the arguments left as switches.
struct RunFiles {
    std::vector<std::string> paths;
    std::vector<std::string> switches;  // every argument that names no file, batch switches excepted
};

// The mask's matches first (directory part + name, in directory order; with /SUB in
// every directory below it too, the name always as a DOS mask), then every later
// argument that is no switch form but names an existing regular file (what a shell
// makes of an unquoted mask), each file once. The rest are switch arguments. With
// /SUB, a directory that cannot be listed is reported on the console.
RunFiles collectRunFiles(std::span<const std::string> arguments, bool subdirectories, Console& console);

// Runs the program on the arguments after the program name; returns the exit code.
int runProgram(Console& console, std::span<const std::string> arguments);

}  // namespace tunedrg
