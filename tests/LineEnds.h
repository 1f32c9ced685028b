// A text written with other line ends, for the tests of every room that reads them.
#pragma once

#include <string>

inline std::string WithLineEnds(const std::string& lfText, const std::string& lineEnd) {
    std::string converted;
    for (char c : lfText) {
        converted += c == '\n' ? lineEnd : std::string(1, c);
    }
    return converted;
}
