// The line-end rules as pure functions of the file's line-end style: where lines end, how a CR
// pairs with an LF, and how the file's first line end decides the style.
//
// The first CR (0x0D) or LF (0x0A) of the file, before its end, decides the style. CR first, or
// neither: a line ends at CR, and an LF anywhere but directly after a CR is an ordinary byte. LF
// first (lineFeedEnds): a line ends at LF or at CR. In both, one LF directly after a CR belongs to
// that line end. The first Ctrl-Z (0x1A) is the end of the file.
//
// Inline: the reader's loops and the scans call them for every block.
#pragma once

#include <cstddef>
#include <cstring>
#include <optional>
#include <string_view>

#include "io/ByteScan.h"

namespace LineEnds {

inline constexpr char kCarriageReturn = '\r';
inline constexpr char kLineFeed = '\n';
inline constexpr char kEndOfFile = '\x1a';

// Whether an LF directly after the line end lineEnd belongs to it: only after a CR.
constexpr bool TakesLineFeed(char lineEnd) {
    return lineEnd == kCarriageReturn;
}

// The first line end in text at or after from, or text.size() when there is none.
inline std::size_t FindFirst(std::string_view text, std::size_t from, bool lineFeedEnds) {
    if (from >= text.size()) {
        return text.size();
    }
    if (lineFeedEnds) {
        const std::size_t lineEnd =
            ByteScan::FindEitherByte(text.substr(from), kCarriageReturn, kLineFeed);
        return lineEnd == ByteScan::npos ? text.size() : from + lineEnd;
    }
    const void* cr = std::memchr(text.data() + from, kCarriageReturn, text.size() - from);
    return cr == nullptr ? text.size()
                         : static_cast<std::size_t>(static_cast<const char*>(cr) - text.data());
}

// The last line end in text, or npos when there is none. A CR after the last LF is the later line
// end; none before it needs looking at.
inline std::size_t FindLast(std::string_view text, bool lineFeedEnds) {
    if (text.empty()) {
        return std::string_view::npos;
    }
    std::size_t lineEnd = std::string_view::npos;
    std::size_t searchFrom = 0;
    if (lineFeedEnds) {
        if (const void* lf = ::memrchr(text.data(), kLineFeed, text.size())) {
            lineEnd = static_cast<std::size_t>(static_cast<const char*>(lf) - text.data());
            searchFrom = lineEnd + 1;
        }
    }
    const void* cr = ::memrchr(text.data() + searchFrom, kCarriageReturn, text.size() - searchFrom);
    return cr == nullptr ? lineEnd
                         : static_cast<std::size_t>(static_cast<const char*>(cr) - text.data());
}

// Where the n-th line end of text (n >= 1) stands, as ByteScan::FindNthByte tells it. A file
// whose lines end with LF seldom holds a CR; a text without one is counted as fast as CRs are.
inline ByteScan::NthByte FindNth(std::string_view text, std::size_t n, bool lineFeedEnds) {
    if (!lineFeedEnds) {
        return ByteScan::FindNthByte(text, kCarriageReturn, n);
    }
    if (std::memchr(text.data(), kCarriageReturn, text.size()) == nullptr) {
        return ByteScan::FindNthByte(text, kLineFeed, n);
    }
    return ByteScan::FindNthOfPair(text, kCarriageReturn, kLineFeed, n);
}

// Where the line after the line end at lineEnd in text starts, as far as text tells: a CR that
// ends text may still take an LF that follows it (AwaitsLineFeed).
inline std::size_t StartAfter(std::string_view text, std::size_t lineEnd) {
    const std::size_t next = lineEnd + 1;
    const bool pair = next < text.size() && TakesLineFeed(text[lineEnd]) && text[next] == kLineFeed;
    return pair ? next + 1 : next;
}

// Whether the line end at lineEnd ends text and may take an LF still to come.
inline bool AwaitsLineFeed(std::string_view text, std::size_t lineEnd) {
    return lineEnd + 1 == text.size() && TakesLineFeed(text[lineEnd]);
}

// The style that the first line end in text decides, bytes read in file order from the file's
// start up to its first line end: true where an LF ends lines; none while text holds no line end.
inline std::optional<bool> DecideStyle(std::string_view text) {
    const std::size_t first = ByteScan::FindEitherByte(text, kCarriageReturn, kLineFeed);
    if (first == ByteScan::npos) {
        return std::nullopt;
    }
    return text[first] == kLineFeed;
}

// Whether only the style tells if text can stand inside a line: it holds an LF.
inline bool StyleTellsIfInLine(std::string_view text) {
    return text.find(kLineFeed) != std::string_view::npos;
}

// False for a text that no line can hold, as it holds a line end or the end-of-file byte.
inline bool CanBeInLine(std::string_view text, bool lineFeedEnds) {
    return text.find(kCarriageReturn) == std::string_view::npos &&
           text.find(kEndOfFile) == std::string_view::npos &&
           !(lineFeedEnds && StyleTellsIfInLine(text));
}

} // namespace LineEnds
