// The shared text rules: byte containment, ASCII upper-casing and number-field parsing.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// True when text occurs in line as a run of identical bytes; an empty text is in no line.
bool Contains(std::string_view line, std::string_view text);

// Same as Contains(UpperAscii(line), upperText) without building the upper-cased line.
// upperText must already be upper-cased by UpperAscii.
bool ContainsUpperAscii(std::string_view line, std::string_view upperText);

// The capital of an ASCII small letter; every other byte, 0x80 to 0xFF included, unchanged.
constexpr char UpperAsciiByte(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 0x20) : c;
}

std::string UpperAscii(std::string_view text);

// Throws EConvertError "'<text>' is not a valid integer value" on rejection.
std::int32_t ParseInteger(std::string_view text);
