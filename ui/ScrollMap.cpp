// The scroll bar's values for text places.
#include "ScrollMap.h"

#include <algorithm>
#include <climits>

// Spreads the int range over the lines, the extra one keeping an empty text from dividing by zero:
// 1,000,000 lines get 2,147 steps each.
ScrollMap::ScrollMap(std::size_t lineCount)
    : stepsPerLine_(static_cast<int>(
          std::clamp<std::size_t>(INT_MAX / (lineCount + 1), 1, kMaxStepsPerLine))) {}

int ScrollMap::ValueOf(TextPosition position, std::size_t lineLength) const {
    // An offset at the line's end adds a whole line's steps, so LineAt takes that value for the
    // next line.
    const std::size_t step = lineLength == 0 ? 0 : position.offset * stepsPerLine_ / lineLength;
    return static_cast<int>(position.line * stepsPerLine_ + step);
}

std::size_t ScrollMap::LineAt(int value) const {
    return static_cast<std::size_t>(std::max(value, 0)) / stepsPerLine_;
}

std::size_t ScrollMap::OffsetAt(int value, std::size_t lineLength) const {
    const auto steps = static_cast<std::size_t>(std::max(value, 0));
    return steps % stepsPerLine_ * lineLength / stepsPerLine_;
}

int ScrollMap::StepsOfRows(long rows) const {
    return static_cast<int>(std::min<long>(rows * stepsPerLine_, INT_MAX));
}
