// The real files of tests/corpus/, read whole.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

#include "byte_builder.hpp"

namespace tunedrg::test {

// The bytes of the file at path; a file that cannot be read throws.
inline Bytes readWholeFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The corpus file of this name (tests/corpus/ holds them with their manifest).
inline Bytes corpusFile(const std::string& name) {
    return readWholeFile(std::filesystem::path(TUNEDRG_CORPUS_DIR) / name);
}

}  // namespace tunedrg::test
