// A place in the line view's text: a line and a byte offset inside it.
#pragma once

#include <compare>
#include <cstddef>

// The offset lies at a character boundary.
struct TextPosition {
    std::size_t line = 0;
    std::size_t offset = 0;
    // The check misreads the literal 0 that a defaulted <=> compares with.
    auto operator<=>(const TextPosition&) const = default; // NOLINT(modernize-use-nullptr)
};
