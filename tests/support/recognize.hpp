// Runs one recognizer on a file held in memory, as the scan loop calls it on a find.
#pragma once

#include <cstdint>
#include <span>

#include "formats/format_memory.hpp"
#include "formats/core/recognizer.hpp"
#include "platform/byte_source.hpp"

namespace tunedrg::test {

// The verdict of a recognizer that keeps nothing between finds, for the find at
// offset find of file.
inline Verdict recognizeInMemory(Verdict (*recognizer)(FieldReader&), std::span<const std::uint8_t> file,
                                 std::int64_t find) {
    MemoryByteSource source(file);
    FieldReader reader(source, find, source.size());
    return recognizer(reader);
}

// The verdict of a recognizer with a memory of its own, with a fresh memory.
template <typename Memory>
Verdict recognizeInMemory(Verdict (*recognizer)(FieldReader&, Memory&), std::span<const std::uint8_t> file,
                          std::int64_t find) {
    MemoryByteSource source(file);
    FieldReader reader(source, find, source.size());
    Memory memory;
    return recognizer(reader, memory);
}

}  // namespace tunedrg::test
