// POSIX directory search.
#include "platform/directory.hpp"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>

#include "platform/files.hpp"
#include "platform/outside_contact.hpp"

namespace tunedrg {

namespace {

char foldAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// Wildcard match with backtracking over the last "*" only, which is enough for
// "*" and "?" patterns and runs in O(name × mask) at worst.
bool matchesWildcards(std::string_view name, std::string_view mask) {
    std::size_t n = 0;
    std::size_t m = 0;
    std::size_t starMask = std::string_view::npos;
    std::size_t starName = 0;
    while (n < name.size()) {
        if (m < mask.size() && mask[m] == '*') {
            starMask = m++;
            starName = n;
        } else if (m < mask.size() && (mask[m] == '?' || foldAscii(mask[m]) == foldAscii(name[n]))) {
            ++m;
            ++n;
        } else if (starMask != std::string_view::npos) {
            m = starMask + 1;
            n = ++starName;
        } else {
            return false;
        }
    }
    while (m < mask.size() && mask[m] == '*') ++m;
    return m == mask.size();
}

// A directory's own entries (not following a link) that are directories themselves.
bool isRealDirectory(const std::string& path, unsigned char type) {
    if (type != DT_UNKNOWN) return type == DT_DIR;
    struct stat entry {};
    return ::lstat(path.c_str(), &entry) == 0 && S_ISDIR(entry.st_mode);
}

// "dir/" as the user knows it: without its last slash, "." for the current directory.
std::string directoryShown(const std::string& prefix) {
    if (prefix.empty()) return ".";
    if (prefix.size() > 1 && prefix.back() == '/') return prefix.substr(0, prefix.size() - 1);
    return prefix;
}

// Walks one directory: its matching files into paths, then each subdirectory. The
// directory is closed before the subdirectories are entered, so the depth of the tree
// never holds more than one directory open.
void collectInTree(const std::string& prefix, std::string_view nameMask, std::vector<std::string>& paths,
                   const UnreadableDirectory& unreadable) {
    outside::noteContact();
    DIR* directory = ::opendir(prefix.empty() ? "." : prefix.c_str());
    if (directory == nullptr) {
        if (unreadable) unreadable(directoryShown(prefix), errno);
        return;
    }
    std::vector<std::string> subdirectories;
    while (const dirent* entry = ::readdir(directory)) {
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        std::string path = prefix + std::string(name);
        if (isRealDirectory(path, entry->d_type)) {
            subdirectories.emplace_back(name);
        } else if (matchesDosMask(name, nameMask) && isRegularFile(path)) {
            paths.push_back(std::move(path));
        }
    }
    ::closedir(directory);
    for (const std::string& subdirectory : subdirectories) {
        collectInTree(prefix + subdirectory + "/", nameMask, paths, unreadable);
    }
}

}  // namespace

MaskParts splitMask(std::string_view mask) {
    const std::size_t slash = mask.rfind('/');
    if (slash == std::string_view::npos) return {"", std::string(mask)};
    return {std::string(mask.substr(0, slash + 1)), std::string(mask.substr(slash + 1))};
}

bool matchesDosMask(std::string_view name, std::string_view mask) {
    if (matchesWildcards(name, mask)) return true;
    const bool endsInDotStar = mask.size() >= 2 && mask.substr(mask.size() - 2) == ".*";
    return endsInDotStar && name.find('.') == std::string_view::npos &&
           matchesWildcards(name, mask.substr(0, mask.size() - 2));
}

bool hasWildcards(std::string_view mask) { return mask.find_first_of("?*") != std::string_view::npos; }

std::vector<std::string> collectMatchingNames(const MaskParts& mask, const UnreadableDirectory& unreadable) {
    std::vector<std::string> names;
    outside::noteContact();
    // A name without wildcards that is a regular file exactly as written means that
    // file alone: the shell has expanded a mask to it, or the user typed it. Only a
    // name with no such file behind it is matched case-insensitively.
    if (!mask.nameMask.empty() && !hasWildcards(mask.nameMask) &&
        isRegularFile(mask.directory + mask.nameMask)) {
        names.push_back(mask.nameMask);
        return names;
    }
    DIR* directory = ::opendir(mask.directory.empty() ? "." : mask.directory.c_str());
    if (directory == nullptr) {
        if (unreadable) unreadable(directoryShown(mask.directory), errno);
        return names;
    }
    while (const dirent* entry = ::readdir(directory)) {
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        if (!matchesDosMask(name, mask.nameMask)) continue;
        if (!isRegularFile(mask.directory + std::string(name))) continue;
        names.emplace_back(name);
    }
    ::closedir(directory);
    return names;
}

std::vector<std::string> collectMatchingPathsInTree(const MaskParts& mask,
                                                    const UnreadableDirectory& unreadable) {
    std::vector<std::string> paths;
    collectInTree(mask.directory, mask.nameMask, paths, unreadable);
    return paths;
}

bool isWritableDirectory(const std::string& path) { return refusalToWriteInto(path) == 0; }

int refusalToWriteInto(const std::string& path) {
    outside::noteContact();
    if (path.empty()) return ENOENT;
    struct stat entry {};
    if (::stat(path.c_str(), &entry) != 0) return errno;
    if (!S_ISDIR(entry.st_mode)) return ENOTDIR;
    return ::access(path.c_str(), W_OK | X_OK) == 0 ? 0 : errno;
}

Entry examineEntry(const std::string& path) {
    outside::noteContact();
    struct stat entry {};
    if (::lstat(path.c_str(), &entry) != 0) return {EntryKind::Missing, errno};
    if (S_ISLNK(entry.st_mode) && ::stat(path.c_str(), &entry) != 0) return {EntryKind::DanglingLink, errno};
    if (S_ISREG(entry.st_mode)) return {EntryKind::RegularFile, 0};
    if (S_ISDIR(entry.st_mode)) return {EntryKind::Directory, 0};
    return {EntryKind::Other, 0};
}

}  // namespace tunedrg
