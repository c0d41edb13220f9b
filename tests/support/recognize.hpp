// Runs one recognizer on a file held in memory, as the scan loop calls it on a find.
#pragma once

#include <cstdint>
#include <span>

#include "formats/format_memory.hpp"
#include "formats/recognizer.hpp"
#include "platform/byte_source.hpp"

namespace tunedrg::test {

// The verdict of recognizer for the find at offset find of file, with a fresh memory.
inline Verdict recognizeInMemory(Recognizer recognizer, std::span<const std::uint8_t> file,
                                 std::int64_t find) {
    MemoryByteSource source(file);
    FieldReader reader(source, find, source.size());
    FormatMemory memory;
    return recognizer(reader, memory);
}

}  // namespace tunedrg::test
