// Table-driven recognizer cases run in process: which ranges were copied and where
// every pass started, which shows the position each recognizer left on every path.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "byte_builder.hpp"
#include "support/in_process.hpp"

namespace tunedrg::test {

struct Span {
    std::int64_t start;
    std::int64_t size;
    friend bool operator==(const Span&, const Span&) = default;
    friend std::ostream& operator<<(std::ostream& out, const Span& s) {
        return out << "{" << s.start << ", " << s.size << "}";
    }
};

struct ScanCase {
    std::string name;
    Bytes data;
    std::vector<Span> copies;              // every range copied, in order
    std::vector<std::int64_t> passStarts;  // every pass start of the scan
    std::string answers = "a\n";
};

inline void expectScan(const ScanCase& c) {
    const ScanTrace trace = scanInProcess({.data = c.data, .answers = c.answers});
    std::vector<Span> copies;
    for (const CopyRecord& copy : trace.copies) copies.push_back({copy.start, copy.size});
    EXPECT_EQ(copies, c.copies) << c.name;
    EXPECT_EQ(trace.passStarts, c.passStarts) << c.name;
}

inline std::int64_t sizeOf(const Bytes& bytes) { return static_cast<std::int64_t>(bytes.size()); }

}  // namespace tunedrg::test
