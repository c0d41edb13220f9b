// /UNPACK over real files of Debian game packages: with /ALL every music and sound
// member is found and copied byte for byte, held against what an independent decoder
// (Python's zipfile, tarfile, lzma, gzip and bz2, a reader of OpenClonk's member
// table, and lhasa's lha; tests/unpack_reference.py) gives.
// The package file, an OpenClonk group and an LHA archive made by another archiver
// than lhasa are committed (tests/corpus/archives/MANIFEST.tsv); the zip archives (a
// .love, a .pk3 and a .jar) are fetched by tests/real_archives/fetch.sh, which .ci/run
// and the benchmark run, into the folder named by TUNEDRG_REAL_ARCHIVES, and their
// checks are skipped, saying why, without it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>

#include "support/cli.hpp"
#include "support/sha256.hpp"
#include "support/tools.hpp"
#include "unpack/codec.hpp"

namespace tunedrg {
namespace {

namespace fs = std::filesystem;

struct Member {
    std::string sha256;
    std::string name;
};

// What the independent decoder gives: every music member's digest and name.
std::vector<Member> referenceMembers(const fs::path& python, const fs::path& archive) {
    const test::ToolResult listed = test::runTool(
        python, {std::string(TUNEDRG_SOURCE_DIR) + "/tests/unpack_reference.py", archive.string()}, 120);
    EXPECT_EQ(listed.exitCode, 0) << listed.errors;
    std::vector<Member> members;
    std::istringstream lines(listed.output);
    for (std::string digest, size, name; lines >> digest >> size >> name;) members.push_back({digest, name});
    return members;
}

// Scans the archive with /UNPACK /ALL /Y and holds the copies against the members.
void everyMemberIsCopiedByteForByte(const fs::path& archive) {
    const auto python = test::findTool("python3");
    if (!python) GTEST_SKIP() << "python3 is not installed: skipped the check of " << archive.filename();
    const std::vector<Member> members = referenceMembers(*python, archive);
    ASSERT_FALSE(members.empty());
    test::ScratchDir dir;
    const test::CliResult result = test::runCli(
        {.arguments = {fs::absolute(archive).string(), "/UNPACK", "/ALL", "/Y"}, .workDir = dir.path()});
    EXPECT_EQ(result.exitCode, 0) << result.errors;
    std::set<std::string> copies;
    for (const std::string& name : dir.list()) {
        const test::Bytes copy = dir.read(name);
        test::Sha256 digest;
        digest.update(copy.data(), copy.size());
        copies.insert(digest.hexDigest());
    }
    for (const Member& member : members) {
        EXPECT_TRUE(copies.contains(member.sha256)) << member.name << " was not copied byte for byte";
    }
}

TEST(UnpackRealFiles, APackageFileItselfGivesEveryMusicMemberOfItsDataTar) {
    if (!unpack::isBuilt(unpack::Codec::Xz))
        GTEST_SKIP() << "this build has no liblzma: its data.tar.xz stays shut";
    // ar -> data.tar.xz -> tar -> 2 MOD and 8 wave files.
    everyMemberIsCopiedByteForByte(fs::path(TUNEDRG_CORPUS_DIR) / "archives" /
                                   "bugsquish_0.0.6-10_amd64.deb");
}

TEST(UnpackRealFiles, AnOpenClonkGroupGivesTheSoundOfAChildGroupTwoDeep) {
    if (!unpack::isBuilt(unpack::Codec::Deflate))
        GTEST_SKIP() << "this build has no zlib: the group's gzip stays shut";
    // gzip under the magic 1E 8C -> group -> Sandbox.ocs -> Sound.ocg -> Warp.ogg; the
    // reference reads the group's own member table.
    everyMemberIsCopiedByteForByte(fs::path(TUNEDRG_CORPUS_DIR) / "archives" /
                                   "openclonk-data__Tutorials.ocf");
}

TEST(UnpackRealFiles, AnLhaArchiveOfAnotherArchiverGivesItsMembersOfEachMethod) {
    if (!unpack::isBuilt(unpack::Codec::Lha))
        GTEST_SKIP() << "this build has no lhasa: LHA members stay shut";
    if (!test::findTool("lha"))
        GTEST_SKIP() << "lha (of lhasa) is not installed: skipped the check of the LHA archive";
    // Made by jlha, not lhasa: -lh5- at header level 0, -lh6- at level 1, -lh7- at level 2.
    // lhasa decodes on both sides here, so the archiver is the independent part; the
    // members are the corpus files MANIFEST.tsv names.
    everyMemberIsCopiedByteForByte(fs::path(TUNEDRG_CORPUS_DIR) / "archives" / "corpus-sounds_jlha.lzh");
}

TEST(UnpackRealFiles, ZipArchivesOfGamePackagesGiveEveryMusicMember) {
    if (!unpack::isBuilt(unpack::Codec::Deflate))
        GTEST_SKIP() << "this build has no zlib: zip members stay shut";
    const char* folder = std::getenv("TUNEDRG_REAL_ARCHIVES");
    if (folder == nullptr || !fs::is_directory(folder))
        GTEST_SKIP() << "TUNEDRG_REAL_ARCHIVES names no folder (tests/real_archives/fetch.sh fetches the "
                        "archives): skipped the zip archives of game packages";
    std::size_t archives = 0;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string extension = entry.path().extension().string();
        if (extension != ".love" && extension != ".pk3" && extension != ".jar" && extension != ".zip")
            continue;
        SCOPED_TRACE(entry.path().string());
        everyMemberIsCopiedByteForByte(entry.path());
        ++archives;
    }
    EXPECT_GT(archives, 0u);
}

}  // namespace
}  // namespace tunedrg
