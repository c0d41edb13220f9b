// What /UNPACK keeps during a run: for each depth of streams inside streams, the
// scratch file that holds a stream's decoded bytes and the scan over it; the chain
// of streams the scan is in; what the scanned file has left of its allowance.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "platform/console.hpp"
#include "platform/scratch_file.hpp"
#include "scan/chunk_searcher.hpp"
#include "scan/scan_context.hpp"
#include "scan/spinner.hpp"
#include "unpack/limits.hpp"
#include "unpack/stream_decode.hpp"
#include "unpack/stream_header.hpp"

namespace tunedrg {

// The decoded bytes of one stream at one depth, scanned as a file of their own with
// a window and a search of their own, so that the scan of the bytes that hold the
// stream goes on where it was.
struct UnpackLevel {
    // A stream of up to this many decoded bytes is held in memory and scanned there;
    // a longer one goes to the scratch file.
    static constexpr std::size_t kHeldInMemory = std::size_t{256} << 10;

    UnpackLevel(Console& console, const SearchPatterns& patterns) : scan(console), searcher(patterns) {
        held.reserve(kHeldInMemory);
    }
    std::vector<std::uint8_t> held;
    ScratchFile scratch;
    ScanContext scan;
    ChunkSearcher searcher;
};

struct UnpackRun {
    // levels[d - 1] holds the stream at depth d (1: a stream of the scanned file).
    std::vector<std::unique_ptr<UnpackLevel>> levels;
    std::vector<unpack::StreamLink> chain;  // the streams the scan is in, outermost first
    std::int64_t decodeAllowance = 0;       // left for the scanned file
    Spinner* spinner = nullptr;             // the scanned file's line
    unpack::DecodeBuffers buffers;          // shared by every stream of the run
    // Per depth (0: the scanned file), where the compressed bytes of the last stream
    // decoded there end, in the bytes of that generation: a header before that end
    // lies inside a stream decoded already (overlapping zip members) and is not
    // decoded again.
    struct Covered {
        std::uint64_t generation = 0;
        std::int64_t until = 0;
    };
    std::array<Covered, unpack::kMostDepth + 1> covered{};

    // The fixed part of each scanned file's allowance (the run's: 1 GiB). The fuzzer
    // gives a smaller one, so that a small input that decodes to its limit still runs
    // within a unit's time; the limits are the same code.
    std::int64_t fixedAllowance = unpack::kFileAllowance;

    void startFile(std::int64_t fileSize) {
        decodeAllowance = unpack::fileDecodeBudget(fileSize, fixedAllowance);
        chain.clear();
        covered = {};
    }
};

}  // namespace tunedrg
