// The scroll bar's values for text places: every line gets the same number of steps.
//
// The mapping is linear in lines and, inside a line, in bytes; it is an estimate, since wrapped
// heights are never computed for the whole text.
#pragma once

#include <cstddef>

#include "TextPosition.h"

class ScrollMap {
public:
    // Steps per line, bounded so that line count times steps fits an int.
    static constexpr std::size_t kMaxStepsPerLine = 1 << 16;

    explicit ScrollMap(std::size_t lineCount = 0);

    int StepsPerLine() const { return stepsPerLine_; }
    // The value of a place in a line of lineLength bytes.
    int ValueOf(TextPosition position, std::size_t lineLength) const;
    // The line a non-negative value falls in.
    std::size_t LineAt(int value) const;
    // The byte offset a value stands for inside its line of lineLength bytes.
    std::size_t OffsetAt(int value, std::size_t lineLength) const;
    // The value of rows lines, capped at the largest int.
    int StepsOfRows(long rows) const;

private:
    int stepsPerLine_ = 1;
};
