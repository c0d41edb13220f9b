// The console encoding chosen from the locale: UTF-8 by default, CP866 bytes unchanged
// under a CP866 locale.
#include <gtest/gtest.h>

#include <cstdlib>

#include "fixtures.hpp"
#include "support/cli.hpp"
#include "support/transcript.hpp"

namespace tunedrg::test {
namespace {

// Compiles a Russian CP866 locale into dir; false when the machine cannot.
bool compileCp866Locale(const ScratchDir& dir) {
    const std::string command =
        "localedef -i ru_RU -f IBM866 " + (dir / "ru_RU.IBM866").string() + " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

TEST(ConsoleMode, Cp866LocaleGetsTheTextsAsCp866Bytes) {
    ScratchDir locales;
    if (!compileCp866Locale(locales)) GTEST_SKIP() << "skipped: localedef cannot build ru_RU.IBM866 here";
    ScratchDir dir;
    dir.write("X.BIN", makeRiff(100, 108));
    const CliResult result =
        runCli({.arguments = {"X.BIN"},
                .input = "n\n",
                .workDir = dir.path(),
                .environment = {"LOCPATH=" + locales.path().string(), "LC_ALL=ru_RU.IBM866"}});
    const std::string banner =
        "TUNEDREDGE 4.2 beta - \xA2\xEB\xA4\xA8\xE0\xA0\xAB\xAA\xA0 \xAC\xE3\xA7\xEB\xAA\xA8 "
        "\xA8 \xA7\xA2\xE3\xAA\xAE\xA2 \xA8\xA7 \xE4\xA0\xA9\xAB\xAE\xA2\n";
    ASSERT_EQ(result.output.substr(0, banner.size()), banner);
    // "Размер: 108 (0000006Ch)" in CP866.
    EXPECT_NE(result.output.find("\x90\xA0\xA7\xAC\xA5\xE0: 108 (0000006Ch)\n"), std::string::npos);
}

TEST(ConsoleMode, Utf8IsTheDefault) {
    ScratchDir dir;
    const CliResult result = runCli({.arguments = {"--version"}, .workDir = dir.path(), .environment = {}});
    EXPECT_EQ(result.output, kBannerLine);
}

}  // namespace
}  // namespace tunedrg::test
