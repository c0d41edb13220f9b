// The README and the manual page describe the switches the program accepts and the
// texts it writes; these checks keep them from drifting apart.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/console.hpp"
#include "run/signature_table.hpp"
#include "platform/texts.hpp"

namespace tunedrg {
namespace {

std::string readSourceFile(const std::string& name) {
    std::ifstream in(std::string(TUNEDRG_SOURCE_DIR) + "/" + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>{});
}

std::string utf8(std::string_view cp866) { return encodeText(cp866, ConsoleEncoding::Utf8); }

// The switches named by the second line of the usage text, "/STM, /S3M, ... - ...".
std::vector<std::string> switchesOfTheUsageText() {
    const std::string line = utf8(texts::kUsage2);
    std::vector<std::string> switches;
    for (std::size_t at = line.find('/'); at != std::string::npos; at = line.find('/', at + 1)) {
        const std::size_t end = line.find_first_of(", ", at);
        switches.push_back(line.substr(at, end - at));
    }
    return switches;
}

std::string lowerCase(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

TEST(Docs, EverySwitchOfTheUsageTextIsAcceptedAndDocumentedInBothForms) {
    const std::string manual = readSourceFile("tunedrg.1");
    const std::string readme = readSourceFile("README.md");
    ASSERT_FALSE(manual.empty());
    ASSERT_FALSE(readme.empty());
    const std::vector<std::string> switches = switchesOfTheUsageText();
    EXPECT_EQ(switches.size(), 7u);
    for (const std::string& upper : switches) {
        SCOPED_TRACE(upper);
        const std::string lower = lowerCase(upper);
        EXPECT_TRUE(isFormatSwitch(upper));
        EXPECT_TRUE(isFormatSwitch(lower));
        EXPECT_NE(manual.find(".BR " + upper + " \", \" " + lower), std::string::npos);
        EXPECT_NE(readme.find("`" + upper + "`"), std::string::npos);
    }
}

TEST(Docs, TheReadmeGivesTheMeaningOfTheMessagesANewcomerMeets) {
    const std::string readme = readSourceFile("README.md");
    const std::string table = readme.substr(readme.find("## Messages"));
    for (const std::string_view text :
         {texts::kBanner.view(), texts::kNoFiles.view(), texts::kCannotOpen.view(),
          texts::kCriticalError.view(), texts::kReadError.view(), texts::kWriteError.view(),
          texts::kTitleLabel.view(), texts::kSizeLabel.view(), texts::kOffsetLabel.view(),
          texts::kOfferQuestion.view(), texts::kWritingTo.view(), texts::kOverwriteQuestion.view(),
          texts::kCannotCreate.view(), texts::kIsScannedFile.view(), texts::kChannelCount.view(),
          texts::kRealityHint.view()}) {
        std::string message = utf8(text);
        while (!message.empty() && message.back() == ' ') message.pop_back();
        EXPECT_NE(table.find("`" + message), std::string::npos) << message;
    }
}

}  // namespace
}  // namespace tunedrg
