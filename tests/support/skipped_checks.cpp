// Records every skipped check with its reason in the file named by the environment
// variable TUNEDRG_SKIPPED_CHECKS_FILE, one line per skip: ctest shows a skipped test's
// reason only with -V, so the test run prints this file's summary at its end. Without
// the variable nothing is written.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace tunedrg::test {
namespace {

class SkippedCheckRecorder : public ::testing::EmptyTestEventListener {
public:
    explicit SkippedCheckRecorder(std::string file) : file_(std::move(file)) {}

    void OnTestStart(const ::testing::TestInfo& test) override {
        test_ = std::string(test.test_suite_name()) + "." + test.name();
    }

    // gtest holds its lock while it calls this: the test's name comes from OnTestStart.
    void OnTestPartResult(const ::testing::TestPartResult& result) override {
        if (!result.skipped()) return;
        std::string line = test_ + ": ";
        for (const char c : std::string(result.message())) line += (c == '\n' || c == '\r') ? ' ' : c;
        line += '\n';
        append(line);
    }

private:
    // One write per line, so that tests running in parallel do not mix their lines.
    void append(const std::string& line) const {
        const int fd = ::open(file_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
        if (fd < 0) return;
        [[maybe_unused]] const ssize_t written = ::write(fd, line.data(), line.size());
        ::close(fd);
    }

    std::string file_;
    std::string test_;
};

// Registered before main runs, so that gtest_main needs no change.
const bool kRegistered = [] {
    const char* file = std::getenv("TUNEDRG_SKIPPED_CHECKS_FILE");
    if (file != nullptr && *file != '\0')
        ::testing::UnitTest::GetInstance()->listeners().Append(new SkippedCheckRecorder(file));
    return true;
}();

}  // namespace
}  // namespace tunedrg::test
