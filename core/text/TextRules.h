// The shared text rules: byte containment, ASCII upper-casing, decimal digits, number-field
// parsing, and the numbers shown to the user: grouped thousands and whole percents.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// True when text occurs in line as a run of identical bytes; an empty text is in no line.
bool Contains(std::string_view line, std::string_view text);

// Same as Contains(UpperAscii(line), upperText) without building the upper-cased line.
// upperText must already be upper-cased by UpperAscii.
bool ContainsUpperAscii(std::string_view line, std::string_view upperText);

std::string UpperAscii(std::string_view text);

// '0' to '9' only: no locale is consulted.
constexpr bool IsDecimalDigit(char c) {
    return c >= '0' && c <= '9';
}

// Throws EConvertError "'<text>' is not a valid integer value" on rejection.
std::int32_t ParseInteger(std::string_view text);

// The number's decimal digits with a comma between each group of three: "460,801".
std::string WithThousands(std::uint64_t number);

// The share part of whole in whole percent, rounded down: the share of a file read, part the
// offset reached and whole its size. A part past the whole counts as the whole, and an empty
// whole as done.
int WholePercent(std::uint64_t part, std::uint64_t whole);
