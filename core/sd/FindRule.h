// "Find!"'s own rule for the lines of a record, apart from the SD grammar: a header is any line
// that holds the field name, and only the line right after it, its value line, is tested for the
// content; the search for the next header goes on after the value line, which is never itself
// taken as a header. Both tests compare every ASCII letter as its capital.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "text/TextRules.h"

namespace FindRule {

// upperContent upper-cased by UpperAscii.
inline bool ValueMatches(std::string_view valueLine, std::string_view upperContent) {
    return ContainsUpperAscii(valueLine, upperContent);
}

// The first header among count lines whose value line matches, or none. findHeader(from) gives
// the first header at or after from, a line that holds the field name, or count; lineAt(i) is
// line i.
template <typename FindHeader, typename LineAt>
std::optional<std::size_t> MatchingHeader(std::size_t count, FindHeader findHeader, LineAt lineAt,
                                          std::string_view upperContent) {
    for (std::size_t from = 0;;) {
        const std::size_t header = findHeader(from);
        const std::size_t value = header + 1;
        if (value >= count) {
            return std::nullopt;
        }
        if (ValueMatches(lineAt(value), upperContent)) {
            return header;
        }
        from = value + 1;
    }
}

} // namespace FindRule
