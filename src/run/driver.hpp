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
    bool namedCopies = false;                    // /NAME
    bool unique = false;                         // /UNIQUE
    // /STRICT: every format's plausibility checks, beyond its own rules. Like the
    // others it chooses no format.
    bool strict = false;
    bool unpack = false;  // /UNPACK: finds inside compressed streams
};

// Takes the argument into switches when it is a batch switch: /SUB, /Y, /N, /OVR,
// /LIST, /NAME, /UNIQUE, /STRICT, /UNPACK all upper or all lower case, /O: or /o: followed by
// the directory as written.
bool takeBatchSwitch(std::string_view argument, BatchSwitches& switches);
// The batch switches among the arguments after the mask.
BatchSwitches batchSwitchesOf(std::span<const std::string> arguments);
// The upper-case form of every batch switch ("/O:" for the output directory).
std::vector<std::string_view> batchSwitchNames();

// What an argument after the mask is, in this order: a switch form; a name that
// exists (even one that begins with "/"); a switch that matches nothing (it begins
// with "-", or with "/" and holds no further "/" before its last byte); a name that
// does not exist.
enum class ArgumentKind { Switch, Path, UnknownSwitch, MissingPath };
ArgumentKind classifyArgument(const std::string& argument);

// The switch an argument that matches none was likely meant to be: the same letters
// in another case, "-" or "--" typed for "/", a "/" too many at its end, or "/O DIR"
// typed for "/O:DIR" (next is the argument after it; "/O:" alone when there is none).
std::optional<std::string> closeSwitch(std::string_view argument, const std::string* next);

// Runs the program on the arguments after the program name; returns the exit code.
// Standard error gets the reasons, the warnings, the summary and the progress.
int runProgram(Console& console, std::span<const std::string> arguments);

}  // namespace tunedrg
