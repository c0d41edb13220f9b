// Console encoding, output and answer reading over POSIX file descriptors.
#include "platform/console.hpp"

#include <langinfo.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <array>
#include <cerrno>
#include <clocale>
#include <cstring>
#include <string>

#include "platform/cp866.hpp"
#include "platform/files.hpp"
#include "platform/outside_contact.hpp"

namespace tunedrg {

namespace {

// The UTF-8 bytes of the glyph of each CP866 byte, encoded once: every line of a
// report passes through here.
struct Utf8Glyph {
    std::array<char, 3> bytes{};
    std::uint8_t length = 0;
};

constexpr Utf8Glyph encodeUtf8(char32_t codePoint) {
    if (codePoint < 0x80) return {{static_cast<char>(codePoint), 0, 0}, 1};
    if (codePoint < 0x800) {
        return {{static_cast<char>(0xC0 | (codePoint >> 6)), static_cast<char>(0x80 | (codePoint & 0x3F)), 0},
                2};
    }
    return {{static_cast<char>(0xE0 | (codePoint >> 12)), static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F)),
             static_cast<char>(0x80 | (codePoint & 0x3F))},
            3};
}

constexpr std::array<Utf8Glyph, 256> kUtf8Glyphs = [] {
    std::array<Utf8Glyph, 256> glyphs{};
    for (std::size_t byte = 0; byte < glyphs.size(); ++byte) glyphs[byte] = encodeUtf8(kCp866Glyphs[byte]);
    return glyphs;
}();

// Appends the glyph of each byte, written in place in room for three bytes a glyph and
// then cut to what was written. Bytes below 80h stay as they are where asciiAsItIs.
void appendGlyphs(std::string& out, std::span<const std::uint8_t> bytes, bool asciiAsItIs) {
    const std::size_t start = out.size();
    out.resize(start + 3 * bytes.size());
    char* next = out.data() + start;
    for (const std::uint8_t byte : bytes) {
        if (asciiAsItIs && byte < 0x80) {
            *next++ = static_cast<char>(byte);
            continue;
        }
        const Utf8Glyph& glyph = kUtf8Glyphs[byte];
        std::memcpy(next, glyph.bytes.data(), glyph.bytes.size());
        next += glyph.length;
    }
    out.resize(static_cast<std::size_t>(next - out.data()));
}

bool isControlByte(unsigned char byte) { return byte < 0x20 || byte == 0x7F; }

}  // namespace

ConsoleEncoding detectConsoleEncoding() {
    std::setlocale(LC_CTYPE, "");
    const char* codeset = nl_langinfo(CODESET);
    if (codeset != nullptr && (strcasecmp(codeset, "IBM866") == 0 || strcasecmp(codeset, "CP866") == 0)) {
        return ConsoleEncoding::Cp866;
    }
    return ConsoleEncoding::Utf8;
}

void appendText(std::string& out, std::string_view cp866, ConsoleEncoding encoding) {
    if (encoding == ConsoleEncoding::Cp866) {
        out.append(cp866);
        return;
    }
    // The texts' own control codes (bell, backspace, line break) act as controls. Up to
    // the first letter beyond ASCII (numbers, the spinner) the text is copied at once.
    const auto firstGlyph = std::find_if(cp866.begin(), cp866.end(),
                                         [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
    out.append(cp866.begin(), firstGlyph);
    const auto rest = static_cast<std::size_t>(cp866.end() - firstGlyph);
    if (rest > 0) appendGlyphs(out, {reinterpret_cast<const std::uint8_t*>(&*firstGlyph), rest}, true);
}

void appendData(std::string& out, std::span<const std::uint8_t> bytes, ConsoleEncoding encoding) {
    if (encoding == ConsoleEncoding::Cp866) {
        // A CP866 terminal draws the bytes from 20h up itself; it would act on the
        // control bytes, so those take a stand-in.
        for (const std::uint8_t byte : bytes)
            out += byte == 0x00 ? ' ' : isControlByte(byte) ? '?' : char(byte);
        return;
    }
    appendGlyphs(out, bytes, false);
}

void appendPath(std::string& out, std::string_view platformBytes, ConsoleEncoding encoding) {
    for (std::size_t i = 0; i < platformBytes.size(); ++i) {
        const auto byte = static_cast<unsigned char>(platformBytes[i]);
        // In UTF-8, C2 80 to C2 9F encode the C1 controls (9Bh is CSI, 9Dh OSC).
        const bool c1Control = encoding == ConsoleEncoding::Utf8 && byte == 0xC2 &&
                               i + 1 < platformBytes.size() &&
                               static_cast<unsigned char>(platformBytes[i + 1]) >= 0x80 &&
                               static_cast<unsigned char>(platformBytes[i + 1]) <= 0x9F;
        if (c1Control) {
            out += '?';
            ++i;
        } else {
            out += isControlByte(byte) ? '?' : platformBytes[i];
        }
    }
}

std::size_t utf8SequenceLength(std::string_view bytes, std::size_t at) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(bytes[at + k]); };
    const auto continuation = [&](std::size_t k) {
        return at + k < bytes.size() && (byte(k) & 0xC0) == 0x80;
    };
    const unsigned char lead = byte(0);
    if (lead < 0x80) return 1;
    if (lead >= 0xC2 && lead <= 0xDF) return continuation(1) ? 2 : 0;
    if (lead >= 0xE0 && lead <= 0xEF) {
        if (!continuation(1) || !continuation(2)) return 0;
        if (lead == 0xE0 && byte(1) < 0xA0) return 0;   // overlong
        if (lead == 0xED && byte(1) >= 0xA0) return 0;  // a surrogate
        return 3;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        if (!continuation(1) || !continuation(2) || !continuation(3)) return 0;
        if (lead == 0xF0 && byte(1) < 0x90) return 0;   // overlong
        if (lead == 0xF4 && byte(1) >= 0x90) return 0;  // above U+10FFFF
        return 4;
    }
    return 0;
}

void appendName(std::string& out, std::string_view fileBytes, ConsoleEncoding encoding) {
    if (encoding == ConsoleEncoding::Cp866) {
        appendPath(out, fileBytes, encoding);
        return;
    }
    // A sequence of four bytes (beyond the Basic Multilingual Plane) is no name's
    // either: each of its bytes is a '?'.
    constexpr std::size_t kLongestShown = 3;
    for (std::size_t at = 0; at < fileBytes.size();) {
        const std::size_t length = utf8SequenceLength(fileBytes, at);
        if (length == 0 || length > kLongestShown) {
            out += '?';
            ++at;
            continue;
        }
        appendPath(out, fileBytes.substr(at, length), encoding);
        at += length;
    }
}

std::string encodeText(std::string_view cp866, ConsoleEncoding encoding) {
    std::string out;
    out.reserve(cp866.size() * 2);
    appendText(out, cp866, encoding);
    return out;
}

std::string encodeData(std::span<const std::uint8_t> bytes, ConsoleEncoding encoding) {
    std::string out;
    out.reserve(bytes.size() * 3);
    appendData(out, bytes, encoding);
    return out;
}

Console::Console(ConsoleEncoding encoding, int outputFd, int inputFd)
    : encoding_(encoding), outputFd_(outputFd), inputFd_(inputFd) {}

Console::~Console() { flush(); }

void Console::text(std::string_view cp866) {
    if (messagesOnly_ && !inMessage_) return;
    appendText(pending_, cp866, encoding_);
    emitted();
}

void Console::data(std::span<const std::uint8_t> bytes) {
    if (messagesOnly_ && !inMessage_) return;
    appendData(pending_, bytes, encoding_);
    emitted();
}

void Console::message(std::string_view cp866) {
    inMessage_ = true;
    text("\a");
    text(cp866);
    text("\n");
    inMessage_ = false;
}

void Console::messageWithPath(std::string_view cp866, std::string_view platformBytes) {
    inMessage_ = true;
    text("\a");
    text(cp866);
    path(platformBytes);
    text("\n");
    inMessage_ = false;
}

void Console::notice(std::string_view cp866) {
    inMessage_ = true;
    text(cp866);
    text("\n");
    inMessage_ = false;
}

void Console::showMessagesOnly(int messageFd) {
    flush();
    messagesOnly_ = true;
    outputFd_ = messageFd;
    isTerminal_ = false;
}

bool Console::isTerminal() {
    if (!isTerminal_) isTerminal_ = outputFd_ >= 0 && ::isatty(outputFd_) == 1;
    return *isTerminal_;
}

void Console::name(std::string_view fileBytes) {
    if (messagesOnly_ && !inMessage_) return;
    appendName(pending_, fileBytes, encoding_);
    emitted();
}

void Console::path(std::string_view platformBytes) {
    if (messagesOnly_ && !inMessage_) return;
    appendPath(pending_, platformBytes, encoding_);
    emitted();
}

// Output is held only until the next wait; a long stretch without one (a file full
// of reported finds, all in memory) still goes out in pieces of this size.
void Console::emitted() {
    constexpr std::size_t kMostHeld = 16 * 1024;
    if (pending_.size() >= kMostHeld) flush();
}

void Console::flush() {
    if (pending_.empty()) return;
    if (outputFd_ < 0) {  // a console without a terminal: the output is dropped
        pending_.clear();
        return;
    }
    // A closed or failing terminal: the output is lost, not the run; the run says so by
    // its exit status. Messages beside another output do not.
    const std::size_t written = sharedWith_ != nullptr
                                    ? sharedWith_->writeBeside(outputFd_, pending_)
                                    : writeAll(outputFd_, pending_.data(), pending_.size());
    if (written < pending_.size() && !messagesOnly_) outputFailed_ = true;
    pending_.clear();
}

bool Console::fillInput() {
    if (inputFd_ < 0) inputEnded_ = true;
    if (inputEnded_) return false;
    outside::noteContact();
    for (;;) {
        const ssize_t n = ::read(inputFd_, input_, sizeof input_);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            inputEnded_ = true;
            return false;
        }
        inputBegin_ = 0;
        inputEnd_ = static_cast<std::size_t>(n);
        return true;
    }
}

std::optional<char> Console::readAnswer() {
    flush();
    std::optional<char> first;
    bool atLineStart = true;
    for (;;) {
        if (inputBegin_ == inputEnd_ && !fillInput()) return first;
        const char c = input_[inputBegin_++];
        if (c == '\n') return first;
        if (atLineStart) first = c;
        atLineStart = false;
    }
}

DiagnosticLine& DiagnosticLine::text(std::string_view cp866) {
    pieces_.push_back({Kind::Text, std::string(cp866)});
    return *this;
}

DiagnosticLine& DiagnosticLine::path(std::string_view platformBytes) {
    pieces_.push_back({Kind::Path, std::string(platformBytes)});
    return *this;
}

DiagnosticLine& DiagnosticLine::name(std::string_view fileBytes) {
    pieces_.push_back({Kind::Name, std::string(fileBytes)});
    return *this;
}

DiagnosticLine& DiagnosticLine::reason(int errorNumber) { return path(std::strerror(errorNumber)); }

DiagnosticLine& DiagnosticLine::number(std::int64_t value) { return text(std::to_string(value)); }

std::string DiagnosticLine::encoded(ConsoleEncoding encoding) const {
    std::string out;
    for (const Piece& piece : pieces_) {
        if (piece.kind == Kind::Text) {
            appendText(out, piece.bytes, encoding);
        } else if (piece.kind == Kind::Name) {
            appendName(out, piece.bytes, encoding);
        } else {
            appendPath(out, piece.bytes, encoding);
        }
    }
    return out;
}

namespace {

constexpr std::string_view kProgramPrefix = "tunedrg: ";

// Characters, not bytes: a UTF-8 continuation byte starts none.
std::size_t charactersIn(std::string_view bytes, ConsoleEncoding encoding) {
    if (encoding == ConsoleEncoding::Cp866) return bytes.size();
    return static_cast<std::size_t>(std::count_if(
        bytes.begin(), bytes.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

}  // namespace

void Diagnostics::line(const DiagnosticLine& line) {
    if (fd_ < 0) return;
    if (flushFirst_ != nullptr) flushFirst_->flush();
    std::string bytes(kProgramPrefix);
    bytes += line.encoded(encoding_);
    bytes += '\n';
    const std::lock_guard held(lock_);
    eraseStatusLocked();
    write(bytes);
}

void Diagnostics::status(const DiagnosticLine& line) {
    if (fd_ < 0) return;
    std::string drawn(kProgramPrefix);
    drawn += line.encoded(encoding_);
    const std::size_t width = charactersIn(drawn, encoding_);
    const std::lock_guard held(lock_);
    std::string bytes = "\r" + drawn;
    // Blanks over the rest of a longer line drawn before, then back to its end.
    if (statusWidth_ > width) {
        bytes.append(statusWidth_ - width, ' ');
        bytes.append(statusWidth_ - width, '\b');
    }
    write(bytes);
    statusWidth_ = width;
}

void Diagnostics::clearStatus() {
    if (fd_ < 0) return;
    const std::lock_guard held(lock_);
    eraseStatusLocked();
}

void Diagnostics::eraseStatusLocked() {
    if (statusWidth_ == 0) return;
    std::string bytes = "\r";
    bytes.append(statusWidth_, ' ');
    bytes += '\r';
    write(bytes);
    statusWidth_ = 0;
}

std::size_t Diagnostics::writeBeside(int fd, const std::string& bytes) {
    const std::lock_guard held(lock_);
    eraseStatusLocked();
    return writeAll(fd, bytes.data(), bytes.size());
}

bool Diagnostics::showsProgress() const {
    if (fd_ < 0 || ::isatty(fd_) != 1) return false;
    if (::isatty(1) != 1) return true;
    struct stat error {};
    struct stat output {};
    const bool sameTerminal =
        ::fstat(fd_, &error) == 0 && ::fstat(1, &output) == 0 && error.st_rdev == output.st_rdev;
    return !sameTerminal;
}

// Standard error is not the run's output: a failed write there loses a message, not
// the run, as with the messages beside a listing.
void Diagnostics::write(const std::string& bytes) { writeAll(fd_, bytes.data(), bytes.size()); }

}  // namespace tunedrg
