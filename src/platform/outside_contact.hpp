// A count of the program's contacts with the world outside it: every system call on
// a file, a directory or the terminal, and every call out to an observer.
//
// While the count stands still the program has only computed. Whatever another
// process did to a file in that stretch, the program cannot have seen it yet, and a
// run in which it happened a moment later is just as possible; so a fact read from
// the outside (a file's size) may be taken as current until the count moves again.
//
// The count is one for the whole process: the window's reader thread reads the
// scanned file too, and its reads move it like any other. Each thread also counts
// the contacts it made itself, so that the scan can tell whether anything but its
// own reads and flushes happened since a point.
#pragma once

#include <atomic>
#include <cstdint>

namespace tunedrg::outside {

inline std::atomic<std::uint64_t> contactCount{0};
inline thread_local std::uint64_t contactsOnThisThread = 0;

inline void noteContact() {
    contactCount.fetch_add(1);
    ++contactsOnThisThread;
}
inline std::uint64_t contacts() { return contactCount.load(); }
inline std::uint64_t contactsOfThisThread() { return contactsOnThisThread; }

}  // namespace tunedrg::outside
