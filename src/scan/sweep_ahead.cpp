// The workers that read and search ahead of the scan.
#include "scan/sweep_ahead.hpp"

#include <algorithm>
#include <cstring>
#include <new>
#include <system_error>

namespace tunedrg {

namespace {

// Each worker reads its block in pieces, through a buffer of one piece and the tail,
// and sweeps each in smaller pieces, so that its list of filter hits stays small
// however many there are.
constexpr std::size_t kReadPiece = std::size_t{64} << 10;
constexpr std::size_t kSweepPiece = 1024;
static_assert(SweepAhead::kBlockSize % kReadPiece == 0 && kReadPiece % kSweepPiece == 0);

constexpr std::size_t kBufferAlignment = 4096;

}  // namespace

// A worker's block buffer, on a page boundary like the window's (the kernel copies
// into it at full speed), and its list of filter hits: both allocated before the
// workers start, so that a worker never allocates.
struct SweepAhead::WorkerBuffers {
    struct AlignedDelete {
        void operator()(std::uint8_t* bytes) const {
            ::operator delete[](bytes, std::align_val_t{kBufferAlignment});
        }
    };
    std::unique_ptr<std::uint8_t[], AlignedDelete> bytes{
        static_cast<std::uint8_t*>(::operator new[](kReadPiece + kTail, std::align_val_t{kBufferAlignment}))};
    std::vector<std::uint32_t> hits = [] {
        std::vector<std::uint32_t> reserved;
        reserved.reserve(kSweepPiece);
        return reserved;
    }();
};

SweepAhead::SweepAhead(const SourceFile& file, const SearchPatterns& patterns, const CandidateFilter& filter,
                       Console& console, unsigned workers)
    : file_(file), patterns_(patterns), filter_(filter), console_(console), blocks_(kLead) {
    for (Block& block : blocks_) block.occurrences.reserve(kMostOccurrences);
    for (unsigned k = 0; k < workers; ++k) buffers_.push_back(std::make_unique<WorkerBuffers>());
    for (unsigned k = 0; k < workers; ++k) {
        WorkerBuffers& own = *buffers_[k];
        try {
            workers_.emplace_back([this, &own] { work(own.bytes.get(), own.hits); });
        } catch (const std::system_error&) {
            // The system gives no more threads (a limit on processes): the scan goes on
            // with the workers it has, or with none, searching the rest itself.
            break;
        }
    }
}

SweepAhead::~SweepAhead() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    workAvailable_.notify_all();
    for (std::thread& worker : workers_) worker.join();
}

// Forgets every block and reads on from index. A block being read keeps its slot
// until its worker sees that it belongs to an earlier epoch.
void SweepAhead::restartAt(std::int64_t index) {
    ++epoch_;
    for (Block& block : blocks_) {
        if (block.state == State::Done) block.state = State::Empty;
    }
    base_ = index;
    nextToRead_ = index;
}

bool SweepAhead::moveBaseTo(std::int64_t index) {
    if (index == base_) return false;
    if (index < base_) {
        restartAt(index);
        return true;
    }
    for (std::int64_t k = base_; k < std::min(index, base_ + kLead); ++k) {
        Block& block = slotOf(k);
        if (block.state == State::Done && block.index == k) block.state = State::Empty;
    }
    base_ = index;
    nextToRead_ = std::max(nextToRead_, index);
    return true;
}

// Under the lock: the next block to read, when it lies within the lead and its slot
// is free.
bool SweepAhead::claim(std::int64_t& index) {
    if (!started_ || nextToRead_ >= base_ + kLead) return false;
    if (nextToRead_ * static_cast<std::int64_t>(kBlockSize) >= readLimit_) return false;
    Block& block = slotOf(nextToRead_);
    if (block.state != State::Empty) return false;
    block.state = State::Reading;
    block.index = nextToRead_;
    block.epoch = epoch_;
    index = nextToRead_++;
    return true;
}

void SweepAhead::work(std::uint8_t* buffer, std::vector<std::uint32_t>& hits) {
    std::unique_lock lock(mutex_);
    for (;;) {
        std::int64_t index = 0;
        workAvailable_.wait(lock, [&] { return stopping_ || claim(index); });
        if (stopping_) return;
        Block& block = slotOf(index);
        std::vector<Occurrence> occurrences;
        occurrences.swap(block.occurrences);  // the slot's reserved room, filled without the lock
        lock.unlock();

        occurrences.clear();
        const bool usable = readAndJudge(index, buffer, hits, occurrences);

        lock.lock();
        block.occurrences.swap(occurrences);
        if (block.epoch == epoch_ && index >= base_) {
            block.usable = usable;
            block.state = State::Done;
        } else {
            block.state = State::Empty;
        }
        // The worker claims the next block itself; others are woken by the scan when
        // it moves on.
        if (scanWaiting_) blockDone_.notify_one();
    }
}

// Reads the block piece by piece, each piece with the tail behind it (the tail of one
// is the beginning of the next, kept in the buffer), and judges its positions as the
// chunk search does. False when a read came short or failed, or when there are too
// many occurrences to keep.
bool SweepAhead::readAndJudge(std::int64_t index, std::uint8_t* buffer, std::vector<std::uint32_t>& hits,
                              std::vector<Occurrence>& out) const {
    const std::int64_t blockStart = index * static_cast<std::int64_t>(kBlockSize);
    for (std::size_t piece = 0; piece < kBlockSize; piece += kReadPiece) {
        const std::int64_t pieceStart = blockStart + static_cast<std::int64_t>(piece);
        if (piece == 0) {
            if (file_.readAt(pieceStart, buffer, kReadPiece + kTail) != kReadPiece + kTail) return false;
        } else {
            std::memmove(buffer, buffer + kReadPiece, kTail);
            const std::int64_t from = pieceStart + static_cast<std::int64_t>(kTail);
            if (file_.readAt(from, buffer + kTail, kReadPiece) != kReadPiece) return false;
        }
        if (!judgePiece(pieceStart, buffer, hits, out)) return false;
    }
    return true;
}

// The occurrences at the kReadPiece positions of bytes, which hold the tail behind
// them too; false when there are too many to keep.
bool SweepAhead::judgePiece(std::int64_t pieceStart, const std::uint8_t* bytes,
                            std::vector<std::uint32_t>& hits, std::vector<Occurrence>& out) const {
    constexpr std::size_t kLength = kReadPiece + kTail;
    for (std::size_t sweep = 0; sweep < kReadPiece; sweep += kSweepPiece) {
        hits.clear();
        filter_.collect(bytes + sweep, kSweepPiece, hits);
        for (const std::uint32_t hit : hits) {
            const std::size_t at = sweep + hit;
            const SlotMask slots = filter_.slotsStartingAt(bytes[at], bytes[at + 1], bytes[at + 2]);
            if (!slots.any()) continue;
            const std::size_t held = kLength - at;
            const auto slot =
                lowestOccurringSlot(patterns_, bytes + at, static_cast<std::int64_t>(held), held, slots);
            if (!slot) continue;
            if (out.size() == kMostOccurrences) return false;
            out.push_back({pieceStart + static_cast<std::int64_t>(at), *slot});
        }
    }
    return true;
}

bool SweepAhead::occurrencesIn(std::int64_t from, std::int64_t to, std::int64_t dataEnd,
                               std::uint64_t generation, std::vector<Occurrence>& out) {
    if (workers_.empty() || from >= to || to + static_cast<std::int64_t>(kMaxPatternLength) > dataEnd)
        return false;
    std::unique_lock lock(mutex_);
    const std::int64_t first = blockOf(from);
    const std::int64_t last = blockOf(to - 1);
    bool moved = false;
    if (!started_ || generation != generation_) {
        generation_ = generation;
        started_ = true;
        restartAt(first);
        moved = true;
    }
    moved = moveBaseTo(first) || moved;
    if (readLimit_ != dataEnd) {
        readLimit_ = dataEnd;
        moved = true;
    }
    if (moved) workAvailable_.notify_all();
    const auto done = [&](std::int64_t k) {
        const Block& block = slotOf(k);
        return block.state == State::Done && block.index == k && block.epoch == epoch_;
    };
    bool flushed = false;
    for (std::int64_t k = first; k <= last; ++k) {
        if (done(k)) continue;
        if (!flushed) {
            // A wait for the disk: whatever the run has written shows meanwhile.
            lock.unlock();
            console_.flush();
            lock.lock();
            flushed = true;
        }
        // Every block from the base within the lead is claimed in order and, read,
        // kept until the scan moves on: k is done in time.
        scanWaiting_ = true;
        blockDone_.wait(lock, [&] { return done(k); });
        scanWaiting_ = false;
    }
    for (std::int64_t k = first; k <= last; ++k) {
        if (!slotOf(k).usable) return false;
    }
    for (std::int64_t k = first; k <= last; ++k) {
        const std::vector<Occurrence>& held = slotOf(k).occurrences;
        auto it = std::lower_bound(held.begin(), held.end(), from,
                                   [](const Occurrence& o, std::int64_t at) { return o.at < at; });
        for (; it != held.end() && it->at < to; ++it) out.push_back(*it);
    }
    return true;
}

}  // namespace tunedrg
