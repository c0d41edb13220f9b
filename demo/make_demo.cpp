// Writes the demo data file named by its one argument.
#include <cstdio>
#include <fstream>

#include "demo_data.hpp"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT\n", argc > 0 ? argv[0] : "tunedrg_make_demo");
        return 2;
    }
    const tunedrg::demo::DemoData demo = tunedrg::demo::buildDemoData();
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(demo.bytes.data()),
              static_cast<std::streamsize>(demo.bytes.size()));
    out.close();
    if (!out) {
        std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[1]);
        std::remove(argv[1]);  // no half-written file that the build would take as up to date
        return 1;
    }
    return 0;
}
