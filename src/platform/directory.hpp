// Directory search with DOS wildcard rules.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tunedrg {

// A mask split into the directory part (up to and including the last "/", empty when
// there is none) and the name mask matched against that directory's entries.
struct MaskParts {
    std::string directory;
    std::string nameMask;
};

MaskParts splitMask(std::string_view mask);

// DOS wildcards: "?" is one character, "*" any run of characters, ASCII letters
// compare case-insensitively, and a mask ending in ".*" also matches a name without
// a dot ("*.*" matches every name).
bool matchesDosMask(std::string_view name, std::string_view mask);

// Names (without the directory part) of the regular files in the mask's directory
// that match it, also through links, hidden ones included, in directory order; the
// directory's subdirectories are not entered. A name mask without "?" or "*" that
// names a regular file (or a link to one) exactly gives that name alone; the
// case-insensitive match applies only when no such file exists. Directories,
// devices, FIFOs, sockets and dangling links are left out, unopened. A directory that
// cannot be read gives no names.
// Called with the path of a directory that cannot be listed ("." for the current one)
// and the system's error number.
using UnreadableDirectory = std::function<void(const std::string& directory, int error)>;

std::vector<std::string> collectMatchingNames(const MaskParts& mask,
                                              const UnreadableDirectory& unreadable = {});

// Paths of the regular files that match the name mask (always as a DOS mask) in the
// mask's directory and every directory below it, each as it is reached from that
// directory: in each directory first its matching files in directory order, then its
// subdirectories in directory order, each the same way. Hidden directories are
// entered; symbolic links to directories are not followed, so no link can make a
// loop. Files are taken as collectMatchingNames takes them, links to files included.
// A directory that cannot be listed is passed to unreadable and left out.
std::vector<std::string> collectMatchingPathsInTree(const MaskParts& mask,
                                                    const UnreadableDirectory& unreadable);

// True when path is a directory (also through a link) in which this user may create
// files.
bool isWritableDirectory(const std::string& path);
// Why not: 0 when it is one, else an error number (ENOENT, ENOTDIR, EACCES, ...).
int refusalToWriteInto(const std::string& path);

// What a name given on the command line stands for.
enum class EntryKind {
    Missing,       // no directory entry of that name (error tells why)
    RegularFile,   // also through symbolic links
    Directory,     // also through symbolic links
    DanglingLink,  // a symbolic link that leads nowhere (error tells why)
    Other,         // a FIFO, a device, a socket
};
struct Entry {
    EntryKind kind = EntryKind::Missing;
    int error = 0;
};
Entry examineEntry(const std::string& path);

// True when the name holds "?" or "*".
bool hasWildcards(std::string_view mask);

}  // namespace tunedrg
