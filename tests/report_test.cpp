// Number forms of the reports.
#include <gtest/gtest.h>

#include "extract/report.hpp"

namespace tunedrg {
namespace {

TEST(FormatHex, EightUpperCaseDigitsMoreOnlyFromTwoToTheThirtyTwo) {
    // The width is a minimum, not a cut: 0x100000000 keeps its ninth digit. In the last case the
    // ull suffix makes the sum 64-bit; in 32 bits it would wrap to 7.
    const struct {
        std::uint64_t value;
        const char* hex;
    } cases[] = {
        {0, "00000000"},
        {1080, "00000438"},
        {1084, "0000043C"},
        {0xABCDEF, "00ABCDEF"},
        {0xFFFFFFFF, "FFFFFFFF"},
        {0x100000000, "100000000"},
        {0x140000007, "140000007"},
        {0xFFFFFFFF + 8ull, "100000007"},
    };
    for (const auto& c : cases) EXPECT_EQ(formatHex(c.value), c.hex);
}

TEST(FormatDecimal, ShortestForm) {
    EXPECT_EQ(formatDecimal(0), "0");
    EXPECT_EQ(formatDecimal(108), "108");
    // 5 × 2^30, above 32 bits: a value narrowed on the way would print 1073741824.
    EXPECT_EQ(formatDecimal(5368709120), "5368709120");
}

}  // namespace
}  // namespace tunedrg
