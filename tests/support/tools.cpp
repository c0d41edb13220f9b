/*
 * Finds programs on PATH, runs them in a child process and turns their console output into data
 * for tests. findTool yields a path, runTool forks, redirects the child's three standard streams,
 * waits for it and collects both outputs, and openmptInfo builds on runTool to parse a player's
 * report. The output is read only once the wait is over, so the parent handles no stream while the
 * child runs.
 */
#include "support/tools.hpp"

#include <sstream>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

#include "support/descriptors.hpp"

namespace tunedrg::test {

std::optional<std::filesystem::path> findTool(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string directories = path != nullptr ? path : "/usr/bin:/bin";
    std::size_t begin = 0;
    while (begin <= directories.size()) {
        // The last entry has no colon, so find gives npos and min clamps it to the length. For
        // "/usr/bin:/bin" the ends are 8 and 13; begin then becomes 14 and the loop stops.
        const std::size_t end = std::min(directories.find(':', begin), directories.size());
        const std::filesystem::path candidate =
            std::filesystem::path(directories.substr(begin, end - begin)) / name;
        // Empty entries, as between two colons, are skipped and not taken as the current
        // directory.
        if (end > begin && ::access(candidate.c_str(), X_OK) == 0) return candidate;
        begin = end + 1;
    }
    return std::nullopt;
}

ToolResult runTool(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                   int timeoutSeconds) {
    const int outputFd = memoryFile();
    const int errorFd = memoryFile();
    const pid_t child = ::fork();
    if (child < 0) throw std::runtime_error("fork failed");
    if (child == 0) {
        const int nullFd = ::open("/dev/null", O_RDONLY);
        ::dup2(nullFd, 0);
        ::dup2(outputFd, 1);
        ::dup2(errorFd, 2);
        std::vector<std::string> argvStrings = {program.string()};
        argvStrings.insert(argvStrings.end(), arguments.begin(), arguments.end());
        // The pointers refer into argvStrings, so that vector must be complete before they are
        // taken; growing it later could move the strings.
        std::vector<char*> argv;
        for (std::string& s : argvStrings) argv.push_back(s.data());
        // execv needs the closing null pointer and returns only on failure; the child then leaves
        // with code 127.
        argv.push_back(nullptr);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    const ChildEnd end = waitForChild(child, timeoutSeconds);
    ToolResult result;
    result.exitCode = end.exitCode;
    result.timedOut = end.timedOut;
    result.output = readAll(outputFd);
    result.errors = readAll(errorFd);
    ::close(outputFd);
    ::close(errorFd);
    return result;
}

std::map<std::string, std::string> openmptInfo(const std::filesystem::path& openmpt,
                                               const std::filesystem::path& file) {
    const ToolResult info = runTool(openmpt, {"--info", file.string()});
    std::map<std::string, std::string> fields;
    std::istringstream lines(info.output + info.errors);
    for (std::string line; std::getline(lines, line);) {
        const std::size_t dots = line.find("..");
        const std::size_t colon = line.find(": ");
        // "Title......: Matthias" has dots at 5 and the colon at 11, which gives "Title" and the
        // text from 13 on. Lines whose first ".." stands behind the colon are no fields; a
        // repeated name keeps its last value.
        if (dots == std::string::npos || colon == std::string::npos || dots > colon) continue;
        fields[line.substr(0, dots)] = line.substr(colon + 2);
    }
    return fields;
}

}  // namespace tunedrg::test
