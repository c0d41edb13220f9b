// A read-ahead window over the scanned file: the chunks of a pass and the small
// field reads of the recognizers are served from memory, refilled by large reads,
// instead of costing a system call each.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "platform/byte_source.hpp"
#include "platform/console.hpp"
#include "platform/files.hpp"

namespace tunedrg {

class SourceWindow final : public ByteSource {
public:
    static constexpr std::size_t kCapacity = std::size_t{1} << 20;
    static constexpr std::size_t kReadAhead = std::size_t{256} << 10;  // fits the CPU cache with room
    // Kept resident behind the point the scan moves the window to: a recognizer reads
    // back from its pattern (a MOD title lies 1,081 bytes before its tag).
    static constexpr std::size_t kBackMargin = 4096;
    // Reads outside the window (a voice block chain, S3M instrument records far
    // ahead, the copy of a long find) go through buffers of their own, so the scan's
    // window stays put: a run for reads that go on where the last one ended (a copy,
    // a walk through a far stretch), and pages for fields here and there (walks that
    // jump, where a whole run read for each field would cost a large read a step).
    static constexpr std::size_t kFarCapacity = std::size_t{128} << 10;
    static constexpr std::size_t kFarPageSize = std::size_t{4} << 10;
    static constexpr std::size_t kFarPages = 64;
    // A page can lie in one of the few slots of its set only: a walk whose steps jump
    // from page to page looks at those instead of every page held, and a walk through
    // more pages than are held keeps some of them (a cycle through pages held in order
    // of use would find none).
    static constexpr std::size_t kFarWays = 4;

    // The console is flushed before every read from the file: whatever the run has
    // written shows while it waits for the disk.
    SourceWindow(const SourceFile& file, Console& console);

    // The file's size as just read at the start of a pass. Reads are served from
    // memory only below it; beyond it they go to the file itself. Every byte held is
    // forgotten when the size differs from the last one or another file is open.
    void startPass(std::int64_t fileSize);
    // Changes whenever the held bytes are forgotten; whoever keeps what it learned
    // from them compares it. Never the same in two windows of one process either, so a
    // memo that outlives one window cannot mistake another's bytes for its own.
    std::uint64_t generation() const override { return generation_; }

    // For the scan: makes [offset, offset + count) resident, moving the window there
    // if needed (offset + count must not exceed sizeLimit). Returns how many bytes
    // from offset are resident, fewer than count only when the file ended early.
    std::size_t load(std::int64_t offset, std::size_t count);
    // The resident byte at offset (after a load that covered it).
    const std::uint8_t* at(std::int64_t offset) const { return buffer_.get() + (offset - base_); }

    // For field reads and the extraction copy: copies count bytes at offset, as a read
    // from the file would. Returns how many arrived (fewer at the end of the file).
    std::size_t read(std::int64_t offset, void* destination, std::size_t count) override;
    // The bytes at offset when they are resident and below the size of the pass.
    const std::uint8_t* resident(std::int64_t offset, std::size_t count) const override;
    Held heldAround(std::int64_t offset) const override;
    // Moves the window forward when [offset, offset + count) does not fit it and reads
    // on to its end (within the size of the pass). Never moves it back, nor past what
    // the next pass, which starts behind the find, reads back from its patterns.
    void holdAhead(std::int64_t offset, std::size_t count) override;
    // From the window where it holds them, else from a stretch buffer of its own. Near
    // the end of the file the stretch is read so that it ends there: walks that hold
    // stretches there (the last patterns of modules that end the file) share one read.
    const std::uint8_t* hold(std::int64_t offset, std::size_t count) override;
    // How many reads have been asked of the window (resident() is not a read).
    std::uint64_t readsServed() const { return readsServed_; }

private:
    void reset(std::int64_t sizeLimit);
    void followFile();
    bool extendTo(std::int64_t end);
    void moveTo(std::int64_t offset);
    std::size_t readCached(std::int64_t offset, std::uint8_t* destination, std::size_t count);
    std::size_t readFar(std::int64_t offset, std::uint8_t* destination, std::size_t count);
    // The far bytes at from, loaded if needed: where they are and how many are there
    // (0 when the file ends at from).
    std::span<const std::uint8_t> farBytesAt(std::int64_t from);
    static std::size_t farSetOf(std::int64_t pageBase);
    std::size_t readFile(std::int64_t offset, void* destination, std::size_t count);

    struct AlignedDelete {
        void operator()(std::uint8_t* bytes) const;
    };
    using AlignedBytes = std::unique_ptr<std::uint8_t[], AlignedDelete>;
    static AlignedBytes allocate(std::size_t size);

    const SourceFile& file_;
    Console& console_;
    // Both buffers begin on a page and hold the file from page boundaries: the
    // kernel copies into them at full speed only when file offset and buffer
    // address agree in their low bits.
    AlignedBytes buffer_;
    std::int64_t base_ = 0;   // file offset of buffer_[0]
    std::size_t length_ = 0;  // resident bytes from base_
    AlignedBytes far_;
    std::int64_t farBase_ = 0;
    std::size_t farLength_ = 0;
    struct FarPage {
        std::int64_t base = -1;
        std::size_t length = 0;
        std::uint64_t lastUse = 0;
    };
    AlignedBytes pageBytes_;
    std::array<FarPage, kFarPages> pages_{};
    std::uint64_t pageUses_ = 0;
    std::int64_t lastLoadEnd_ = -1;  // where the last far load ended
    static constexpr std::size_t kStretchCapacity = std::size_t{128} << 10;
    static_assert(kMostHeld + 4096 <= kStretchCapacity);
    AlignedBytes stretch_;  // allocated by the first hold that needs it
    std::int64_t stretchBase_ = 0;
    std::size_t stretchLength_ = 0;
    std::int64_t sizeLimit_ = -1;
    std::uint64_t generation_ = 0;
    std::uint64_t openCount_ = 0;  // of file_ when the bytes were read
    std::uint64_t readsServed_ = 0;
};

}  // namespace tunedrg
