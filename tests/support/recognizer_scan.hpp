// Runs one recognizer over a file in memory the way the scan loop does: at every
// occurrence of its pattern from the position the last verdict left, with one memory
// for the whole file, counting every access to the bytes, so that tests can hold a
// recognizer to a bound on its work and compare it with a recognizer that forgets.
#pragma once

#include <algorithm>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include <memory>

#include "formats/core/recognizer.hpp"
#include "platform/byte_source.hpp"
#include "support/counting_source.hpp"
#include "support/recognize.hpp"

namespace tunedrg::test {

struct FoundRange {
    std::int64_t start;
    std::int64_t size;
    friend bool operator==(const FoundRange&, const FoundRange&) = default;
};

struct RecognizerScan {
    std::vector<FoundRange> finds;
    std::uint64_t calls = 0;     // verdicts asked for
    std::uint64_t accesses = 0;  // field reads of the bytes
    bool ended = false;          // a verdict ended the scan
    bool stalled = false;        // a verdict's advance did not move the scan on
};

// Every occurrence of pattern at or behind the position is a find; the next search
// starts at find + advance.
// A recognizer of either form: (reader) or (reader, memory).
template <typename Judge, typename... Memory>
RecognizerScan scanWithRecognizer(Judge recognizer, std::span<const std::uint8_t> file,
                                  std::string_view pattern, Memory&&... memory) {
    CountingSource source(file);
    RecognizerScan scan;
    std::int64_t position = 0;
    for (;;) {
        // The pattern's chars compared as the bytes they stand for ("\xFE" is 254).
        const auto at =
            std::search(file.begin() + position, file.end(), pattern.begin(), pattern.end(),
                        [](std::uint8_t byte, char c) { return byte == static_cast<std::uint8_t>(c); });
        if (at == file.end()) break;
        const std::int64_t find = at - file.begin();
        FieldReader reader(source, find, source.size());
        const Verdict verdict = recognizer(reader, memory...);
        ++scan.calls;
        if (verdict.kind() == Verdict::Kind::EndsScan) {
            scan.ended = true;
            break;
        }
        if (verdict.isFound()) scan.finds.push_back({verdict.find().start, verdict.find().size});
        if (verdict.advance() < 1) {
            scan.stalled = true;
            break;
        }
        position = find + verdict.advance();
        if (position >= source.size()) break;
    }
    scan.accesses = static_cast<std::uint64_t>(source.readCount);
    return scan;
}

// With a fresh memory of the recognizer's own type for the whole file.
template <typename Memory>
RecognizerScan scanWithRecognizer(Verdict (*recognizer)(FieldReader&, Memory&),
                                  std::span<const std::uint8_t> file, std::string_view pattern) {
    const auto memory = std::make_unique<Memory>();  // some memories are large
    return scanWithRecognizer(recognizer, file, pattern, *memory);
}

// The same for a recognizer that is told what the run chose: every sub-form.
template <typename Memory>
RecognizerScan scanWithRecognizer(Verdict (*recognizer)(FieldReader&, Memory&, const FormatChoice&),
                                  std::span<const std::uint8_t> file, std::string_view pattern) {
    const auto memory = std::make_unique<Memory>();
    const auto judge = [&](FieldReader& reader, Memory& own) {
        return recognizer(reader, own, FormatChoice{});
    };
    return scanWithRecognizer(judge, file, pattern, *memory);
}

inline RecognizerScan scanWithRecognizer(const AnyRecognizer& recognizer, std::span<const std::uint8_t> file,
                                         std::string_view pattern) {
    return scanWithRecognizer(recognizer, file, pattern, recognizer.newMemory());
}

}  // namespace tunedrg::test
