// Bulk byte scans over a block: substring search (exact or ignoring ASCII case) and byte
// counting, vectorised with SSE2 where the compiler targets it and plain loops elsewhere.
#pragma once

#include <cstddef>
#include <string_view>

namespace ByteScan {

inline constexpr std::size_t npos = std::string_view::npos;

// The capital of an ASCII small letter; every other byte, 0x80 to 0xFF included, unchanged.
constexpr char UpperAsciiByte(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 0x20) : c;
}

// Offset of the first occurrence of pattern in text, or npos; an empty pattern is never found.
std::size_t Find(std::string_view text, std::string_view pattern);

// As Find, with every ASCII letter of text compared as its capital; upperPattern must already
// be upper-cased by UpperAscii.
std::size_t FindUpperAscii(std::string_view text, std::string_view upperPattern);

// Offset of the last occurrence of pattern in text, or npos.
std::size_t FindLast(std::string_view text, std::string_view pattern);

// Where the n-th occurrence (n >= 1) of byte stands in text; when text holds fewer than n,
// offset is npos and count tells how many it holds.
struct NthByte {
    std::size_t offset;
    std::size_t count;
};
NthByte FindNthByte(std::string_view text, char byte, std::size_t n);

// Offset of the first byte of text that is a or b, or npos.
std::size_t FindEitherByte(std::string_view text, char a, char b);

// As FindNthByte for the bytes lead and follow together, where a follow directly after a lead
// counts with that lead, not on its own; the first byte of text follows no lead.
NthByte FindNthOfPair(std::string_view text, char lead, char follow, std::size_t n);

} // namespace ByteScan
