// libFuzzer target: the whole scan of one file, in process, as a user's run does it.
//
// Input layout: byte 0 is the number k of answers, bytes 1 to k are the answers, each
// given to the program as one line of standard input (the byte, then a line break; a
// line-break byte is an empty line); every byte after them is the scanned file. After
// the answers, standard input ends, which the program takes as "no".
//
// Beyond what the sanitizers catch, every run is checked for:
// - progress: within the file every pass starts further on than the last, and never
//   beyond the end of the file (no pass repeats, so no scan can loop);
// - exact copies: every copy that is reported finished holds exactly the bytes of the
//   range that its report named, and after the scan every file in the output directory
//   is such a copy (a module copied from a "TZ " tag differs in bytes 1081 to 1083
//   only, which read "CHN");
// - whole or absent: while a copy is made nothing stands under its name yet, and no
//   temporary file outlives the run;
// - an untouched source: the scanned file keeps its bytes;
// - a safe terminal: no byte below 0x20 but bell, backspace and line break reaches
//   the console (titles are shown as DOS glyphs), and what it gets is valid UTF-8;
// - no run-ending failure: an empty, writable directory always takes the copies.
//
// Each input is scanned twice: with the default table, and with /UNPACK, whose copies
// from the decoded bytes of compressed streams are held to those bytes, and whose
// passes move forward within each stream's scan. The /UNPACK run may decode 16 MiB
// beyond 16 times the input, where a user's run may decode 1 GiB.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/console.hpp"
#include "run/run_state.hpp"
#include "run/scan_loop.hpp"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "tunedrg_fuzz: %s\n", what.c_str());
    std::abort();
}

void require(bool holds, const std::string& what) {
    if (!holds) fail(what);
}

// Created once per fuzzer process: the scanned file and an empty output directory
// live in a private temporary directory, removed at exit.
struct Workspace {
    fs::path root;
    fs::path scanned;
    fs::path outputDirectory;
    int answers = -1;  // memory files standing in for standard input and output
    int console = -1;
};

Workspace* workspace = nullptr;

void removeWorkspace() {
    std::error_code ignored;
    if (workspace != nullptr) fs::remove_all(workspace->root, ignored);
}

int memoryFile(const char* name) {
    const int fd = ::memfd_create(name, MFD_CLOEXEC);
    require(fd >= 0, "memfd_create failed");
    return fd;
}

void writeAll(int fd, const void* bytes, std::size_t count) {
    const auto* in = static_cast<const char*>(bytes);
    while (count > 0) {
        const ssize_t n = ::write(fd, in, count);
        require(n > 0, "write to the workspace failed");
        in += n;
        count -= static_cast<std::size_t>(n);
    }
}

// Replaces the contents of a memory file and rewinds it.
void refill(int fd, const std::string& contents) {
    require(::ftruncate(fd, 0) == 0 && ::lseek(fd, 0, SEEK_SET) == 0, "cannot reset a memory file");
    writeAll(fd, contents.data(), contents.size());
    ::lseek(fd, 0, SEEK_SET);
}

std::string readAll(int fd) {
    std::string all;
    char buffer[65536];
    ::lseek(fd, 0, SEEK_SET);
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
        all.append(buffer, static_cast<std::size_t>(n));
    return all;
}

Bytes readFile(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    require(fd >= 0, "cannot open " + path.string());
    const std::string all = readAll(fd);
    ::close(fd);
    return Bytes(all.begin(), all.end());
}

void writeFile(const fs::path& path, const std::uint8_t* bytes, std::size_t count) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    require(fd >= 0, "cannot create " + path.string());
    writeAll(fd, bytes, count);
    ::close(fd);
}

struct Copy {
    std::string fileName;
    std::int64_t start;
    std::int64_t size;
};

bool sameBytes(const Bytes& copy, const std::uint8_t* range, std::int64_t size) {
    return copy.size() == static_cast<std::size_t>(size) &&
           (copy.empty() || std::memcmp(copy.data(), range, copy.size()) == 0);
}

// The one change a copy may carry: a module found by its "TZ " tag has the tag
// rewritten to "CHN" in bytes 1081 to 1083.
bool sameBytesOrTzRewrite(const Copy& copy, const Bytes& written, const std::uint8_t* range) {
    if (sameBytes(written, range, copy.size)) return true;
    constexpr std::size_t kTag = 1081;
    if (!copy.fileName.ends_with(".mod") || written.size() != static_cast<std::size_t>(copy.size) ||
        written.size() < kTag + 3) {
        return false;
    }
    if (std::memcmp(range + kTag, "TZ ", 3) != 0 || std::memcmp(written.data() + kTag, "CHN", 3) != 0)
        return false;
    return std::memcmp(written.data(), range, kTag) == 0 &&
           std::memcmp(written.data() + kTag + 3, range + kTag + 3, written.size() - kTag - 3) == 0;
}

void checkConsoleBytes(const std::string& output) {
    std::size_t continuations = 0;  // still expected in the current UTF-8 sequence
    for (const char c : output) {
        const auto byte = static_cast<unsigned char>(c);
        require(byte >= 0x20 || byte == '\a' || byte == '\b' || byte == '\n',
                "control byte " + std::to_string(byte) + " reached the console");
        require(byte != 0x7F, "DEL reached the console");
        if (continuations > 0) {
            require((byte & 0xC0) == 0x80, "a UTF-8 sequence on the console is cut short");
            --continuations;
        } else if (byte >= 0x80) {
            require(byte >= 0xC2 && byte <= 0xEF, "a byte on the console starts no UTF-8 sequence of ours");
            continuations = byte >= 0xE0 ? 2 : 1;
        }
    }
    require(continuations == 0, "the console output ends inside a UTF-8 sequence");
}

// Changes into the output directory for one run and back, so that the fuzzer's own
// relative paths (corpus, artifacts) keep working.
class InOutputDirectory {
public:
    InOutputDirectory() : home_(::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
        require(home_ >= 0 && ::chdir(workspace->outputDirectory.c_str()) == 0,
                "cannot enter the output directory");
    }
    ~InOutputDirectory() {
        if (::fchdir(home_) != 0) fail("cannot return to the fuzzer's directory");
        ::close(home_);
    }

private:
    int home_;
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    static Workspace space;
    std::string pattern = (fs::temp_directory_path() / "tunedrg-fuzz-XXXXXX").string();
    require(::mkdtemp(pattern.data()) != nullptr, "mkdtemp failed");
    space.root = pattern;
    space.scanned = space.root / "scanned.bin";
    space.outputDirectory = space.root / "out";
    fs::create_directory(space.outputDirectory);
    space.answers = memoryFile("answers");
    space.console = memoryFile("console");
    workspace = &space;
    std::atexit(removeWorkspace);
    return 0;
}

namespace {

// Reads the range [start, start + size) of the bytes the run is scanning now: the
// scanned file, or with /UNPACK the decoded bytes of a stream.
Bytes bytesBeingScanned(tunedrg::RunState& run, std::int64_t start, std::int64_t size) {
    Bytes bytes(static_cast<std::size_t>(size));
    const std::size_t arrived = run.scanning().window().read(start, bytes.data(), bytes.size());
    require(arrived == bytes.size(), "the range of a copy cannot be read back");
    return bytes;
}

// One run over the scanned file; with unpack, /UNPACK's, whose copies come from
// decoded bytes: each copy is held to the bytes being scanned when it was made.
void runOnce(const std::uint8_t* content, std::int64_t contentSize, const std::string& answers, bool unpack) {
    refill(workspace->answers, answers);
    refill(workspace->console, "");

    std::vector<Copy> copies;
    std::vector<Bytes> copiedBytes;
    {
        const InOutputDirectory inOutput;
        tunedrg::Console console(tunedrg::ConsoleEncoding::Utf8, workspace->console, workspace->answers);
        tunedrg::RunState run(console);
        run.signatures = tunedrg::defaultSignatureTable();
        if (unpack) {
            run.signatures = tunedrg::withStreamHeaders(run.signatures);
            run.unpack = std::make_unique<tunedrg::UnpackRun>();
            // 16 MiB beyond 16 times the input: an input of a few KiB that nests
            // streams to the run's 1 GiB would take a minute under the sanitizers.
            run.unpack->fixedAllowance = std::int64_t{16} << 20;
        }
        // The passes of each depth of streams: every one starts further on than the
        // last of its scan. A stream's scan begins with the first pass deeper than
        // the last one; each stream is entered from a pass of the bytes that hold it.
        std::vector<std::int64_t> lastPass;  // by depth
        const auto depth = [&] { return run.unpack ? run.unpack->chain.size() : std::size_t{0}; };
        run.observer.passStarted = [&](std::int64_t position) {
            const std::size_t at = depth();
            require(position <= run.scanning().fileSize, "a pass starts beyond the end of the bytes scanned");
            if (at + 1 > lastPass.size()) {
                require(at == lastPass.size(), "a stream entered without a pass of the bytes that hold it");
                lastPass.push_back(position);
                return;
            }
            lastPass.resize(at + 1);
            require(position > lastPass[at], "a pass starts at " + std::to_string(position) +
                                                 ", not after the last at " + std::to_string(lastPass[at]));
            lastPass[at] = position;
        };
        run.observer.copyProgress = [&](const std::string& fileName, std::int64_t) {
            std::error_code ignored;
            require(!fs::exists(fs::symlink_status(fileName, ignored)),
                    "the copy " + fileName + " stands under its name before it is complete");
        };
        run.observer.copyFinished = [&](const std::string& fileName, std::int64_t start, std::int64_t length,
                                        bool written) {
            require(written, "a copy failed in a writable directory: " + fileName);
            require(start >= 0 && length > 0 && start + length <= run.scanning().fileSize,
                    "a copy names a range outside the bytes scanned: " + fileName);
            const Copy copy{fileName, start, length};
            Bytes range = depth() == 0 ? Bytes(content + start, content + start + length)
                                       : bytesBeingScanned(run, start, length);
            require(sameBytesOrTzRewrite(copy, readFile(fileName), range.data()),
                    "the copy " + fileName + " does not hold its range");
            copies.push_back(copy);
            copiedBytes.push_back(std::move(range));
        };
        tunedrg::scanFile(run, workspace->scanned.string());
        require(!run.endRunWithFailure,
                "an output file could not be created in an empty, writable directory");
    }

    require(sameBytes(readFile(workspace->scanned), content, contentSize), "the scanned file was changed");
    checkConsoleBytes(readAll(workspace->console));
    for (const auto& entry : fs::directory_iterator(workspace->outputDirectory)) {
        const std::string name = entry.path().filename().string();
        require(!name.starts_with("."), "a temporary file outlived the run: " + name);
        const auto copy =
            std::find_if(copies.begin(), copies.end(), [&](const Copy& c) { return c.fileName == name; });
        require(copy != copies.end(), "an output file that no finished copy names: " + name);
        const Bytes& range = copiedBytes[static_cast<std::size_t>(copy - copies.begin())];
        require(sameBytesOrTzRewrite(*copy, readFile(entry.path()), range.data()),
                "the copy " + name + " was changed after it was written");
        fs::remove(entry.path());
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::size_t answerCount = std::min<std::size_t>(data[0], size - 1);
    std::string answers;
    for (std::size_t i = 1; i <= answerCount; ++i) answers += {static_cast<char>(data[i]), '\n'};
    const std::uint8_t* content = data + 1 + answerCount;
    const auto contentSize = static_cast<std::int64_t>(size - 1 - answerCount);

    writeFile(workspace->scanned, content, static_cast<std::size_t>(contentSize));
    runOnce(content, contentSize, answers, false);
    // The same file with /UNPACK: streams decoded, their bytes scanned.
    runOnce(content, contentSize, answers, true);
    return 0;
}
