#include "support/diagnostics.hpp"

#include <regex>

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

std::string withoutTime(const std::string& errors) {
    static const std::regex time("время: [0-9]+,[0-9] с");
    return std::regex_replace(errors, time, "время: T с");
}

std::string errorLine(const std::string& text) { return "tunedrg: " + text + "\n"; }

}  // namespace tunedrg::test
