// The shared text rules: byte containment, ASCII upper-casing, number-field parsing and the
// grouping of numbers shown to the user.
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

// Throws EConvertError "'<text>' is not a valid integer value" on rejection.
std::int32_t ParseInteger(std::string_view text);

// The number's decimal digits with a comma between each group of three: "460,801".
std::string WithThousands(std::uint64_t number);
