// The elements by symbol and atomic number, as molfiles and SMARTS patterns name them.
#pragma once

#include <cstddef>
#include <string_view>

inline constexpr std::size_t kElementCount = 118;

// The atomic number of an element's symbol ("C", "Cl"); 0 for none.
int ElementNumber(std::string_view symbol);
// The symbol of atomic number, from 1 to kElementCount.
std::string_view ElementSymbol(int number);
