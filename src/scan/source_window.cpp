// The read-ahead window.
#include "scan/source_window.hpp"

#include <algorithm>
#include <cstring>

namespace tunedrg {

namespace {

// Serves both as buffer alignment and as the grid for file offsets. farBytesAt takes
// alignDown(from) as a page's base, so a value above kFarPageSize could leave from beyond the page
// it loads.
constexpr std::size_t kAlignment = 4096;

// 10000 gives 8192. The remainder takes the sign of offset, so a negative offset rounds towards
// zero; hold clamps such a result to 0.
std::int64_t alignDown(std::int64_t offset) {
    return offset - offset % static_cast<std::int64_t>(kAlignment);
}

}  // namespace

// Memory from the aligned operator new[] must go back through the aligned delete with the same
// alignment; the default deleter of unique_ptr would not match.
void SourceWindow::AlignedDelete::operator()(std::uint8_t* bytes) const {
    ::operator delete[](bytes, std::align_val_t{kAlignment});
}

// The bytes are uninitialised: only the length kept beside each buffer tells how many of them hold
// file data.
SourceWindow::AlignedBytes SourceWindow::allocate(std::size_t size) {
    return AlignedBytes(static_cast<std::uint8_t*>(::operator new[](size, std::align_val_t{kAlignment})));
}

SourceWindow::SourceWindow(const SourceFile& file, Console& console)
    : file_(file),
      console_(console),
      buffer_(allocate(kCapacity)),
      far_(allocate(kFarCapacity)),
      pageBytes_(allocate(kFarPages * kFarPageSize)) {}

// Clearing the lengths is what forgets the bytes; the buffers stay allocated for reuse.
void SourceWindow::reset(std::int64_t sizeLimit) {
    base_ = 0;
    length_ = 0;
    farBase_ = 0;
    farLength_ = 0;
    pages_ = {};
    // Far bases are never negative, so -1 matches none and the first far load after a reset fills
    // a single page, not a run.
    lastLoadEnd_ = -1;
    stretchLength_ = 0;
    sizeLimit_ = sizeLimit;
    generation_ = newGeneration();
}

// Bytes of a file that has been closed and another opened are forgotten, and no
// size is known for the new one until its first pass.
void SourceWindow::followFile() {
    if (file_.openCount() == openCount_) return;
    openCount_ = file_.openCount();
    // With a limit of -1 hold and holdAhead decline, and read passes the whole request to the
    // file.
    reset(-1);
}

void SourceWindow::startPass(std::int64_t fileSize) {
    followFile();
    // Another pass over the same file at the same size keeps the window, the far pages and the
    // stretch.
    if (fileSize != sizeLimit_) reset(fileSize);
}

// The one way to the file for all the buffers. Callers keep the returned count as their length, so
// a short read never marks missing bytes as held.
std::size_t SourceWindow::readFile(std::int64_t offset, void* destination, std::size_t count) {
    console_.flush();
    return file_.readAt(offset, destination, count);
}

// Reads on from the resident end, at least a read-ahead's worth, never past the
// capacity or the size limit. False when the file ended before end.
bool SourceWindow::extendTo(std::int64_t end) {
    const std::int64_t residentEnd = base_ + static_cast<std::int64_t>(length_);
    if (end <= residentEnd) return true;
    // From an empty window at 0, asking up to 65536 reads 262144 bytes; asking later up to 327680
    // extends it to 524288, given a file that long.
    const std::int64_t wanted =
        std::min({base_ + static_cast<std::int64_t>(kCapacity),
                  std::max(end, residentEnd + static_cast<std::int64_t>(kReadAhead)), sizeLimit_});
    // The limit may lie at or before the resident end; without this test the negative difference
    // would become a huge count.
    if (wanted > residentEnd) {
        length_ +=
            readFile(residentEnd, buffer_.get() + length_, static_cast<std::size_t>(wanted - residentEnd));
    }
    return base_ + static_cast<std::int64_t>(length_) >= end;
}

// Moves the window so that it begins a little before offset, keeping the resident
// bytes that remain inside it.
void SourceWindow::moveTo(std::int64_t offset) {
    // For offset 1000000 the margin gives 995904 and rounding gives 995328. The new base lies at
    // most 8191 bytes before offset.
    const std::int64_t newBase =
        alignDown(std::max<std::int64_t>(0, offset - static_cast<std::int64_t>(kBackMargin)));
    const std::int64_t residentEnd = base_ + static_cast<std::int64_t>(length_);
    if (newBase > base_ && newBase < residentEnd) {
        const auto kept = static_cast<std::size_t>(residentEnd - newBase);
        // Source and destination may overlap, hence memmove. Pointers handed out into the window
        // no longer match their offsets afterwards.
        std::memmove(buffer_.get(), buffer_.get() + (newBase - base_), kept);
        length_ = kept;
    } else if (newBase != base_) {
        // A move backwards, or to the resident end or past it, leaves nothing to keep. An
        // unchanged base keeps everything.
        length_ = 0;
    }
    base_ = newBase;
}

std::size_t SourceWindow::load(std::int64_t offset, std::size_t count) {
    followFile();
    const std::int64_t end = offset + static_cast<std::int64_t>(count);
    if (offset < base_ || end > base_ + static_cast<std::int64_t>(kCapacity)) moveTo(offset);
    extendTo(end);
    const std::int64_t residentEnd = base_ + static_cast<std::int64_t>(length_);
    return static_cast<std::size_t>(
        std::clamp<std::int64_t>(residentEnd - offset, 0, static_cast<std::int64_t>(count)));
}

const std::uint8_t* SourceWindow::resident(std::int64_t offset, std::size_t count) const {
    // Being const, this cannot call followFile, so it compares the open count itself and treats
    // bytes of an earlier file as absent.
    if (file_.openCount() != openCount_ || offset < base_) return nullptr;
    const std::int64_t end = offset + static_cast<std::int64_t>(count);
    if (end > base_ + static_cast<std::int64_t>(length_) || end > sizeLimit_) return nullptr;
    return at(offset);
}

void SourceWindow::holdAhead(std::int64_t offset, std::size_t count) {
    followFile();
    if (sizeLimit_ < 0 || offset < base_) return;
    // moveTo may put the base up to 8191 bytes before offset; a count within this bound still fits
    // the capacity after any move.
    const std::size_t most = kCapacity - kBackMargin - kAlignment;
    const std::int64_t end = std::min(offset + static_cast<std::int64_t>(std::min(count, most)), sizeLimit_);
    if (end > base_ + static_cast<std::int64_t>(kCapacity)) moveTo(offset);
    extendTo(end);
}

const std::uint8_t* SourceWindow::hold(std::int64_t offset, std::size_t count) {
    ++readsServed_;
    followFile();
    const std::int64_t end = offset + static_cast<std::int64_t>(count);
    if (offset < 0 || count > kMostHeld || end > sizeLimit_) return nullptr;
    if (const std::uint8_t* bytes = resident(offset, count)) return bytes;
    // Asked twice: before the read to reuse the stretch, and after it to catch a file that ended
    // early.
    const auto held = [&] {
        return offset >= stretchBase_ && end <= stretchBase_ + static_cast<std::int64_t>(stretchLength_);
    };
    if (!held()) {
        if (!stretch_) stretch_ = allocate(kStretchCapacity);
        // The last page boundary from which a full stretch reaches the limit. For a limit of
        // 1000000 it is 872448, and 127552 bytes are read from there.
        const std::int64_t lastBase =
            std::max<std::int64_t>(0, alignDown(sizeLimit_ - static_cast<std::int64_t>(kStretchCapacity) +
                                                static_cast<std::int64_t>(kAlignment)));
        // Rounding down costs at most 4095 bytes, which the header's static_assert leaves room for
        // beside kMostHeld.
        stretchBase_ = std::min(alignDown(offset), lastBase);
        stretchLength_ =
            readFile(stretchBase_, stretch_.get(),
                     static_cast<std::size_t>(std::min<std::int64_t>(
                         static_cast<std::int64_t>(kStretchCapacity), sizeLimit_ - stretchBase_)));
        if (!held()) return nullptr;
    }
    // The pointer holds until a later hold loads a different stretch over these bytes.
    return stretch_.get() + (offset - stretchBase_);
}

// Only moveTo, which the pass's chunk loads and holdAhead call, moves the resident
// bytes; reads only add to them.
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
        // A shortfall below the limit ends the read here; reading on would leave a gap inside the
        // destination.
        if (done < cached) return done;
    }
    // Beyond the size last asked the file may have grown: ask the file, as always.
    if (done < count) done += readFile(offset + static_cast<std::int64_t>(done), out + done, count - done);
    return done;
}

std::size_t SourceWindow::readCached(std::int64_t offset, std::uint8_t* destination, std::size_t count) {
    const std::int64_t end = offset + static_cast<std::int64_t>(count);
    // A request that starts before the window or would overrun its capacity goes entirely to the
    // far buffers, even if part of it is resident.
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

std::size_t SourceWindow::farSetOf(std::int64_t pageBase) {
    constexpr std::size_t kSets = kFarPages / kFarWays;
    const auto page = static_cast<std::uint64_t>(pageBase) / kFarPageSize;
    // Multiplying and taking the upper half scatters neighbouring pages over the 16 sets: page 1
    // falls in set 9, page 2 in set 2. Unsigned overflow simply wraps.
    return static_cast<std::size_t>((page * 0x9E3779B97F4A7C15ull) >> 32) % kSets;
}

// A read that goes on where the last far load ended reads a whole run ahead; any
// other fills the least recently used page of its set.
std::span<const std::uint8_t> SourceWindow::farBytesAt(std::int64_t from) {
    // Demands at least one byte at from, so an entry of length 0 never matches.
    const auto held = [from](std::int64_t base, std::size_t length) {
        return from >= base && from < base + static_cast<std::int64_t>(length);
    };
    if (held(farBase_, farLength_)) {
        return {far_.get() + (from - farBase_), static_cast<std::size_t>(farBase_ + farLength_ - from)};
    }
    const std::int64_t base = alignDown(from);
    const std::size_t first = farSetOf(base) * kFarWays;
    const auto set = std::span(pages_).subspan(first, kFarWays);
    for (std::size_t way = 0; way < kFarWays; ++way) {
        FarPage& page = set[way];
        if (!held(page.base, page.length)) continue;
        page.lastUse = ++pageUses_;
        // Slot k of pages_ owns the kFarPageSize bytes at k * kFarPageSize; set 9 has slots 36 to
        // 39.
        const std::uint8_t* bytes = pageBytes_.get() + (first + way) * kFarPageSize;
        return {bytes + (from - page.base), static_cast<std::size_t>(page.base + page.length - from)};
    }
    // After a full page loaded at 8192 the end is 12288, so a miss anywhere in the page at 12288
    // loads a run. A load cut short inside a page leaves an unaligned end, which matches no base.
    if (base == lastLoadEnd_) {
        farBase_ = base;
        const auto wanted = static_cast<std::size_t>(
            std::min<std::int64_t>(static_cast<std::int64_t>(kFarCapacity), sizeLimit_ - farBase_));
        farLength_ = readFile(farBase_, far_.get(), wanted);
        lastLoadEnd_ = farBase_ + static_cast<std::int64_t>(farLength_);
        if (!held(farBase_, farLength_)) return {};
        return {far_.get() + (from - farBase_), static_cast<std::size_t>(farBase_ + farLength_ - from)};
    }
    // Use stamps start at 1 and unused slots carry 0, so empty slots are filled before a held page
    // is replaced.
    const auto oldest = std::min_element(
        set.begin(), set.end(), [](const FarPage& a, const FarPage& b) { return a.lastUse < b.lastUse; });
    const std::size_t k = first + static_cast<std::size_t>(oldest - set.begin());
    std::uint8_t* bytes = pageBytes_.get() + k * kFarPageSize;
    const auto wanted = static_cast<std::size_t>(
        std::clamp<std::int64_t>(sizeLimit_ - base, 0, static_cast<std::int64_t>(kFarPageSize)));
    *oldest = {base, readFile(base, bytes, wanted), ++pageUses_};
    lastLoadEnd_ = base + static_cast<std::int64_t>(oldest->length);
    if (!held(oldest->base, oldest->length)) return {};
    return {bytes + (from - base), static_cast<std::size_t>(base + oldest->length - from)};
}

// With nothing held, 6000 bytes at 4000 take 96 from page 0; the next miss at 4096 continues that
// load, so the other 5904 come from a run.
std::size_t SourceWindow::readFar(std::int64_t offset, std::uint8_t* destination, std::size_t count) {
    std::size_t done = 0;
    while (done < count) {
        const std::span<const std::uint8_t> bytes = farBytesAt(offset + static_cast<std::int64_t>(done));
        if (bytes.empty()) break;  // the file ended early
        const std::size_t piece = std::min(bytes.size(), count - done);
        std::memcpy(destination + done, bytes.data(), piece);
        done += piece;
    }
    return done;
}

}  // namespace tunedrg
