// Faults from outside the program: a disk that fills up, a file that shrinks or fails
// while it is scanned, output names that are taken by something else, a current
// directory that cannot be written. Each ends with its message and loses nothing.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "fixtures.hpp"
#include "run/run_state.hpp"
#include "support/cli.hpp"
#include "support/diagnostics.hpp"
#include "support/in_process.hpp"
#include "support/scanned_file_guard.hpp"
#include "support/sha256.hpp"
#include "support/transcript.hpp"

namespace tunedrg::test {
namespace {

namespace fs = std::filesystem;

// Files a run must be able to read after dropping to the unprivileged user.
void makeWorldReadable(const fs::path& file) {
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                              fs::perms::others_read);
}

// What a scan that ran in process writes, without the banner the driver adds.
std::string withoutBanner(const Transcript& expected) { return expected.str().substr(kBannerLine.size()); }

TEST(ScannedFileGuard, NoticesEveryKindOfChange) {
    Sha256 abc;
    abc.update("abc", 3);
    EXPECT_EQ(abc.hexDigest(), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    Sha256 twoBlocks;  // the padding spills into a second block
    const std::string text = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
    twoBlocks.update(text.data(), text.size());
    EXPECT_EQ(twoBlocks.hexDigest(), "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");

    const struct {
        const char* name;
        void (*change)(const fs::path&);
        bool noticed;
    } cases[] = {
        {"untouched", [](const fs::path&) {}, false},
        {"read again", [](const fs::path& f) { std::ifstream(f).get(); }, false},
        {"one byte changed in place, time kept",
         [](const fs::path& f) {
             struct stat before {};
             ::stat(f.c_str(), &before);
             std::fstream(f, std::ios::in | std::ios::out | std::ios::binary).seekp(5).put('X');
             const timespec times[2] = {before.st_atim, before.st_mtim};
             ::utimensat(AT_FDCWD, f.c_str(), times, 0);
         },
         true},
        {"cut short", [](const fs::path& f) { fs::resize_file(f, 3); }, true},
        {"only touched",
         [](const fs::path& f) {
             const timespec times[2] = {{0, UTIME_NOW}, {12345, 0}};
             ::utimensat(AT_FDCWD, f.c_str(), times, 0);
         },
         true},
        {"removed", [](const fs::path& f) { fs::remove(f); }, true},
    };
    for (const auto& c : cases) {
        ScratchDir dir;
        dir.write("A.DAT", filler(100));
        const ScannedFileGuard guard = ScannedFileGuard::allFilesIn(dir.path());
        c.change(dir / "A.DAT");
        EXPECT_EQ(guard.changes().empty(), !c.noticed) << c.name << ": " << guard.changes();
    }
}

TEST(WriteFault, ACopyCutShortLeavesNothingAndTheRunGoesOnToFailAtTheEnd) {
    const Bytes big = makeWave(100000 - 44);  // three blocks: the limit strikes in the second
    const Bytes laterFind = makeMidi({20});   // not reached: the scan of A.DAT ends
    const Bytes old = {'o', 'l', 'd'};
    const struct {
        const char* name;
        bool earlierFile;  // mus_0.wav exists, and the user agrees to overwrite it
    } cases[] = {{"a new name", false}, {"an overwrite", true}};
    for (const auto& c : cases) {
        ScratchDir dir;
        dir.write("A.DAT", concat({big, filler(100), laterFind}));
        dir.write("B.DAT", makeRiff(100, 108));
        if (c.earlierFile) dir.write("mus_0.wav", old);
        const ScannedFileGuard guard({dir / "A.DAT", dir / "B.DAT"});

        const CliResult result = runCli({.arguments = {"A.DAT", "B.DAT"},
                                         .input = c.earlierFile ? "y\ny\ny\n" : "y\ny\n",
                                         .workDir = dir.path(),
                                         .fileSizeLimit = 40000});

        Transcript expected;
        expected.file("A.DAT").spin().soundFind(kWaveHeader, big.size(), 0).writing("mus_0.wav");
        if (c.earlierFile) expected.overwriteQuestion();
        expected.message("Ошибка записи").endFile();  // the next pass starts at the end: no spinner step
        expected.file("B.DAT").spin().soundFind(kWaveHeader, 108, 0).writing("mus_1.wav").spin().endFile();
        EXPECT_EQ(result.output, expected.str()) << c.name;
        EXPECT_EQ(result.exitCode, 1) << c.name;
        // The reason names the copy; the summary counts the error.
        const std::int64_t scannedBytes =
            static_cast<std::int64_t>(big.size() + 100 + laterFind.size() + 108);
        EXPECT_EQ(withoutTime(result.errors),
                  errorLine("ошибка записи: mus_0.wav: File too large") + summaryLines({.files = 2,
                                                                                        .bytes = scannedBytes,
                                                                                        .finds = 2,
                                                                                        .byFormat = "wav 2",
                                                                                        .copies = 1,
                                                                                        .errors = 1}))
            << c.name;
        // No partial copy under any name: the old file is as it was, or there is none.
        std::vector<std::string> files = {"A.DAT", "B.DAT", "mus_1.wav"};
        if (c.earlierFile) files.insert(files.begin() + 2, "mus_0.wav");
        EXPECT_EQ(dir.list(), files) << c.name;
        if (c.earlierFile) {
            EXPECT_EQ(dir.read("mus_0.wav"), old) << c.name;
        }
        EXPECT_EQ(dir.read("mus_1.wav"), makeRiff(100, 108)) << c.name;
        EXPECT_EQ(guard.changes(), "") << c.name;
    }
}

// A wave at the start of 1,000 further bytes: two passes at least, and a copy.
Bytes waveThenFiller() { return concat({makeRiff(100, 108), filler(1000)}); }

TEST(ReadFault, AFileThatShrinksBelowTheNextPassIsACriticalError) {
    // The file is cut to 2 bytes while the find at 0 is being copied; the next pass
    // would start at 4.
    ScratchDir dir;
    const ScanTrace trace = scanInProcess({
        .data = waveThenFiller(),
        .answers = "y\n",
        .prepare =
            [](RunState& run) {
                auto record = run.observer.copyFinished;
                run.observer.copyFinished = [record](const std::string& name, std::int64_t start,
                                                     std::int64_t size, bool written) {
                    record(name, start, size, written);
                    fs::resize_file("scanned.bin", 2);
                };
            },
        .workDir = dir.path(),
    });
    Transcript expected;
    expected.file("scanned.bin").spin().soundFind(kWaveHeader, 108, 0).writing("mus_0.wav");
    expected.message("критическая ошибка");
    EXPECT_EQ(trace.output, withoutBanner(expected));
    EXPECT_EQ(trace.errors, errorLine("критическая ошибка: scanned.bin: файл стал короче"));
    EXPECT_EQ(trace.passStarts, std::vector<std::int64_t>{0});
    EXPECT_TRUE(trace.failureReported);                    // the run's exit code will be 1
    EXPECT_EQ(dir.read("mus_0.wav"), makeRiff(100, 108));  // the copy was complete before the cut
}

// The descriptor through which this process has the file open, found by its path.
int descriptorOf(const fs::path& file) {
    const fs::path wanted = fs::canonical(file);
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        if (fs::read_symlink(entry.path(), error) == wanted)
            return std::stoi(entry.path().filename().string());
    }
    return -1;
}

TEST(ReadFault, AChunkThatCannotBeReadEndsTheFileWithItsMessage) {
    // Two ways for the chunk read to fail once the file is open: a real read error
    // (the descriptor is made to refer to a directory, so pread fails with EISDIR),
    // and a file cut short after its size was taken for the pass.
    const struct {
        const char* name;
        void (*fault)(const fs::path& scanned);
        std::string reason;
    } cases[] = {
        {"the read fails",
         [](const fs::path& scanned) {
             const int directory = ::open(scanned.parent_path().c_str(), O_RDONLY | O_DIRECTORY);
             ASSERT_GE(directory, 0);
             ASSERT_GE(::dup2(directory, descriptorOf(scanned)), 0);
             ::close(directory);
         },
         "Is a directory"},
        {"the file shrinks during the pass", [](const fs::path& scanned) { fs::resize_file(scanned, 50); },
         "файл стал короче"},
    };
    for (const auto& c : cases) {
        ScratchDir dir;
        const fs::path scanned = dir / "scanned.bin";
        const ScanTrace trace = scanInProcess({
            .data = waveThenFiller(),
            .answers = "y\n",
            .prepare =
                [&](RunState& run) {
                    auto record = run.observer.passStarted;
                    run.observer.passStarted = [&, record](std::int64_t position) {
                        record(position);
                        c.fault(scanned);
                    };
                },
            .workDir = dir.path(),
        });
        Transcript expected;
        expected.file("scanned.bin").spin().message("Ошибка чтения");  // the line is not completed
        EXPECT_EQ(trace.output, withoutBanner(expected)) << c.name;
        EXPECT_EQ(trace.errors, errorLine("ошибка чтения: scanned.bin: " + c.reason)) << c.name;
        EXPECT_TRUE(trace.copies.empty()) << c.name;
        EXPECT_TRUE(trace.failureReported) << c.name;
        EXPECT_EQ(descriptorOf(scanned), -1) << c.name << ": the file must be closed";
    }
}

// The copy of a TZ module, "CHN" over bytes 1081 to 1083.
Bytes retagged(Bytes module) {
    std::copy_n("CHN", 3, module.begin() + 1081);
    return module;
}

TEST(WriteFault, AnEntryPutUnderTheNameDuringTheCopyIsNeverWrittenThrough) {
    // While a TZ module is being copied, something else takes its output name. A name
    // that was free is not taken from it: the copy is dropped and the run ends as when
    // the file cannot be created. A name the user agreed to overwrite gets the copy in
    // place of whatever stands there. Either way the tag is rewritten in the copy
    // alone, and no other file is written.
    const Bytes module = makeMod({.tag = "8TZ ", .title = "tz"});
    const Bytes data = concat({module, filler(10)});
    const Bytes precious = {'k', 'e', 'e', 'p'};
    enum class Taker { HardLinkToScanned, HardLinkElsewhere, SymlinkElsewhere, Directory };
    const struct {
        const char* name;
        bool earlierFile;  // mus_0.mod exists before, and the answer is y
        Taker taker;
    } cases[] = {
        {"a hard link to the scanned file, a new name", false, Taker::HardLinkToScanned},
        {"a hard link to a file elsewhere, a new name", false, Taker::HardLinkElsewhere},
        {"a symbolic link, a new name", false, Taker::SymlinkElsewhere},
        {"a directory, a new name", false, Taker::Directory},
        {"a hard link to the scanned file, an overwrite", true, Taker::HardLinkToScanned},
        {"a hard link to a file elsewhere, an overwrite", true, Taker::HardLinkElsewhere},
        {"a symbolic link, an overwrite", true, Taker::SymlinkElsewhere},
    };
    for (const auto& c : cases) {
        ScratchDir dir;
        ScratchDir other;
        other.write("precious", precious);
        if (c.earlierFile) dir.write("mus_0.mod", {'o', 'l', 'd'});
        const auto take = [&](const fs::path& name) {
            fs::remove(name);
            switch (c.taker) {
            case Taker::HardLinkToScanned:
                fs::create_hard_link(dir / "scanned.bin", name);
                break;
            case Taker::HardLinkElsewhere:
                fs::create_hard_link(other / "precious", name);
                break;
            case Taker::SymlinkElsewhere:
                fs::create_symlink(other / "precious", name);
                break;
            case Taker::Directory:
                fs::create_directory(name);
                break;
            }
        };
        const ScanTrace trace = scanInProcess({
            .data = data,
            .answers = c.earlierFile ? "y\ny\n" : "y\n",
            .prepare =
                [&](RunState& run) {
                    run.observer.copyProgress = [&](const std::string& name, std::int64_t) {
                        take(dir / name);
                    };
                },
            .workDir = dir.path(),
        });
        Transcript expected;
        expected.file("scanned.bin").spin().erase().header(kTzModHeader).channels("8").paddedTitle("tz", 20);
        expected.sizeAndOffset(module.size(), 0).ask().writing("mus_0.mod");
        if (c.earlierFile) {
            expected.overwriteQuestion().spin().endFile();
        } else {
            expected.message("Не могу открыть файл на запись");
        }
        EXPECT_EQ(trace.output, withoutBanner(expected)) << c.name;
        EXPECT_EQ(trace.endRunWithFailure, !c.earlierFile) << c.name;
        EXPECT_EQ(dir.read("scanned.bin"), data) << c.name;
        EXPECT_EQ(other.read("precious"), precious) << c.name;
        EXPECT_EQ(dir.list(), (std::vector<std::string>{"mus_0.mod", "scanned.bin"})) << c.name;
        if (c.earlierFile) {
            EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir / "mus_0.mod"))) << c.name;
            EXPECT_EQ(fs::hard_link_count(dir / "mus_0.mod"), 1u) << c.name;
            EXPECT_EQ(dir.read("mus_0.mod"), retagged(module)) << c.name;
        }
    }
}

// Two waves in one file: the first find meets the prepared output name, the second
// shows which number comes next.
struct TwoFinds {
    Bytes first = makeRiff(100, 108);
    Bytes second = makeWave(30);
    Bytes data = concat({first, second});
};

TEST(OutputNameTaken, TheQuestionComesAndNothingIsWrittenThrough) {
    if (const auto why = whyAnotherUserCannotRun()) GTEST_SKIP() << *why;
    const TwoFinds finds;
    enum class After { Kept, ReplacedByCopy, RunEnded };
    const struct {
        const char* name;
        void (*occupy)(const ScratchDir& dir, const ScratchDir& elsewhere);
        std::string answer;  // to the overwrite question
        bool dropPrivileges;
        After after;
        std::string reason = {};  // why the copy could not be created
    } cases[] = {
        {"a dangling link, kept",
         [](const ScratchDir& dir, const ScratchDir& elsewhere) {
             fs::create_symlink(elsewhere / "planted", dir / "mus_0.wav");
         },
         "n", false, After::Kept},
        {"a dangling link, replaced",
         [](const ScratchDir& dir, const ScratchDir& elsewhere) {
             fs::create_symlink(elsewhere / "planted", dir / "mus_0.wav");
         },
         "y", false, After::ReplacedByCopy},
        {"a file nobody may read, kept",
         [](const ScratchDir& dir, const ScratchDir&) {
             dir.write("mus_0.wav", {'o', 'l', 'd'});
             fs::permissions(dir / "mus_0.wav", fs::perms::none);
         },
         "n", true, After::Kept},
        {"a file nobody may read or write, answered y",
         [](const ScratchDir& dir, const ScratchDir&) {
             dir.write("mus_0.wav", {'o', 'l', 'd'});
             fs::permissions(dir / "mus_0.wav", fs::perms::none);
         },
         "y", true, After::RunEnded, "Permission denied"},
        {"a directory, kept",
         [](const ScratchDir& dir, const ScratchDir&) { fs::create_directory(dir / "mus_0.wav"); }, "n",
         false, After::Kept},
        {"a directory, answered y",
         [](const ScratchDir& dir, const ScratchDir&) { fs::create_directory(dir / "mus_0.wav"); }, "y",
         false, After::RunEnded, "Is a directory"},
    };
    for (const auto& c : cases) {
        ScratchDir dir;
        ScratchDir elsewhere;
        dir.write("GAME.DAT", finds.data);
        makeWorldReadable(dir / "GAME.DAT");
        c.occupy(dir, elsewhere);
        const ScannedFileGuard guard({dir / "GAME.DAT"});
        const fs::file_status before = fs::symlink_status(dir / "mus_0.wav");

        const CliResult result = runCli({.arguments = {"GAME.DAT"},
                                         .input = "y\n" + c.answer + "\ny\n",
                                         .workDir = dir.path(),
                                         .dropPrivileges = c.dropPrivileges});

        Transcript expected;
        expected.file("GAME.DAT").spin().soundFind(kWaveHeader, 108, 0).writing("mus_0.wav");
        expected.overwriteQuestion();
        if (c.after == After::RunEnded) {
            expected.message("Не могу открыть файл на запись");
        } else {
            expected.spin().soundFind(kWaveHeader, finds.second.size(), 108);
            expected.writing("mus_1.wav").spin().endFile();  // the number was used up either way
        }
        EXPECT_EQ(result.output, expected.str()) << c.name;
        EXPECT_EQ(result.exitCode, c.after == After::RunEnded ? 1 : 0) << c.name;
        const bool ended = c.after == After::RunEnded;
        Summary summary{.files = 1,
                        .bytes = static_cast<std::int64_t>(finds.data.size()),
                        .finds = ended ? 1 : 2,
                        .byFormat = ended ? "wav 1" : "wav 2"};
        summary.copies = c.after == After::Kept ? 1 : c.after == After::ReplacedByCopy ? 2 : 0;
        summary.skipped = c.after == After::Kept ? 1 : 0;  // the answer n to the overwrite question
        summary.errors = ended ? 1 : 0;
        EXPECT_EQ(
            withoutTime(result.errors),
            (ended ? errorLine("не могу создать файл: mus_0.wav: " + c.reason) : "") + summaryLines(summary))
            << c.name;
        EXPECT_EQ(guard.changes(), "") << c.name;
        EXPECT_FALSE(elsewhere.exists("planted")) << c.name << ": a copy went through the link";
        if (c.after == After::ReplacedByCopy) {
            EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir / "mus_0.wav"))) << c.name;
            EXPECT_EQ(dir.read("mus_0.wav"), finds.first) << c.name;
        } else {
            EXPECT_EQ(fs::symlink_status(dir / "mus_0.wav").type(), before.type()) << c.name;
            if (fs::is_regular_file(before)) {
                fs::permissions(dir / "mus_0.wav", fs::perms::owner_read, fs::perm_options::add);
                EXPECT_EQ(dir.read("mus_0.wav"), (Bytes{'o', 'l', 'd'})) << c.name;
            }
        }
        if (c.after != After::RunEnded) {
            EXPECT_EQ(dir.read("mus_1.wav"), finds.second) << c.name;
        }
    }
}

TEST(OutputNameTaken, ANameThatLeadsToTheScannedFileIsSkippedWithoutAQuestion) {
    const TwoFinds finds;
    const struct {
        const char* name;
        void (*alias)(const fs::path& scanned, const fs::path& outputName);
    } cases[] = {
        {"a symbolic link to it", [](const fs::path& s, const fs::path& o) { fs::create_symlink(s, o); }},
        {"a hard link to it", [](const fs::path& s, const fs::path& o) { fs::create_hard_link(s, o); }},
    };
    for (const auto& c : cases) {
        ScratchDir dir;
        dir.write("GAME.DAT", finds.data);
        c.alias(dir / "GAME.DAT", dir / "mus_0.wav");
        const ScannedFileGuard guard({dir / "GAME.DAT"});

        // Every answer is y: an overwrite question, were it asked, would be agreed to.
        const CliResult result =
            runCli({.arguments = {"GAME.DAT"}, .input = "y\ny\ny\ny\n", .workDir = dir.path()});

        Transcript expected;
        expected.file("GAME.DAT").spin().soundFind(kWaveHeader, 108, 0).writing("mus_0.wav");
        expected.message("Файл с таким именем сейчас сканируется, пропускаем");
        expected.spin().soundFind(kWaveHeader, finds.second.size(), 108).writing("mus_1.wav");
        expected.spin().endFile();
        EXPECT_EQ(result.output, expected.str()) << c.name;
        EXPECT_EQ(result.exitCode, 0) << c.name;
        EXPECT_EQ(withoutTime(result.errors),
                  summaryLines({.files = 1,
                                .bytes = static_cast<std::int64_t>(finds.data.size()),
                                .finds = 2,
                                .byFormat = "wav 2",
                                .copies = 1,
                                .skipped = 1}))
            << c.name;
        EXPECT_EQ(guard.changes(), "") << c.name;
        EXPECT_EQ(dir.read("mus_1.wav"), finds.second) << c.name;
    }
}

TEST(OutputNameTaken, ACurrentDirectoryThatCannotBeWrittenEndsTheRun) {
    if (const auto why = whyAnotherUserCannotRun()) GTEST_SKIP() << *why;
    ScratchDir dir;
    dir.write("A.DAT", makeRiff(100, 108));
    dir.write("B.DAT", makeMidi({20}));
    makeWorldReadable(dir / "A.DAT");
    makeWorldReadable(dir / "B.DAT");
    const ScannedFileGuard guard = ScannedFileGuard::allFilesIn(dir.path());
    // Read-only for its owner too: a user who is not root runs the program as itself.
    fs::permissions(dir.path(), fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                    fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);

    const CliResult result = runCli(
        {.arguments = {"A.DAT", "B.DAT"}, .input = "y\ny\n", .workDir = dir.path(), .dropPrivileges = true});
    fs::permissions(dir.path(), fs::perms::all);

    Transcript expected;
    expected.file("A.DAT").spin().soundFind(kWaveHeader, 108, 0).writing("mus_0.wav");
    expected.message("Не могу открыть файл на запись");  // B.DAT is never scanned
    EXPECT_EQ(result.output, expected.str());
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(withoutTime(result.errors),
              errorLine("не могу создать файл: mus_0.wav: Permission denied") +
                  summaryLines({.files = 1, .bytes = 108, .finds = 1, .byFormat = "wav 1", .errors = 1}));
    EXPECT_EQ(dir.list(), (std::vector<std::string>{"A.DAT", "B.DAT"}));
    EXPECT_EQ(guard.changes(), "");
}

}  // namespace
}  // namespace tunedrg::test
