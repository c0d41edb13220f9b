// A count of the program's contacts with the world outside it: every system call on
// a file, a directory or the terminal, and every call out to an observer.
//
// While the count stands still the program has only computed. Whatever another
// process did to a file in that stretch, the program cannot have seen it yet, and a
// run in which it happened a moment later is just as possible; so a fact read from
// the outside (a file's size) may be taken as current until the count moves again.
#pragma once

#include <atomic>
#include <cstdint>

namespace tunedrg::outside {

// One count for the whole process: a read made by a worker thread ahead of the scan
// is as much a contact as one made by the scan.
inline std::atomic<std::uint64_t> contactCount{0};

inline void noteContact() { contactCount.fetch_add(1, std::memory_order_relaxed); }
inline std::uint64_t contacts() { return contactCount.load(std::memory_order_relaxed); }

}  // namespace tunedrg::outside
