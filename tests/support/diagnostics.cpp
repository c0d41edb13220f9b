/*
 * Builds the text a test expects on standard error and masks the one part that varies between
 * runs, the elapsed time. Captured errors go through withoutTime, after which they can be compared
 * with the output of summaryLines and errorLine, where the time already reads T.
 */
#include "support/diagnostics.hpp"

#include <cctype>

namespace tunedrg::test {

std::string summaryLines(const Summary& s) {
    std::string first = "tunedrg: просмотрено файлов: " + std::to_string(s.files) +
                        ", байт: " + std::to_string(s.bytes) + ", находок: " + std::to_string(s.finds);
    if (!s.byFormat.empty()) first += " (" + s.byFormat + ")";
    first += ", время: T с\n";
    std::string second = "tunedrg: записано копий: " + std::to_string(s.copies);
    if (s.copies > 0) second += s.where.empty() ? " в текущий каталог" : " в каталог " + s.where;
    second += ", пропущено: " + std::to_string(s.skipped) + ", ошибок: " + std::to_string(s.errors) + "\n";
    return first + second;
}

// Every "время: D,D с" (digits, a comma, one digit) written as "время: T с".
std::string withoutTime(const std::string& errors) {
    static const std::string lead = "время: ";
    const auto isDigit = [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; };
    std::string plain;
    std::size_t from = 0;
    for (std::size_t at = errors.find(lead); at != std::string::npos; at = errors.find(lead, at + 1)) {
        std::size_t end = at + lead.size();
        const std::size_t digits = end;
        while (end < errors.size() && isDigit(errors[end])) ++end;
        // In "время: 12,5 с" end stops at the comma after 12. The size test keeps end + 1 in
        // bounds and end + 2 a legal position for compare, and " с" is three bytes because the
        // Cyrillic letter takes two.
        if (end == digits || errors.compare(end, 1, ",") != 0 || end + 1 >= errors.size() ||
            !isDigit(errors[end + 1]) || errors.compare(end + 2, 3, " с") != 0)
            continue;
        // A skipped match leaves from alone, so its text is copied later unchanged.
        plain += errors.substr(from, at - from) + lead + "T с";
        from = end + 2 + std::string(" с").size();
    }
    return plain + errors.substr(from);
}

std::string errorLine(const std::string& text) { return "tunedrg: " + text + "\n"; }

}  // namespace tunedrg::test
