// The README and the manual page describe the switches the program accepts, the
// arguments that ask for its usage text and the texts it writes, and CI runs the
// README's quick start; these checks keep them from drifting apart.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "platform/console.hpp"
#include "platform/texts.hpp"
#include "run/driver.hpp"
#include "run/signature_table.hpp"
#include "support/cli.hpp"
#include "unpack/codec.hpp"

namespace tunedrg {
namespace {

// Compares strings cut out of the documentation with strings and answers that come from the
// program itself. Small helpers slice the switch names, help arguments and shell commands out of
// usage text, README, manual page; the tests then look for them as literal UTF-8 substrings, so
// spelling, case and markup all count. The checks run in both directions where a list exists on
// both sides. Tests share no state and read their files anew; one of them also runs the program
// and compares its whole output.
std::string readSourceFile(const std::string& name) {
    // Binary mode keeps the bytes as they are stored, so what the searches compare does not depend
    // on line-end translation.
    std::ifstream in(std::string(TUNEDRG_SOURCE_DIR) + "/" + name, std::ios::binary);
    // A file that cannot be opened reads as an empty string and raises no error here; the caller
    // notices by a failed check.
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>{});
}

// The program's texts are held in CP866 and the documents in UTF-8, so a text must pass through
// here before it can be searched for.
std::string utf8(std::string_view cp866) { return encodeText(cp866, ConsoleEncoding::Utf8); }

// The switches named by the second line of the usage text, "/STM, /S3M, ... - ...".
std::vector<std::string> switchesOfTheUsageText() {
    const std::string line = utf8(texts::kUsage2);
    std::vector<std::string> switches;
    // Each slash begins a name, and the search goes on one character behind it. In "/STM, /S3M"
    // the names begin at 0 and 6.
    for (std::size_t at = line.find('/'); at != std::string::npos; at = line.find('/', at + 1)) {
        // find_first_of stops at either character, a comma or a blank, not at the pair. For "/STM,
        // /S3M" the first end is 4, which gives "/STM"; a name that closes the line has no end and
        // is taken to the last character.
        const std::size_t end = line.find_first_of(", ", at);
        switches.push_back(line.substr(at, end - at));
    }
    return switches;
}

std::string lowerCase(std::string text) {
    // The cast comes first because std::tolower is undefined for negative values, and the bytes of
    // UTF-8 letters are negative where char is signed.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// This direction starts from the usage text: what it promises must be accepted by the parser and
// named in the documents.
TEST(Docs, EverySwitchOfTheUsageTextIsAcceptedAndDocumentedInBothForms) {
    const std::string manual = readSourceFile("tunedrg.1");
    const std::string readme = readSourceFile("README.md");
    // An unreadable document stops the test here, before every search in it fails one by one.
    ASSERT_FALSE(manual.empty());
    ASSERT_FALSE(readme.empty());
    const std::vector<std::string> switches = switchesOfTheUsageText();
    // The count keeps the loop below from passing with nothing to check should the usage line
    // change its shape. A new switch in that line means changing this number too.
    EXPECT_EQ(switches.size(), 7u);
    for (const std::string& upper : switches) {
        SCOPED_TRACE(upper);
        const std::string lower = lowerCase(upper);
        EXPECT_TRUE(isFormatSwitch(upper));
        EXPECT_TRUE(isFormatSwitch(lower));
        // The manual is searched for its roff source, as in `.BR /STM ", " /stm`: bold upper case,
        // roman separator, bold lower case. Another macro or spacing there fails the test even if
        // the page looks the same.
        EXPECT_NE(manual.find(".BR " + upper + " \", \" " + lower), std::string::npos);
        // Both backquotes belong to the search, so a longer switch that merely begins with this
        // name does not count.
        EXPECT_NE(readme.find("`" + upper + "`"), std::string::npos);
    }
}

// The opposite direction: it starts from the parser's own list, so a format switch added there
// fails until the usage text, manual and README name it.
TEST(Docs, EveryFormatSwitchIsNamedByTheUsageTextAndDocumentedInBothForms) {
    const std::string manual = readSourceFile("tunedrg.1");
    const std::string readme = readSourceFile("README.md");
    std::string usage;
    // The line break between the lines keeps a name from being found across the end of one line
    // and the start of the next.
    for (const std::string_view line : texts::kUsageLines) usage += utf8(line) + "\n";
    for (const std::string_view name : formatSwitchNames()) {
        const std::string upper(name);
        const std::string lower = lowerCase(upper);
        SCOPED_TRACE(upper);
        EXPECT_TRUE(isFormatSwitch(lower));
        EXPECT_NE(usage.find(upper), std::string::npos);
        EXPECT_NE(manual.find(".BR " + upper + " \", \" " + lower), std::string::npos);
        EXPECT_NE(readme.find("`" + upper + "`"), std::string::npos);
    }
}

TEST(Docs, EveryBatchSwitchOfTheUsageTextIsAcceptedAndDocumentedInBothForms) {
    const std::string manual = readSourceFile("tunedrg.1");
    const std::string readme = readSourceFile("README.md");
    // This list is kept by hand: a new batch switch is checked only once its usage text is added
    // here.
    for (const std::string_view line :
         {texts::kUsageSub.view(), texts::kUsageOutput.view(), texts::kUsageYes.view(),
          texts::kUsageNo.view(), texts::kUsageOverwrite.view(), texts::kUsageList.view(),
          texts::kUsageName.view(), texts::kUsageUnique.view(), texts::kUsageStrict.view(),
          texts::kUsageUnpack.view()}) {
        // "Ключ /SUB - ...", "Ключ /O:путь - ...": the switch up to a blank, or to
        // the colon that the directory follows.
        const std::string text = utf8(line);
        const std::size_t at = text.find('/');
        // From "Ключ /O:путь - ..." this takes "/O:путь", and the next step cuts it behind the
        // colon to "/O:". A switch without a colon, such as "/SUB", stays as it is.
        std::string upper = text.substr(at, text.find(' ', at) - at);
        if (const std::size_t colon = upper.find(':'); colon != std::string::npos) upper.resize(colon + 1);
        SCOPED_TRACE(upper);
        const std::string lower = lowerCase(upper);
        // A switch that ends in a colon is tried with a directory behind it, as "/O:dir" and
        // "/o:dir"; the others are tried bare.
        const std::string argument = upper.ends_with(':') ? "dir" : "";
        BatchSwitches ignored;
        // Only the return value matters, so both spellings are taken into the same BatchSwitches.
        EXPECT_TRUE(takeBatchSwitch(upper + argument, ignored));
        EXPECT_TRUE(takeBatchSwitch(lower + argument, ignored));
        // The two sets of switches must stay apart, or one argument would have two meanings.
        EXPECT_FALSE(isFormatSwitch(upper));
        EXPECT_NE(manual.find(".BR " + upper), std::string::npos);
        EXPECT_NE(manual.find(lower), std::string::npos);
        // No closing backquote is asked for, because a placeholder may follow the name, as it does
        // after "/O:".
        EXPECT_NE(readme.find("`" + upper), std::string::npos);
        EXPECT_NE(readme.find("`" + lower), std::string::npos);
    }
}

TEST(Docs, TheReadmeGivesTheMeaningOfTheMessagesANewcomerMeets) {
    const std::string readme = readSourceFile("README.md");
    // The search begins at the heading, so a message quoted earlier in the README does not count.
    // Without the heading, substr throws std::out_of_range and the test fails.
    const std::string table = readme.substr(readme.find("## Messages"));
    for (const std::string_view text :
         {texts::kBanner.view(), texts::kNoFiles.view(), texts::kCannotOpen.view(),
          texts::kCriticalError.view(), texts::kReadError.view(), texts::kWriteError.view(),
          texts::kTitleLabel.view(), texts::kSizeLabel.view(), texts::kOffsetLabel.view(),
          texts::kOfferQuestion.view(), texts::kWritingTo.view(), texts::kOverwriteQuestion.view(),
          texts::kCannotCreate.view(), texts::kIsScannedFile.view(), texts::kChannelCount.view(),
          texts::kRealityHint.view(), texts::kCannotReadDirectory.view(),
          texts::kCannotWriteDirectory.view()}) {
        std::string message = utf8(text);
        while (!message.empty() && message.back() == ' ') message.pop_back();
        // The opening backquote ties the match to the start of a quoted message; what follows it
        // is free, so the README may go on with an example value.
        EXPECT_NE(table.find("`" + message), std::string::npos) << message;
    }
}

TEST(Docs, TheReadmeGivesTheMeaningOfEveryLineOfStandardError) {
    const std::string readme = readSourceFile("README.md");
    const std::string table = readme.substr(readme.find("On standard error, after"));
    for (const std::string_view text : {texts::kNoSuchFile.view(),
                                        texts::kDanglingLink.view(),
                                        texts::kNotFileNorDirectory.view(),
                                        texts::kNoSuchSwitch.view(),
                                        texts::kMaybeSwitch.view(),
                                        texts::kCannotOpenReason.view(),
                                        texts::kReadErrorReason.view(),
                                        texts::kWriteErrorReason.view(),
                                        texts::kCriticalErrorReason.view(),
                                        texts::kFileShrank.view(),
                                        texts::kCannotReadDirectoryReason.view(),
                                        texts::kCannotWriteDirectoryReason.view(),
                                        texts::kCannotCreateReason.view(),
                                        texts::kCopyNameTaken.view(),
                                        texts::kSameAsEarlierCopy.view(),
                                        texts::kSummaryFiles.view(),
                                        texts::kSummaryBytes.view(),
                                        texts::kSummaryFinds.view(),
                                        texts::kSummaryTime.view(),
                                        texts::kSummaryCopies.view(),
                                        texts::kSummaryInto.view(),
                                        texts::kSummaryIntoCurrent.view(),
                                        texts::kSummarySkipped.view(),
                                        texts::kSummaryErrors.view(),
                                        texts::kProgressFile.view(),
                                        texts::kProgressOf.view(),
                                        texts::kProgressPerSecond.view(),
                                        texts::kProgressLeft.view(),
                                        texts::kOutputSwitchPlaceholder.view()}) {
        // The words, without the blanks and punctuation that join them to the rest.
        std::string message = utf8(text);
        // These are ASCII characters, and no byte of a multi-byte UTF-8 letter equals one, so
        // trimming byte by byte cannot split a letter.
        const auto joining = [](char c) { return c == ' ' || c == ',' || c == '(' || c == ':'; };
        while (!message.empty() && joining(message.back())) message.pop_back();
        while (!message.empty() && joining(message.front())) message.erase(0, 1);
        // Without a backquote, unlike the table of messages above, since such a text may stand in
        // the middle of a quoted line.
        EXPECT_NE(table.find(message), std::string::npos) << message;
    }
}

// The arguments after "tunedrg" in the backquoted commands of the README's usage row
// that promises the usage text: "" for the bare `tunedrg`.
std::vector<std::string> readmeHelpArguments(const std::string& readme) {
    std::istringstream lines(readme);
    std::string row;
    while (std::getline(lines, row) && row.find("| The usage text") == std::string::npos) {
    }
    // The row is cut before its description, so backquotes in the description are not taken for
    // commands.
    const std::string commands = row.substr(0, row.find("| The usage text"));
    std::vector<std::string> arguments;
    // Backquotes come in pairs: the inner find gives the closing one, the outer find the next
    // opening one. After the last pair it returns npos and the loop ends.
    for (std::size_t open = commands.find('`'); open != std::string::npos;
         open = commands.find('`', commands.find('`', open + 1) + 1)) {
        const std::string command = commands.substr(open + 1, commands.find('`', open + 1) - open - 1);
        // "tunedrg --help" gives "--help", everything behind the first blank; the bare command
        // gives an empty string, which stands for no argument.
        arguments.push_back(command == "tunedrg" ? "" : command.substr(command.find(' ') + 1));
    }
    return arguments;
}

// The alternatives of the manual page's synopsis line ".RB [ \-\-help | \-h | ... ]",
// with the roff escapes undone.
std::vector<std::string> manualHelpArguments(const std::string& manual) {
    std::istringstream lines(manual);
    std::string line;
    while (std::getline(lines, line) &&
           !(line.starts_with(".RB [") && line.find("help") != std::string::npos)) {
    }
    std::vector<std::string> arguments;
    std::istringstream words(line.substr(line.find('[') + 1, line.rfind(']') - line.find('[') - 1));
    for (std::string word; words >> word;) {
        if (word == "|") continue;
        // Only the backslash is erased, and the search resumes at the dash left in its place:
        // "\-\-help" becomes "-\-help" and then "--help".
        for (std::size_t at = word.find("\\-"); at != std::string::npos; at = word.find("\\-", at))
            word.erase(at, 1);
        arguments.push_back(word);
    }
    return arguments;
}

TEST(Docs, EveryWayToAskForTheUsageTextThatTheDocsNameShowsIt) {
    const std::string readme = readSourceFile("README.md");
    const std::string manual = readSourceFile("tunedrg.1");
    std::string usage = utf8(texts::kBanner) + "\n";
    for (const std::string_view line : texts::kUsageLines) {
        usage += utf8(line) + "\n";
    }
    // A build without a decoding library names what /UNPACK cannot decode.
    if (!unpack::decodersMissing().empty())
        usage += utf8(texts::kUsageDecodersMissing) + unpack::decodersMissing() + "\n";
    const std::vector<std::string> fromReadme = readmeHelpArguments(readme);
    const std::vector<std::string> fromManual = manualHelpArguments(manual);
    // Guards the row's parsing: the bare command and at least three arguments must have been read
    // from it.
    EXPECT_GE(fromReadme.size(), 4u);
    // The bare command comes first in the README's row and has no counterpart in the synopsis, so
    // it is left out. The rest must agree in order as well as in content.
    EXPECT_EQ(std::vector<std::string>(fromReadme.begin() + 1, fromReadme.end()), fromManual)
        << "the README's usage row and the manual page's synopsis name different arguments";
    const test::ScratchDir dir;
    for (const std::string& argument : fromReadme) {
        std::vector<std::string> arguments;
        // The bare command must run with no argument at all, which is not the same as one empty
        // argument.
        if (!argument.empty()) arguments.push_back(argument);
        const test::CliResult result = test::runCli({.arguments = arguments, .workDir = dir.path()});
        // The whole output is compared, so a stray line before or after the usage text fails as
        // well.
        EXPECT_EQ(result.output, usage) << argument;
        EXPECT_EQ(result.exitCode, 0) << argument;
    }
}

// The indented command lines of the README's quick start.
std::vector<std::string> quickStartCommands(const std::string& readme) {
    std::istringstream lines(readme.substr(readme.find("## Quick start")));
    std::vector<std::string> commands;
    std::string line;
    std::getline(lines, line);  // the heading
    // Blank lines and lines indented by four blanks belong to the block; the first other line ends
    // it. Prose put between the heading and the commands would therefore leave the list empty.
    while (std::getline(lines, line) && (line.empty() || line.starts_with("    "))) {
        if (!line.empty()) commands.push_back(line.substr(4));
    }
    return commands;
}

TEST(Docs, CiRunsTheQuickStartCommandsWordForWord) {
    const std::string ci = readSourceFile(".ci/run");
    const std::vector<std::string> commands = quickStartCommands(readSourceFile("README.md"));
    // The fixed count makes an empty or shortened list fail, where the loop below would pass
    // without checking anything.
    ASSERT_EQ(commands.size(), 2u);
    for (const std::string& command : commands) EXPECT_NE(ci.find(command), std::string::npos) << command;
}

}  // namespace
}  // namespace tunedrg
