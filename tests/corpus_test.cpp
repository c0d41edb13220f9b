// Real files from free game packages (tests/corpus, sources and licences in its
// MANIFEST.tsv), embedded at odd offsets in one data file and extracted with the
// answer "a": each is found at its offset, each copy is the scanned range, the copy
// equals the original wherever the size rule covers the whole file, and real programs
// read the copies.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>

#include "fixtures.hpp"
#include "platform/console.hpp"
#include "support/cli.hpp"
#include "support/corpus.hpp"
#include "support/scan_cases.hpp"
#include "support/tools.hpp"
#include "support/transcript.hpp"

namespace tunedrg::test {
namespace {

namespace fs = std::filesystem;

enum class Kind { Mod, S3m, Wave, Midi, Voice, NotATarget };

struct CorpusFile {
    const char* name;
    Kind kind;
    std::string_view header;
    const char* channels;  // the channel line's digits; empty for none
    std::int64_t size;     // as the size rule finds it
    bool whole;            // the size rule covers the whole file
    bool complete;         // a real program must read the copy
    const char* why;       // for a copy that is not whole: what the manifest says
};

// The order is that of the data file; each file lies more than a chunk behind the
// last pattern of the one before, so slot order cannot hide one find behind another.
const CorpusFile kCorpus[] = {
    {"circuslinux-data__hiscreen.mod", Kind::Mod, kStandardModHeader, "", 2120, true, true, ""},
    {"bugsquish__corpses.mod", Kind::Mod, kStandardModHeader, "", 11530, true, true, ""},
    {"rockdodger__getzznew.mod", Kind::Mod, kStandardModHeader, "", 82518, false, true,
     "71 bytes behind the end the header gives"},
    {"libplib-doc__tuxr.mod", Kind::Mod, kModHeader, "8", 55430, true, true, ""},
    {"ironseed-data__SCANNER.MOD", Kind::Mod, kModHeader, "6", 77284, true, true, ""},
    {"gl-117-data__electro.s3m", Kind::S3m, kS3mHeader, "", 27312, true, true, ""},
    {"gl-117-data__loser.s3m", Kind::S3m, kS3mHeader, "", 26678, false, true,
     "10 bytes behind the end of the last sample"},
    {"njam-data__ritam.s3m", Kind::S3m, kS3mHeader, "", 44976, true, true, ""},
    {"clanlib-doc__explode.wav", Kind::Wave, kWaveHeader, "", 14180, true, true, ""},
    // Its RIFF length covers only the 44 header bytes; its data chunk holds the sound.
    {"circuslinux-data__pop.wav", Kind::Wave, kWaveHeader, "", 4029, true, true, ""},
    {"libpython3.11-testsuite__sndhdr.wav", Kind::Wave, kWaveHeader, "", 64, true, true, ""},
    {"freedink-data__12.mid", Kind::Midi, kMidiHeader, "", 681, true, true, ""},
    {"pianobooster__02-LavendersBlue.mid", Kind::Midi, kMidiHeader, "", 1552, true, true, ""},
    {"pangzero__pop.voc", Kind::Voice, kVocHeader, "", 2338, true, true, ""},
    {"libpython3.11-testsuite__sndhdr.voc", Kind::Voice, kVocHeader, "", 55, false, true,
     "its type-9 block's length is 8 bytes short, so the walk stops 8 bytes before the real terminator"},
    {"pingus-data__gd-matth.it", Kind::NotATarget, "", "", 0, false, false, "found with /IT only"},
    {"bomberclone-data__cerror-bomberclone_numero_2.xm", Kind::NotATarget, "", "", 0, false, false,
     "found with /XM only"},
    {"bomberclone-data__mario_is_a_weenie.xm", Kind::NotATarget, "", "", 0, false, false,
     "found with /XM only"},
    {"pingus-data__the_big_march_in_space.it", Kind::NotATarget, "", "", 0, false, false,
     "found with /IT only"},
    {"pingus-data__gd-ite.it", Kind::NotATarget, "", "", 0, false, false, "found with /IT only"},
    // Found only when asked for by switch: their recognizers are tested in iff_test and
    // game_music_test; the default scan must pass them over.
    {"libpython3.11-testsuite__sndhdr.aiff", Kind::NotATarget, "", "", 0, false, false,
     "AIFF: asked for by switch"},
    {"libpython3.11-testsuite__sndhdr.aifc", Kind::NotATarget, "", "", 0, false, false,
     "AIFC: asked for by switch"},
    {"libpython3.11-testsuite__sndhdr.8svx", Kind::NotATarget, "", "", 0, false, false,
     "8SVX: asked for by switch"},
    {"libpython3.11-testsuite__sndhdr.au", Kind::NotATarget, "", "", 0, false, false,
     "AU: asked for by switch"},
    {"libpython3.11-testsuite__pluck-pcm8.aiff", Kind::NotATarget, "", "", 0, false, false,
     "AIFF: asked for by switch"},
    {"libpython3.11-testsuite__pluck-alaw.aifc", Kind::NotATarget, "", "", 0, false, false,
     "AIFC: asked for by switch"},
    {"libpython3.11-testsuite__pluck-pcm8.au", Kind::NotATarget, "", "", 0, false, false,
     "AU: asked for by switch"},
    {"supertux-data__pop.ogg", Kind::NotATarget, "", "", 0, false, false, "Ogg: found only when asked for"},
    {"supertux-data__hop.ogg", Kind::NotATarget, "", "", 0, false, false, "Ogg: found only when asked for"},
    {"libmp3-tag-perl__empty.mp3", Kind::NotATarget, "", "", 0, false, false,
     "MP3: found only when asked for"},
    {"libmp3-tag-perl__empty_10sec.mp3", Kind::NotATarget, "", "", 0, false, false,
     "MP3: found only when asked for"},
    {"webext-ublock-origin-firefox__noop-0.1s.mp3", Kind::NotATarget, "", "", 0, false, false,
     "MP3: found only when asked for"},
    {"webext-ublock-origin-firefox__noop-0.5s.mp3", Kind::NotATarget, "", "", 0, false, false,
     "MP3: found only when asked for"},
    {"lmms-common__saw1.flac", Kind::NotATarget, "", "", 0, false, false, "FLAC: found only when asked for"},
    {"hydrogen-drumkits__EE_Kick_Low_2.flac", Kind::NotATarget, "", "", 0, false, false,
     "FLAC: found only when asked for"},
    {"libxmp-testdata__gal4_smpl_setpan.j2b", Kind::NotATarget, "", "", 0, false, false,
     "J2B: found only when asked for"},
    // DSM and DBM: dsm_test and dbm_test.
    {"libxmp-testdata__dbm_smpl_setpan.dbm", Kind::NotATarget, "", "", 0, false, false,
     "DBM: found only when asked for"},
    // The second wave's AMF and MDL: found with /AMF and /MDL (amf_test, mdl_test).
    {"libxmp-testdata__PERIOD.MDL", Kind::NotATarget, "", "", 0, false, false,
     "MDL: found only when asked for"},
    {"libxmp-testdata__format_dsmi_pan.amf", Kind::NotATarget, "", "", 0, false, false,
     "AMF: found only when asked for"},
    {"libxmp-testdata__m__Avoid.amf", Kind::NotATarget, "", "", 0, false, false,
     "AMF: found only when asked for"},
    {"libxmp-testdata__m__3d_foot.gdm", Kind::NotATarget, "", "", 0, false, false, "found with /GDM only"},
    {"libxmp-testdata__finefx_imf.imf", Kind::NotATarget, "", "", 0, false, false, "found with /IMF only"},
};

constexpr std::size_t kGap = 40001;  // more than a chunk and its look-ahead

fs::path corpusPath(const std::string& name) { return fs::path(TUNEDRG_CORPUS_DIR) / name; }

const char* extensionOf(Kind kind) {
    switch (kind) {
    case Kind::Mod:
        return ".mod";
    case Kind::S3m:
        return ".s3m";
    case Kind::Wave:
        return ".wav";
    case Kind::Midi:
        return ".mid";
    case Kind::Voice:
        return ".voc";
    case Kind::NotATarget:
        break;
    }
    return "";
}

std::size_t titleLength(Kind kind) { return kind == Kind::Mod ? 20 : kind == Kind::S3m ? 28 : 0; }

// The title as the console shows it: one DOS glyph per byte.
std::string shownTitle(const Bytes& original, Kind kind) {
    return encodeData({original.data(), titleLength(kind)}, ConsoleEncoding::Utf8);
}

struct Find {
    const CorpusFile* file;
    std::int64_t offset;
    std::string expectedCopy;  // the name the copy gets when every file is found
    std::string copyName;      // the name of the copy reported at this offset; empty if none
};

// Every report of the output, from its header line to the line naming its copy.
std::vector<std::string> reportsIn(const std::string& output) {
    std::vector<std::string> reports;
    for (std::size_t at = output.find("\nНайден"); at != std::string::npos;
         at = output.find("\nНайден", at + 1)) {
        const std::size_t copyLine = output.find("Пишем в файл: ", at);
        const std::size_t end =
            copyLine == std::string::npos ? output.size() : output.find('\n', copyLine) + 1;
        reports.push_back(output.substr(at, end - at));
    }
    return reports;
}

// The copy named in each report, by the offset the report gives.
std::map<std::int64_t, std::string> copiesByOffset(const std::string& output) {
    static const std::string kOffsetLabel = "Смещение от начала файла: ";
    static const std::string kCopyLabel = "Пишем в файл: ";
    std::map<std::int64_t, std::string> copies;
    for (const std::string& report : reportsIn(output)) {
        const std::size_t offset = report.find(kOffsetLabel);
        const std::size_t copy = report.find(kCopyLabel);
        if (offset == std::string::npos || copy == std::string::npos) continue;
        const std::size_t name = copy + kCopyLabel.size();
        copies[std::stoll(report.substr(offset + kOffsetLabel.size()))] =
            report.substr(name, report.find('\n', name) - name);
    }
    return copies;
}

// One data file holding every corpus file, scanned once for all tests of the suite.
class CorpusScan : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = std::make_unique<ScratchDir>();
        Bytes data;
        std::size_t number = 0;
        for (const CorpusFile& file : kCorpus) {
            // An odd offset for every file.
            const std::size_t gap = kGap + ((data.size() + kGap) % 2 == 0 ? 1 : 0);
            data = concat(
                {data, filler(gap, static_cast<std::uint8_t>(number)), readWholeFile(corpusPath(file.name))});
            const auto offset = static_cast<std::int64_t>(data.size() - fs::file_size(corpusPath(file.name)));
            if (file.kind != Kind::NotATarget) {
                finds_.push_back(
                    {&file, offset, "mus_" + std::to_string(number++) + extensionOf(file.kind), ""});
            }
        }
        data = concat({data, filler(kGap)});
        data_ = data;
        dir_->write("GAME.DAT", data_);
        result_ = runCli({.arguments = {"GAME.DAT"}, .input = "a\n", .workDir = dir_->path()});
        const auto copies = copiesByOffset(result_.output);
        for (Find& find : finds_) {
            if (copies.contains(find.offset)) find.copyName = copies.at(find.offset);
        }
    }
    static void TearDownTestSuite() { dir_.reset(); }

    static Bytes copyOf(const Find& find) { return dir_->read(find.copyName); }
    static Bytes original(const Find& find) { return readWholeFile(corpusPath(find.file->name)); }
    // A run with these arguments over the data file finds every corpus file.
    static void expectEveryFileFound(const std::vector<std::string>& arguments);

    static std::unique_ptr<ScratchDir> dir_;
    static Bytes data_;
    static std::vector<Find> finds_;
    static CliResult result_;
};

std::unique_ptr<ScratchDir> CorpusScan::dir_;
Bytes CorpusScan::data_;
std::vector<Find> CorpusScan::finds_;
CliResult CorpusScan::result_;

TEST(Corpus, TheManifestListsEveryFileWithItsSize) {
    std::ifstream manifest(corpusPath("MANIFEST.tsv"));
    ASSERT_TRUE(manifest) << "tests/corpus/MANIFEST.tsv is missing";
    std::map<std::string, std::uintmax_t> sizes;
    std::string line;
    std::getline(manifest, line);  // the column names
    while (std::getline(manifest, line)) {
        std::istringstream fields(line);
        std::string path, format, size;
        std::getline(fields, path, '\t');
        std::getline(fields, format, '\t');
        std::getline(fields, size, '\t');
        sizes[path] = std::stoull(size);
    }
    EXPECT_EQ(sizes.size(), std::size(kCorpus));
    for (const CorpusFile& file : kCorpus) {
        ASSERT_TRUE(sizes.contains(file.name)) << file.name;
        EXPECT_EQ(fs::file_size(corpusPath(file.name)), sizes[file.name]) << file.name;
    }
}

TEST_F(CorpusScan, EveryFileIsFoundAtItsOffset) {
    EXPECT_EQ(result_.exitCode, 0);
    std::vector<std::string> expected;
    for (const Find& find : finds_) {
        Transcript report;
        report.header(find.file->header);
        if (*find.file->channels != '\0') report.channels(find.file->channels);
        if (titleLength(find.file->kind) != 0) report.title(shownTitle(original(find), find.file->kind));
        report.sizeAndOffset(find.file->size, find.offset);
        if (&find == &finds_.front()) report.ask();
        report.writing(find.expectedCopy);
        expected.push_back(report.str().substr(kBannerLine.size()));
    }
    EXPECT_EQ(reportsIn(result_.output), expected);
    EXPECT_TRUE(dir_->read("GAME.DAT") == data_) << "the scanned file changed";
}

TEST_F(CorpusScan, CopiesAreTheScannedRangesAndWholeWhereTheSizeRuleCoversTheFile) {
    for (const Find& find : finds_) {
        if (find.copyName.empty()) {
            ADD_FAILURE() << find.file->name << " was not reported at offset " << find.offset;
            continue;
        }
        const Bytes copy = copyOf(find);
        const auto begin = data_.begin() + find.offset;
        EXPECT_EQ(sizeOf(copy), find.file->size) << find.file->name;
        if (sizeOf(copy) != find.file->size) continue;
        EXPECT_TRUE(std::equal(copy.begin(), copy.end(), begin))
            << find.file->name << ": not the scanned range";
        if (find.file->whole) {
            EXPECT_TRUE(copy == original(find)) << find.file->name << ": not the original";
        } else {
            EXPECT_LT(copy.size(), original(find).size()) << find.file->name << ": " << find.file->why;
        }
    }
}

// With /ALL, and with /ALL /STRICT, every corpus file is found where it lies, the
// formats asked for by switch as whole files, and each copy holds exactly its range.
TEST_F(CorpusScan, AllFindsEveryFileOfEveryFormat) {
    for (const bool strict : {false, true}) {
        SCOPED_TRACE(strict ? "/ALL /STRICT" : "/ALL");
        expectEveryFileFound(strict ? std::vector<std::string>{"GAME.DAT", "/ALL", "/STRICT"}
                                    : std::vector<std::string>{"GAME.DAT", "/ALL"});
    }
}

void CorpusScan::expectEveryFileFound(const std::vector<std::string>& arguments) {
    ScratchDir dir;
    dir.write("GAME.DAT", data_);
    const CliResult result = runCli({.arguments = arguments, .input = "a\n", .workDir = dir.path()});
    EXPECT_EQ(result.exitCode, 0);
    const auto copies = copiesByOffset(result.output);
    std::int64_t offset = 0;
    for (const CorpusFile& file : kCorpus) {
        const auto fileSize = static_cast<std::int64_t>(fs::file_size(corpusPath(file.name)));
        const std::int64_t gap = static_cast<std::int64_t>(kGap) + ((offset + kGap) % 2 == 0 ? 1 : 0);
        offset += gap + fileSize;
        const std::int64_t start = offset - fileSize;
        if (!copies.contains(start)) {
            ADD_FAILURE() << file.name << " was not found at " << start;
            continue;
        }
        const Bytes copy = dir.read(copies.at(start));
        const std::int64_t expected = file.kind == Kind::NotATarget ? fileSize : file.size;
        EXPECT_EQ(sizeOf(copy), expected) << file.name;
        EXPECT_TRUE(std::equal(copy.begin(), copy.end(), data_.begin() + start)) << file.name;
    }
    EXPECT_TRUE(dir.read("GAME.DAT") == data_) << "the scanned file changed";
}

// The copies of these kinds that a real program must read (a find missing from the
// output fails the tests above).
std::vector<const Find*> completeCopies(const std::vector<Find>& finds, std::initializer_list<Kind> kinds) {
    std::vector<const Find*> selected;
    for (const Find& find : finds) {
        const bool ofKind = std::find(kinds.begin(), kinds.end(), find.file->kind) != kinds.end();
        if (ofKind && find.file->complete && !find.copyName.empty()) {
            selected.push_back(&find);
        }
    }
    return selected;
}

// The value of an "--info" line such as "Title......: Tux: AQFH".
std::string infoLine(const std::string& info, const std::string& label) {
    const std::size_t at = info.find("\n" + label);
    if (at == std::string::npos) return "(no " + label + " line)";
    const std::size_t value = info.find(": ", at) + 2;
    return info.substr(value, info.find('\n', value) - value);
}

TEST_F(CorpusScan, AModulePlayerReadsTheModuleCopies) {
    const auto player = findTool("openmpt123");
    if (!player) GTEST_SKIP() << "openmpt123 is not installed: skipped the player check of the module copies";
    for (const Find* find : completeCopies(finds_, {Kind::Mod, Kind::S3m})) {
        const ToolResult copyInfo = runTool(*player, {"--info", (dir_->path() / find->copyName).string()});
        const ToolResult originalInfo = runTool(*player, {"--info", corpusPath(find->file->name).string()});
        const std::string shown = copyInfo.output + copyInfo.errors;
        EXPECT_EQ(shown.find("error"), std::string::npos) << find->file->name << shown;
        for (const char* label :
             {"Type.......", "Title......", "Channels...", "Patterns...", "Samples...."}) {
            EXPECT_EQ(infoLine(shown, label), infoLine(originalInfo.output, label)) << find->file->name;
        }
    }
}

TEST_F(CorpusScan, SoxDecodesTheSoundCopiesWithoutAWarning) {
    const auto sox = findTool("sox");
    if (!sox) GTEST_SKIP() << "sox is not installed: skipped the decoding check of the wave and voice copies";
    for (const Find* find : completeCopies(finds_, {Kind::Wave, Kind::Voice})) {
        const ToolResult stat = runTool(*sox, {(dir_->path() / find->copyName).string(), "-n", "stat"});
        EXPECT_EQ(stat.exitCode, 0) << find->file->name << stat.errors;
        EXPECT_EQ(stat.errors.find("WARN"), std::string::npos) << find->file->name << stat.errors;
        EXPECT_NE(stat.errors.find("Samples read"), std::string::npos) << find->file->name << stat.errors;
    }
}

TEST_F(CorpusScan, MidicsvReadsTheMidiCopies) {
    const auto midicsv = findTool("midicsv");
    if (!midicsv) GTEST_SKIP() << "midicsv is not installed: skipped the reading check of the MIDI copies";
    for (const Find* find : completeCopies(finds_, {Kind::Midi})) {
        // A time limit: midicsv can loop on a damaged track.
        const ToolResult copy = runTool(*midicsv, {(dir_->path() / find->copyName).string()}, 10);
        EXPECT_FALSE(copy.timedOut) << find->file->name;
        EXPECT_EQ(copy.exitCode, 0) << find->file->name << copy.errors;
        EXPECT_EQ(copy.errors, "") << find->file->name;
        EXPECT_NE(copy.output.find("End_of_file"), std::string::npos) << find->file->name;
    }
}

}  // namespace
}  // namespace tunedrg::test
