// File descriptors for test runs: in-memory files for a console's input and output,
// and the wait for a child process with a deadline.
#pragma once

#include <sys/types.h>
#include <string>
#include <string_view>

namespace tunedrg::test {

// An anonymous in-memory file holding contents, positioned at its start.
int memoryFile(std::string_view contents = {});
// Everything the descriptor's file holds, from its start.
std::string readAll(int fd);

struct ChildEnd {
    int exitCode = -1;  // -1 when killed (a signal or the deadline)
    int signal = 0;     // the signal that ended it, if one did
    bool timedOut = false;
};
// Waits for child; kills it when it runs longer than timeoutSeconds.
ChildEnd waitForChild(pid_t child, int timeoutSeconds);

}  // namespace tunedrg::test
