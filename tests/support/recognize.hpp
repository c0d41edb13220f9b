// Runs one recognizer on a file held in memory, as the scan loop calls it on a find.
#pragma once

#include <cstdint>
#include <span>

#include <functional>
#include <memory>

#include "formats/core/format_descriptor.hpp"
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
    const auto memory = std::make_unique<Memory>();  // some memories are large
    return recognizer(reader, *memory);
}

// The same for a recognizer that is told what the run chose (every sub-form unless
// choice narrows them).
template <typename Memory>
Verdict recognizeInMemory(Verdict (*recognizer)(FieldReader&, Memory&, const FormatChoice&),
                          std::span<const std::uint8_t> file, std::int64_t find,
                          const FormatChoice& choice = {}) {
    MemoryByteSource source(file);
    FieldReader reader(source, find, source.size());
    const auto memory = std::make_unique<Memory>();
    return recognizer(reader, *memory, choice);
}

// A row of a format's descriptor, with a fresh memory of the format's own.
inline Verdict recognizeInMemory(const FormatDescriptor& format, const FormatRow& row,
                                 std::span<const std::uint8_t> file, std::int64_t find,
                                 const FormatChoice& choice = {}) {
    MemoryByteSource source(file);
    FieldReader reader(source, find, source.size());
    const std::shared_ptr<void> memory = format.makeMemory();
    return row.recognizer(reader, memory.get(), choice);
}

// Any recognizer, of any of the four forms, for tables of cases that mix formats:
// called with a memory of its own type, which newMemory() creates.
class AnyRecognizer {
public:
    AnyRecognizer(Verdict (*judge)(FieldReader&))  // NOLINT: a recognizer is one
        : call_([judge](FieldReader& reader, void*, const FormatChoice&) { return judge(reader); }),
          make_(&makeFormatMemory<NoMemory>) {}
    template <typename Memory>
    AnyRecognizer(Verdict (*judge)(FieldReader&, Memory&))  // NOLINT
        : call_([judge](FieldReader& reader, void* memory, const FormatChoice&) {
              return judge(reader, *static_cast<Memory*>(memory));
          }),
          make_(&makeFormatMemory<Memory>) {}
    template <typename Memory>
    AnyRecognizer(Verdict (*judge)(FieldReader&, Memory&, const FormatChoice&))  // NOLINT
        : call_([judge](FieldReader& reader, void* memory, const FormatChoice& choice) {
              return judge(reader, *static_cast<Memory*>(memory), choice);
          }),
          make_(&makeFormatMemory<Memory>) {}

    std::shared_ptr<void> newMemory() const { return make_(); }
    // memory: one that newMemory() made.
    Verdict operator()(FieldReader& reader, const std::shared_ptr<void>& memory,
                       const FormatChoice& choice = {}) const {
        return call_(reader, memory.get(), choice);
    }

private:
    std::function<Verdict(FieldReader&, void*, const FormatChoice&)> call_;
    std::shared_ptr<void> (*make_)();
};

inline Verdict recognizeInMemory(const AnyRecognizer& recognizer, std::span<const std::uint8_t> file,
                                 std::int64_t find, const FormatChoice& choice = {}) {
    MemoryByteSource source(file);
    FieldReader reader(source, find, source.size());
    return recognizer(reader, recognizer.newMemory(), choice);
}

}  // namespace tunedrg::test
