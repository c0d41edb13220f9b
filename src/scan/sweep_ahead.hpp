// Reading and searching ahead of the scan, on other cores.
//
// On data without finds the scan spends its time on two things of about equal cost:
// the kernel's copy of the file into memory and the sweep for candidates. Worker
// threads take both off the scan: each reads a block of the file ahead of it into a
// buffer of its own, sweeps it and judges its candidates there, while the bytes are
// still in that core's cache, and hands over only where patterns occur. Blocks with
// no occurrence need not be read by the scan at all; where one occurs the scan reads
// the chunk itself, as it would without the workers, for the recognizer.
//
// What the scan learns stays what it would have learned alone:
// - An occurrence is judged by the same filter and the same pattern test, on bytes
//   of the same file read at most kLead blocks ahead (the window reads ahead too).
// - Every worker read counts as a contact with the outside (the count is process
//   wide), so the pass that follows asks the file's size again.
// - A block is used only when it was read whole, tail included, and the pass's size
//   lies behind the positions asked by more than the longest pattern: every pattern
//   that fits the block fits the pass too, and the file's last bytes are always
//   searched by the scan itself. A block read before the window forgot its bytes
//   (another size, another file) is dropped with them.
// - A block that failed to read, came short or holds very many occurrences (a file
//   built of patterns) is searched by the scan itself, as always.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/console.hpp"
#include "platform/files.hpp"
#include "scan/candidate_filter.hpp"
#include "scan/occurrence.hpp"
#include "scan/search_patterns.hpp"

namespace tunedrg {

class SweepAhead {
public:
    // A block is the unit the scan waits for and the workers claim. Each hand-over
    // costs a lock and often a wake-up on both sides; at 128 KiB those cost more than
    // the sweep itself (1 GiB of random bytes: 62 ms with blocks of 128 KiB, 31 ms with
    // blocks of 1 MiB, `cat` 39 ms).
    static constexpr std::size_t kBlockSize = std::size_t{1} << 20;
    // Read behind each block: the longest pattern and a confirmation's look beyond it.
    static constexpr std::size_t kTail = 4096;
    static constexpr std::int64_t kLead = 12;  // blocks read ahead of the scan, at most
    // More occurrences than this in one block (one in every 2 KiB) and the scan
    // searches it itself. Each block keeps room for them, filled in a dense file: 12
    // blocks of 512 take 96 KiB.
    static constexpr std::size_t kMostOccurrences = 512;
    static_assert(kTail >= kMaxPatternLength + 2);

    // The workers a machine of that many cores gets: none below four, since the scan
    // needs a core of its own and two workers beside it to gain; four from six cores
    // on, where three leave the workers the slower part (15 interleaved runs over
    // 1 GiB here: 38 ms with three, 31 ms with four, `cat` 39 ms).
    static unsigned workersFor(unsigned cores) { return cores >= 6 ? 4 : cores >= 4 ? 3 : 0; }
    // The workers where the sweep lets many positions through (every format on: most
    // are chance MPEG frame syncs; /UNPACK: chance zlib headers). Each block then costs
    // its worker about a quarter more, and where cores are to spare, more workers keep
    // the scan as fast as the default table's (15 interleaved runs over 1 GiB of random
    // bytes with every format on: 39 ms with four workers, 32 ms with five, 30 ms with
    // six; the default table with four, 31 ms). The scan keeps a core of its own.
    static unsigned busyWorkersFor(unsigned cores) {
        return workersFor(cores) + (cores >= 8 ? 2 : cores >= 6 ? 1 : 0);
    }

    // Starts the workers on file, judging with patterns and filter (which must outlive
    // this object); console is flushed before every wait, as before a read.
    SweepAhead(const SourceFile& file, const SearchPatterns& patterns, const CandidateFilter& filter,
               Console& console, unsigned workers);
    ~SweepAhead();
    SweepAhead(const SweepAhead&) = delete;
    SweepAhead& operator=(const SweepAhead&) = delete;

    // Appends to out the occurrences at every position in [from, to), in file order,
    // and returns true, when the workers have judged all of those positions on bytes
    // that count for a pass over dataEnd bytes of generation (the window's); waits
    // for blocks being read. False when the caller must search them itself.
    bool occurrencesIn(std::int64_t from, std::int64_t to, std::int64_t dataEnd, std::uint64_t generation,
                       std::vector<Occurrence>& out);
    // The end of the block that holds offset: asking up to there costs no more.
    static std::int64_t blockEndAfter(std::int64_t offset) {
        return (blockOf(offset) + 1) * static_cast<std::int64_t>(kBlockSize);
    }

private:
    enum class State { Empty, Reading, Done };
    struct Block {
        State state = State::Empty;
        std::int64_t index = -1;
        std::uint64_t epoch = 0;
        bool usable = false;  // read whole and not too dense
        std::vector<Occurrence> occurrences;
    };

    static std::int64_t blockOf(std::int64_t offset) {
        return offset / static_cast<std::int64_t>(kBlockSize);
    }
    Block& slotOf(std::int64_t index) { return blocks_[static_cast<std::size_t>(index % kLead)]; }
    void restartAt(std::int64_t index);
    bool moveBaseTo(std::int64_t index);  // true when it moved
    bool claim(std::int64_t& index);
    void work(std::uint8_t* buffer, std::vector<std::uint32_t>& hits);
    bool readAndJudge(std::int64_t index, std::uint8_t* buffer, std::vector<std::uint32_t>& hits,
                      std::vector<Occurrence>& out) const;
    bool judgePiece(std::int64_t pieceStart, const std::uint8_t* bytes, std::vector<std::uint32_t>& hits,
                    std::vector<Occurrence>& out) const;

    const SourceFile& file_;
    const SearchPatterns& patterns_;
    const CandidateFilter& filter_;
    Console& console_;

    std::mutex mutex_;
    std::condition_variable workAvailable_;
    std::condition_variable blockDone_;
    std::vector<Block> blocks_;
    std::int64_t base_ = 0;        // the block of the scan: blocks before it are dropped
    std::int64_t nextToRead_ = 0;  // the next block a worker claims
    std::int64_t readLimit_ = 0;   // no block from here on is claimed (the pass's size)
    std::uint64_t epoch_ = 1;
    std::uint64_t generation_ = 0;
    bool started_ = false;
    bool stopping_ = false;
    bool scanWaiting_ = false;

    struct WorkerBuffers;
    std::vector<std::unique_ptr<WorkerBuffers>> buffers_;
    std::vector<std::thread> workers_;
};

}  // namespace tunedrg
