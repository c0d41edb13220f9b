// Runs installed programs (players and converters) on the copies tunedrg writes, so
// that tests can ask real readers of a format whether a copy is whole.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tunedrg::test {

struct ToolResult {
    std::string output;  // standard output
    std::string errors;  // standard error
    int exitCode = -1;   // -1 when killed (a signal or the time limit)
    bool timedOut = false;
};

// The program's path when it is on PATH.
std::optional<std::filesystem::path> findTool(const std::string& name);

// Runs the program found on PATH with the arguments, killed after timeoutSeconds.
ToolResult runTool(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                   int timeoutSeconds = 10);

// What `openmpt123 --info FILE` says of a module, by field name: its
// "Name.......: value" lines ("Type", "Title", "Channels", ...).
std::map<std::string, std::string> openmptInfo(const std::filesystem::path& openmpt,
                                               const std::filesystem::path& file);

}  // namespace tunedrg::test
