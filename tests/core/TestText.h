// Texts the core tests compare: a file read whole, a text with other line ends, the lines a view
// holds.
#pragma once

#include <cstddef>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "../LineEnds.h"
#include "text/LineView.h"

inline std::string ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Every line whole, as the view keeps it.
inline std::vector<std::string> ViewLines(const MemoryLineView& view) {
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < view.Count(); ++i) {
        lines.emplace_back(view.Line(i));
    }
    return lines;
}
