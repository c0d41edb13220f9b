// The straightforward chunk search: file order, every start tried, the look-ahead.
#include <gtest/gtest.h>

#include <string>

#include "scan/chunk_search.hpp"

namespace tunedrg {
namespace {

// Slot numbers here count from 1 and land at index number - 1, so 14 fills table[13]; a number of
// 0 would wrap to a huge index. Slots not listed stay empty views. The table keeps views, not
// copies, so each pattern must outlive it, as string literals do.
SearchPatterns tableOf(std::initializer_list<std::pair<int, const char*>> slots) {
    SearchPatterns table{};
    for (const auto& [number, pattern] : slots)
        table[static_cast<std::size_t>(number - 1)] = std::string_view(pattern);
    return table;
}

std::optional<ChunkFind> search(const SearchPatterns& table, const std::string& bytes,
                                std::size_t chunkLength) {
    // The span only points into bytes, so the string has to stay alive and unchanged until
    // searchChunk returns.
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    return searchChunk(table, std::span<const std::uint8_t>(data, bytes.size()), chunkLength);
}

TEST(ChunkSearch, Cases) {
    const SearchPatterns riff = tableOf({{14, "RIFF"}});
    const SearchPatterns mtm = tableOf({{7, "MTM"}});
    const struct {
        const char* name;
        SearchPatterns table;
        std::string bytes;
        // Counts the bytes where a match may start; what follows is look-ahead. With 4, "abcRIFF"
        // matches because R sits at index 3, while in "abcdRIFF" it sits at index 4 and is no
        // start.
        std::size_t chunkLength;
        // nullopt means that no find is expected, and offset is then not compared.
        std::optional<std::size_t> slot;  // 1-based
        std::size_t offset;
    } cases[] = {
        {"plain find", riff, "xxRIFFxx", 8, 14, 2},
        {"RIFF inside a failed partial match is found", riff, "RRIFF", 5, 14, 1},
        {"every start is tried", riff, "RRIFFRIFF", 9, 14, 1},
        {"the byte that differed is tried as a start", riff, "RIRIFF", 6, 14, 2},
        {"the byte after the difference is tried", riff, "RIxRIFF", 7, 14, 3},
        {"M M T M finds the MTM", mtm, "MMTM", 4, 7, 1},
        {"M T M T M finds the first", mtm, "MTMTM", 5, 7, 0},
        {"first byte is the chunk's last, rest in the look-ahead", riff, "abcRIFF", 4, 14, 3},
        {"look-ahead bytes are never starts", riff, "abcdRIFF", 4, std::nullopt, 0},
        {"bytes not read count as a difference", riff, "abcRIF", 4, std::nullopt, 0},
        {"file order outranks slot order", tableOf({{2, "SCRM"}, {3, "M.K."}}), "M.K.SCRM", 8, 3, 0},
        {"a rejected pattern later in the chunk hides nothing", tableOf({{2, "CHN"}, {14, "RIFF"}}),
         "RIFF....CHN", 11, 14, 0},
        {"at one offset the lower slot wins", tableOf({{4, "ABC"}, {9, "AB"}}), "xABCx", 5, 4, 1},
        {"at one offset the lower slot wins, shorter or not", tableOf({{4, "AB"}, {9, "ABC"}}), "xABCx", 5, 4,
         1},
        {"empty slots are skipped", tableOf({{16, "Creative Voice File"}}), "-Creative Voice File-", 21, 16,
         1},
        {"one-byte pattern", tableOf({{5, "Z"}}), "abZ", 3, 5, 2},
    };
    for (const auto& c : cases) {
        const auto find = search(c.table, c.bytes, c.chunkLength);
        // Must come before the checks below: once both sides agree, a find guarantees that c.slot
        // can be dereferenced.
        ASSERT_EQ(find.has_value(), c.slot.has_value()) << c.name;
        if (!find) continue;
        // The find reports a zero-based slot, so RIFF in slot 14 comes back as 13.
        EXPECT_EQ(find->slot + 1, *c.slot) << c.name;
        EXPECT_EQ(find->offset, c.offset) << c.name;
    }
}

}  // namespace
}  // namespace tunedrg
