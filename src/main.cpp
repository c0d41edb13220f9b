// tunedrg: digs music and sound files out of other files.
#include <string>
#include <vector>

#include "platform/console.hpp"
#include "platform/files.hpp"
#include "run/driver.hpp"

int main(int argc, char** argv) {
    // Before anything opens a file: a closed standard descriptor would otherwise be
    // taken by the scanned file or a copy.
    tunedrg::openClosedStandardDescriptors();
    tunedrg::Console console(tunedrg::detectConsoleEncoding());
    const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    return tunedrg::runProgram(console, arguments);
}
