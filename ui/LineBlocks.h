// Splits a line's bytes into blocks that are laid out one at a time, and tells how to decode them.
//
// A block ends at an LF byte (which belongs to no block) or at a forced break, so any part of a
// line of any length is found and laid out from a few kilobytes around it. Forced breaks sit at
// multiples of the anchor spacing, moved back to a character start, and only where the preceding
// spacing holds no LF: text with ordinary line lengths never shows one.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace LineBlocks {

inline constexpr std::size_t kAnchorSpacing = 8192;

// Start of the block that holds the byte at offset (offset may equal the line's size).
std::size_t BlockStartAt(std::string_view line, std::size_t offset,
                         std::size_t spacing = kAnchorSpacing);
// End of the block starting at start: an LF's offset, a forced break or the line's size.
std::size_t BlockEndFrom(std::string_view line, std::size_t start,
                         std::size_t spacing = kAnchorSpacing);
// Start of the block after the one starting at start, or nothing when that block is the last.
std::optional<std::size_t> NextBlockStart(std::string_view line, std::size_t start,
                                          std::size_t spacing = kAnchorSpacing);

// Whether the bytes are well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
bool IsValidUtf8(std::string_view bytes);

} // namespace LineBlocks
