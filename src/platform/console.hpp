// The console: the one place that writes to standard output and reads the answers.
//
// The program's texts are CP866 bytes. On a UTF-8 terminal they are converted; under
// a CP866 locale they go out unchanged. Bytes taken from scanned files (titles) are
// data: on a UTF-8 terminal each becomes the glyph a DOS console shows for it, on a
// CP866 terminal the control bytes take a stand-in, so a title can never send an
// escape sequence to the terminal. Paths are the platform's bytes, unconverted but
// for their control bytes, which show as '?'.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tunedrg {

enum class ConsoleEncoding { Utf8, Cp866 };

class Diagnostics;

// CP866 when the locale's character set is IBM866 / CP866, UTF-8 otherwise.
ConsoleEncoding detectConsoleEncoding();

// Program text in the console's encoding: bell, backspace and line break are kept.
std::string encodeText(std::string_view cp866, ConsoleEncoding encoding);
// File bytes in the console's encoding, one character each. UTF-8: the DOS glyph of
// every byte, control codes included. CP866: 00h as a blank, the other control bytes
// (below 20h, and 7Fh) as '?', every other byte as it is.
std::string encodeData(std::span<const std::uint8_t> bytes, ConsoleEncoding encoding);
// The same conversions, appended to out.
void appendText(std::string& out, std::string_view cp866, ConsoleEncoding encoding);
void appendData(std::string& out, std::span<const std::uint8_t> bytes, ConsoleEncoding encoding);
// A path as it is, but each control byte (below 20h, and 7Fh) as '?', and in UTF-8
// each C1 control character (U+0080 to U+009F, bytes C2 80 to C2 9F) as one '?'.
void appendPath(std::string& out, std::string_view platformBytes, ConsoleEncoding encoding);
// The length of the well-formed UTF-8 sequence at bytes[at] (1 to 4), or 0 when none
// starts there: no overlong form, surrogate or value above U+10FFFF.
std::size_t utf8SequenceLength(std::string_view bytes, std::size_t at);
// A name read from a scanned file (a member of an archive) as a path, but in UTF-8 each
// byte that does not begin a well-formed sequence of up to three bytes is one '?' too:
// no name from a file can leave a sequence open for the text behind it.
void appendName(std::string& out, std::string_view fileBytes, ConsoleEncoding encoding);

class Console {
public:
    // A negative outputFd drops everything written; a negative inputFd is an input
    // that has ended (every answer is "no"). Such a console makes no system call.
    explicit Console(ConsoleEncoding encoding, int outputFd = 1, int inputFd = 0);
    Console(const Console&) = delete;
    Console& operator=(const Console&) = delete;
    ~Console();

    void text(std::string_view cp866);
    void data(std::span<const std::uint8_t> bytes);
    void path(std::string_view platformBytes);
    // A name read from a scanned file (appendName).
    void name(std::string_view fileBytes);
    // A message of the program: the bell, the text, a line break.
    void message(std::string_view cp866);
    // A message that ends with a path: the bell, the text, the path, a line break.
    void messageWithPath(std::string_view cp866, std::string_view platformBytes);
    // A note of the program without a bell: the text, a line break. Kept, like the
    // messages, when the console shows messages only.
    void notice(std::string_view cp866);

    // From now on only messages and notes are written, to messageFd (standard error
    // when standard output carries something else); every other text, path and
    // byte of data is dropped, and a failed write there is not counted as lost
    // output.
    void showMessagesOnly(int messageFd);
    // The messages share standard error with these diagnostics: each write there
    // erases their progress line first, under their lock. Null: no sharing.
    void shareMessagesWith(Diagnostics* diagnostics) { sharedWith_ = diagnostics; }
    // True when the output is a terminal (never while showing messages only).
    bool isTerminal();

    // Reads one line of input: its first byte, or nothing for an empty line or at the
    // end of input. The rest of the line is discarded.
    std::optional<char> readAnswer();

    // Hands everything written so far to the terminal. Fragments are gathered and
    // handed over together; whoever is about to wait (for a file, for the user, for
    // the end of the run) calls this first, so nothing written stays unseen meanwhile.
    void flush();
    // True once a write to the output has failed: some output was lost.
    bool outputFailed() const { return outputFailed_; }
    ConsoleEncoding encoding() const { return encoding_; }

private:
    void emitted();
    bool fillInput();

    ConsoleEncoding encoding_;
    int outputFd_;
    int inputFd_;
    std::string pending_;
    char input_[4096];
    std::size_t inputBegin_ = 0;
    std::size_t inputEnd_ = 0;
    bool inputEnded_ = false;
    bool outputFailed_ = false;
    bool messagesOnly_ = false;
    bool inMessage_ = false;  // a message is being written: kept while messages only
    std::optional<bool> isTerminal_;
    Diagnostics* sharedWith_ = nullptr;
};

// One line for standard error, gathered from the program's texts (CP866), paths and
// the system's reasons, and encoded as the console encodes them.
class DiagnosticLine {
public:
    DiagnosticLine& text(std::string_view cp866);
    // Bytes of the platform (a path, an argument as typed): control bytes as '?'.
    DiagnosticLine& path(std::string_view platformBytes);
    // A name read from a scanned file (a member of an archive): appendName.
    DiagnosticLine& name(std::string_view fileBytes);
    // The system's reason for an error number (strerror), written as a path is.
    DiagnosticLine& reason(int errorNumber);
    DiagnosticLine& number(std::int64_t value);

    std::string encoded(ConsoleEncoding encoding) const;

private:
    enum class Kind { Text, Path, Name };
    struct Piece {
        Kind kind;
        std::string bytes;
    };
    std::vector<Piece> pieces_;
};

// Standard error: the reasons of errors, the warnings, the closing summary and the
// progress line of long work. Every line begins with "tunedrg: ". The progress line
// stands alone on the last line, without a line break, and is erased before any
// other line is written; the one thread that may draw it besides the run's own is
// the progress thread, so every write holds a lock.
class Diagnostics {
public:
    // A negative fd drops everything.
    explicit Diagnostics(ConsoleEncoding encoding, int fd = -1) : encoding_(encoding), fd_(fd) {}
    Diagnostics(const Diagnostics&) = delete;
    Diagnostics& operator=(const Diagnostics&) = delete;

    void setFd(int fd) { fd_ = fd; }
    // What standard output holds is handed to its terminal before each line, so that
    // the two streams come out in the order they were written.
    void flushFirst(Console* console) { flushFirst_ = console; }

    // "tunedrg: " and the line, a line break.
    void line(const DiagnosticLine& line);
    // Draws the progress line in place of the last one (at the start of the line,
    // blanks over what is left of a longer one).
    void status(const DiagnosticLine& line);
    // Erases the progress line, if one is drawn.
    void clearStatus();
    // True when standard error is a terminal and standard output is not that same
    // terminal: the spinner of standard output cannot be seen there.
    bool showsProgress() const;
    // Writes bytes to fd (another writer of standard error) with the progress line
    // erased first; returns how many were written.
    std::size_t writeBeside(int fd, const std::string& bytes);

private:
    void write(const std::string& bytes);
    void eraseStatusLocked();

    ConsoleEncoding encoding_;
    int fd_;
    Console* flushFirst_ = nullptr;
    std::mutex lock_;
    std::size_t statusWidth_ = 0;  // characters of the progress line drawn, 0: none
};

}  // namespace tunedrg
