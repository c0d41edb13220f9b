// Runs installed programs (players and converters) on the copies tunedrg writes, so
// that tests can ask real readers of a format whether a copy is whole.
#pragma once

#include <filesystem>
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

}  // namespace tunedrg::test
