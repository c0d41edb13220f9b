// The read-ahead window.
#include "scan/source_window.hpp"

#include <pthread.h>
#include <signal.h>
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/outside_contact.hpp"

namespace tunedrg {

namespace {

constexpr std::size_t kAlignment = 4096;

std::int64_t alignDown(std::int64_t offset) {
    return offset - offset % static_cast<std::int64_t>(kAlignment);
}

// How long one thread of the window polls for the other before it sleeps. A block
// arrives from the page cache in a few tens of microseconds, less than putting a
// thread to sleep and waking it costs (on a virtual machine above all), so a wait of
// that order is spent polling; a longer one (a slow disk) sleeps. The poll yields the
// processor between looks, so that it never holds up the thread it waits for when
// both must share one.
constexpr auto kPollFor = std::chrono::microseconds(50);

// Polls until ready() holds or kPollFor has passed; returns whether it holds.
template <typename Ready>
bool pollFor(Ready ready) {
    const auto until = std::chrono::steady_clock::now() + kPollFor;
    for (;;) {
        for (int k = 0; k < 32; ++k) {
            if (ready()) return true;
#if defined(__x86_64__) || defined(__i386__)
            __builtin_ia32_pause();
#endif
        }
        if (std::chrono::steady_clock::now() >= until) return ready();
        std::this_thread::yield();
    }
}

}  // namespace

// The reader thread: reads the blocks asked of it one after another, in the order
// asked, each into the place the window gave it. Only the window's thread asks,
// takes and waits; the blocks asked and not yet taken are at most kAheadBlocks.
class SourceWindow::ReadAhead {
public:
    struct Arrival {
        std::size_t asked;
        std::size_t arrived;
    };

    // Throws std::system_error when no thread can be made.
    ReadAhead() {
        // Every signal stays with the main thread: a copy holds the ending signals
        // back while it makes its temporary file, which only works where they arrive.
        sigset_t all;
        sigset_t previous;
        sigfillset(&all);
        ::pthread_sigmask(SIG_SETMASK, &all, &previous);
        try {
            thread_ = std::thread([this] { run(); });
        } catch (...) {
            ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
            throw;
        }
        ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    }

    ~ReadAhead() {
        {
            const std::lock_guard lock(mutex_);
            stopping_.store(true);
        }
        work_.notify_one();
        thread_.join();
    }

    ReadAhead(const ReadAhead&) = delete;
    ReadAhead& operator=(const ReadAhead&) = delete;

    // Blocks asked and not yet taken.
    std::size_t pending() const { return static_cast<std::size_t>(asked_.load() - taken_); }

    void ask(const SourceFile& file, std::int64_t offset, std::uint8_t* destination, std::size_t count) {
        {
            const std::lock_guard lock(mutex_);
            jobs_[asked_.load() % kAheadBlocks] = {&file, offset, destination, count, 0};
            asked_.store(asked_.load() + 1);
        }
        work_.notify_one();  // no system call unless the reader sleeps
    }

    bool oldestArrived() const { return landed_.load() > taken_; }

    // The oldest block not taken, once it has arrived.
    Arrival takeOldest() {
        waitUntil([&] { return landed_.load() > taken_; });
        const Job& job = jobs_[taken_++ % kAheadBlocks];
        return {job.count, job.arrived};
    }

    // Waits until every block asked has arrived.
    void waitForAll() {
        waitUntil([&] { return landed_.load() == asked_.load(); });
    }

    // Forgets the blocks asked, once none is still being read.
    void dropAll() {
        waitForAll();
        taken_ = asked_.load();
    }

private:
    struct Job {
        const SourceFile* file;
        std::int64_t offset;
        std::uint8_t* destination;
        std::size_t count;
        std::size_t arrived;
    };

    template <typename Ready>
    void waitUntil(Ready ready) {
        if (pollFor(ready)) return;
        std::unique_lock lock(mutex_);
        arrived_.wait(lock, ready);
    }

    void run() {
        const auto workOrStop = [&] { return stopping_.load() || landed_.load() < asked_.load(); };
        for (;;) {
            if (!pollFor(workOrStop)) {
                std::unique_lock lock(mutex_);
                work_.wait(lock, workOrStop);
            }
            const std::uint64_t next = landed_.load();
            if (next == asked_.load()) return;  // stopping, and nothing is left to read
            const Job job = jobs_[next % kAheadBlocks];
            const std::size_t arrived = job.file->readAt(job.offset, job.destination, job.count);
            {
                const std::lock_guard lock(mutex_);
                jobs_[next % kAheadBlocks].arrived = arrived;
                landed_.store(next + 1);
            }
            arrived_.notify_one();  // no system call unless the window's thread sleeps
        }
    }

    // The counters change under the mutex, so that a thread that sleeps on one of the
    // conditions never misses its change, and are read without it while polling.
    std::mutex mutex_;
    std::condition_variable work_;
    std::condition_variable arrived_;
    std::array<Job, kAheadBlocks> jobs_{};
    std::atomic<std::uint64_t> asked_{0};   // by the window's thread
    std::atomic<std::uint64_t> landed_{0};  // by the reader thread
    std::atomic<bool> stopping_{false};
    std::uint64_t taken_ = 0;  // the window's thread alone
    std::thread thread_;
};

void SourceWindow::AlignedDelete::operator()(std::uint8_t* bytes) const {
    ::operator delete[](bytes, std::align_val_t{kAlignment});
}

SourceWindow::AlignedBytes SourceWindow::allocate(std::size_t size) {
    return AlignedBytes(static_cast<std::uint8_t*>(::operator new[](size, std::align_val_t{kAlignment})));
}

SourceWindow::SourceWindow(const SourceFile& file, Console& console)
    : file_(file), console_(console), buffer_(allocate(kCapacity)), far_(allocate(kFarCapacity)) {}

SourceWindow::~SourceWindow() { dropReadsAhead(); }

void SourceWindow::reset(std::int64_t sizeLimit) {
    dropReadsAhead();
    base_ = 0;
    length_ = 0;
    farBase_ = 0;
    farLength_ = 0;
    sizeLimit_ = sizeLimit;
    generation_ = newGeneration();
}

// Bytes of a file that has been closed and another opened are forgotten, and no
// size is known for the new one until its first pass.
void SourceWindow::followFile() {
    if (file_.openCount() == openCount_) return;
    openCount_ = file_.openCount();
    reset(-1);
}

void SourceWindow::startPass(std::int64_t fileSize) {
    followFile();
    if (fileSize != sizeLimit_) reset(fileSize);
}

// The window's own contacts (this read, its flush) leave the blocks asked ahead valid.
std::size_t SourceWindow::readFile(std::int64_t offset, void* destination, std::size_t count) {
    const bool undisturbed = onlyOwnContactsSinceMark();
    console_.flush();
    const std::size_t arrived = file_.readAt(offset, destination, count);
    if (undisturbed) ownContactMark_ = outside::contactsOfThisThread();
    return arrived;
}

bool SourceWindow::onlyOwnContactsSinceMark() const {
    return outside::contactsOfThisThread() == ownContactMark_;
}

void SourceWindow::dropReadsAhead() {
    if (readAhead_) readAhead_->dropAll();
}

void SourceWindow::settleReadsAhead() {
    if (readAhead_) readAhead_->waitForAll();
}

// Takes the blocks asked ahead, in order, until end is resident or none is left.
// After any other contact of this thread since they were asked, they are dropped
// instead: a change another process made in answer to it must be seen.
void SourceWindow::takeReadsAhead(std::int64_t end) {
    while (readAhead_ && readAhead_->pending() > 0 && base_ + static_cast<std::int64_t>(length_) < end) {
        if (!onlyOwnContactsSinceMark()) {
            dropReadsAhead();
            return;
        }
        if (!readAhead_->oldestArrived()) {
            console_.flush();  // what was written shows while the scan waits for the disk
            ownContactMark_ = outside::contactsOfThisThread();
        }
        const ReadAhead::Arrival block = readAhead_->takeOldest();
        length_ += block.arrived;
        if (block.arrived < block.asked) {  // the file ended early: nothing behind it is whole
            dropReadsAhead();
            return;
        }
    }
}

// Asks the reader thread for the block from `from`, up to the capacity and the size
// limit, where the window will have read up to `from` itself. Called only while no
// block is asked and the window is undisturbed.
void SourceWindow::askReadAhead(std::int64_t from) {
    if (file_.inMemory() || readAheadUnavailable_) return;
    const std::int64_t to = std::min({from + static_cast<std::int64_t>(kAheadBlock),
                                      base_ + static_cast<std::int64_t>(kCapacity), sizeLimit_});
    if (to <= from) return;
    if (!readAhead_) {
        try {
            readAhead_ = std::make_unique<ReadAhead>();
        } catch (const std::system_error&) {
            readAheadUnavailable_ = true;  // the scan reads for itself, as it always could
            return;
        }
    }
    console_.flush();        // as before any read
    outside::noteContact();  // the read counts from the moment it is asked
    readAhead_->ask(file_, from, buffer_.get() + (from - base_), static_cast<std::size_t>(to - from));
    aheadEnd_ = to;
    ownContactMark_ = outside::contactsOfThisThread();
}

// Reads [resident end, to) here.
void SourceWindow::readOn(std::int64_t to) {
    const std::int64_t residentEnd = base_ + static_cast<std::int64_t>(length_);
    if (to > residentEnd) {
        length_ += readFile(residentEnd, buffer_.get() + length_, static_cast<std::size_t>(to - residentEnd));
    }
}

// Takes the blocks asked ahead that reach towards end, then reads on from the
// resident end, at least a read-ahead's worth, never past the capacity or the size
// limit. False when the file ended before end.
bool SourceWindow::extendTo(std::int64_t end) {
    takeReadsAhead(end);
    readOn(readTarget(end));
    return base_ + static_cast<std::int64_t>(length_) >= end;
}

// Where a read that must reach end stops: a read-ahead's worth on from the resident
// end, within the capacity and the size limit.
std::int64_t SourceWindow::readTarget(std::int64_t end) const {
    const std::int64_t residentEnd = base_ + static_cast<std::int64_t>(length_);
    if (end <= residentEnd) return residentEnd;
    return std::min({base_ + static_cast<std::int64_t>(kCapacity),
                     std::max(end, residentEnd + static_cast<std::int64_t>(kReadAhead)), sizeLimit_});
}

// Moves the window so that it begins a little before offset, keeping the resident
// bytes that remain inside it (the blocks asked ahead are taken first if they would
// remain too; no read may be under way while the bytes move).
void SourceWindow::moveTo(std::int64_t offset) {
    const std::int64_t newBase =
        alignDown(std::max<std::int64_t>(0, offset - static_cast<std::int64_t>(kBackMargin)));
    if (readAhead_ && readAhead_->pending() > 0) {
        if (newBase > base_ && newBase < aheadEnd_) takeReadsAhead(aheadEnd_);
        dropReadsAhead();
    }
    const std::int64_t residentEnd = base_ + static_cast<std::int64_t>(length_);
    if (newBase > base_ && newBase < residentEnd) {
        const auto kept = static_cast<std::size_t>(residentEnd - newBase);
        std::memmove(buffer_.get(), buffer_.get() + (newBase - base_), kept);
        length_ = kept;
    } else if (newBase != base_) {
        length_ = 0;
    }
    base_ = newBase;
}

// A load that must bring in bytes while only the window itself has made contact
// since its last read streams: it reads the next stretch here and asks the reader
// thread for the block after it, so that the two reads run side by side and the next
// such load finds that block ready. Half the copying from the kernel is then done
// away from the search; handing every block over to the other thread would cost
// more, as its bytes would all have to travel between processor caches twice. A load
// that follows other contacts (a find reported, a copy written) reads for itself and
// marks the point from which the next one may stream.
std::size_t SourceWindow::load(std::int64_t offset, std::size_t count) {
    followFile();
    const std::int64_t end = offset + static_cast<std::int64_t>(count);
    const bool streaming = onlyOwnContactsSinceMark();
    if (offset < base_ || end > base_ + static_cast<std::int64_t>(kCapacity)) moveTo(offset);
    if (end > base_ + static_cast<std::int64_t>(length_)) {
        takeReadsAhead(end);
        const std::int64_t to = readTarget(end);
        if (to > base_ + static_cast<std::int64_t>(length_)) {
            const bool askAhead = streaming && (!readAhead_ || readAhead_->pending() == 0);
            if (askAhead) askReadAhead(to);
            readOn(to);
            // Short of to, the file ended early: the block behind it would leave a gap.
            if (base_ + static_cast<std::int64_t>(length_) < to) dropReadsAhead();
        }
        if (!streaming && (!readAhead_ || readAhead_->pending() == 0))
            ownContactMark_ = outside::contactsOfThisThread();
    }
    const std::int64_t residentEnd = base_ + static_cast<std::int64_t>(length_);
    return static_cast<std::size_t>(
        std::clamp<std::int64_t>(residentEnd - offset, 0, static_cast<std::int64_t>(count)));
}

const std::uint8_t* SourceWindow::resident(std::int64_t offset, std::size_t count) const {
    if (file_.openCount() != openCount_ || offset < base_) return nullptr;
    const std::int64_t end = offset + static_cast<std::int64_t>(count);
    if (end > base_ + static_cast<std::int64_t>(length_) || end > sizeLimit_) return nullptr;
    return at(offset);
}

// Only moveTo, which the pass's chunk loads call, moves the resident bytes; reads
// only add to them.
ByteSource::Held SourceWindow::heldAround(std::int64_t offset) const {
    const std::int64_t end = std::min(base_ + static_cast<std::int64_t>(length_), sizeLimit_);
    if (file_.openCount() != openCount_ || offset < base_ || offset >= end) return {};
    return {base_, {buffer_.get(), static_cast<std::size_t>(end - base_)}};
}

std::size_t SourceWindow::read(std::int64_t offset, void* destination, std::size_t count) {
    ++readsServed_;
    if (offset < 0) return 0;
    followFile();
    const std::int64_t end = offset + static_cast<std::int64_t>(count);
    if (offset >= base_ && end <= base_ + static_cast<std::int64_t>(length_) && end <= sizeLimit_) {
        std::memcpy(destination, at(offset), count);  // the common case: a field near the find
        return count;
    }
    auto* out = static_cast<std::uint8_t*>(destination);
    std::size_t done = 0;
    const std::int64_t cachedEnd = std::min(offset + static_cast<std::int64_t>(count), sizeLimit_);
    if (offset < cachedEnd) {
        const auto cached = static_cast<std::size_t>(cachedEnd - offset);
        done = readCached(offset, out, cached);
        if (done < cached) return done;
    }
    // Beyond the size last asked the file may have grown: ask the file, as always.
    if (done < count) done += readFile(offset + static_cast<std::int64_t>(done), out + done, count - done);
    return done;
}

std::size_t SourceWindow::readCached(std::int64_t offset, std::uint8_t* destination, std::size_t count) {
    const std::int64_t end = offset + static_cast<std::int64_t>(count);
    if (offset >= base_ && end <= base_ + static_cast<std::int64_t>(kCapacity)) {
        extendTo(end);
        const std::int64_t residentEnd = base_ + static_cast<std::int64_t>(length_);
        const auto arrived = static_cast<std::size_t>(
            std::clamp<std::int64_t>(residentEnd - offset, 0, static_cast<std::int64_t>(count)));
        if (arrived > 0) std::memcpy(destination, at(offset), arrived);
        return arrived;
    }
    return readFar(offset, destination, count);
}

std::size_t SourceWindow::readFar(std::int64_t offset, std::uint8_t* destination, std::size_t count) {
    std::size_t done = 0;
    while (done < count) {
        const std::int64_t from = offset + static_cast<std::int64_t>(done);
        if (from < farBase_ || from >= farBase_ + static_cast<std::int64_t>(farLength_)) {
            farBase_ = alignDown(from);
            const auto wanted = static_cast<std::size_t>(
                std::min<std::int64_t>(static_cast<std::int64_t>(kFarCapacity), sizeLimit_ - farBase_));
            farLength_ = readFile(farBase_, far_.get(), wanted);
        }
        const std::int64_t farEnd = farBase_ + static_cast<std::int64_t>(farLength_);
        if (from >= farEnd) break;  // the file ended early
        const auto piece = static_cast<std::size_t>(
            std::min<std::int64_t>(farEnd - from, static_cast<std::int64_t>(count - done)));
        std::memcpy(destination + done, far_.get() + (from - farBase_), piece);
        done += piece;
    }
    return done;
}

}  // namespace tunedrg
