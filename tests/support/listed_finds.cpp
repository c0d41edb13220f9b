// The finds of a /LIST run.
#include "support/listed_finds.hpp"

#include <sstream>
#include <stdexcept>

#include "support/json.hpp"

namespace tunedrg::test {

std::ostream& operator<<(std::ostream& out, const ListedFind& find) {
    return out << find.format << "@" << find.offset << "+" << find.size << " " << find.copy;
}

std::vector<ListedFind> listedFindsOf(const std::string& listing) {
    std::vector<ListedFind> finds;
    std::istringstream lines(listing);
    for (std::string line; std::getline(lines, line);) {
        std::string error;
        const auto value = parseJson(line, error);
        if (!value) throw std::runtime_error("a listing line that is no JSON (" + error + "): " + line);
        // Checked only after the parse, so a malformed line throws whatever its kind, while
        // well-formed lines of other types are passed over.
        if (value->member("type")->text != "find") continue;
        // The copy member may be absent, unlike format, offset and size; its absence becomes an
        // empty name below.
        const JsonValue* copy = value->member("copy");
        finds.push_back({.format = value->member("format")->text,
                         .offset = *value->member("offset")->integer(),
                         .size = *value->member("size")->integer(),
                         .copy = copy != nullptr ? copy->text : ""});
    }
    return finds;
}

}  // namespace tunedrg::test
