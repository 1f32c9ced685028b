// The table of the elements' symbols.
#include "sd/Elements.h"

#include <algorithm>
#include <array>

namespace {

// By atomic number, from 1.
constexpr std::array<std::string_view, kElementCount> kSymbols = {
    "H",  "He", "Li", "Be", "B",  "C",  "N",  "O",  "F",  "Ne", "Na", "Mg", "Al", "Si", "P",
    "S",  "Cl", "Ar", "K",  "Ca", "Sc", "Ti", "V",  "Cr", "Mn", "Fe", "Co", "Ni", "Cu", "Zn",
    "Ga", "Ge", "As", "Se", "Br", "Kr", "Rb", "Sr", "Y",  "Zr", "Nb", "Mo", "Tc", "Ru", "Rh",
    "Pd", "Ag", "Cd", "In", "Sn", "Sb", "Te", "I",  "Xe", "Cs", "Ba", "La", "Ce", "Pr", "Nd",
    "Pm", "Sm", "Eu", "Gd", "Tb", "Dy", "Ho", "Er", "Tm", "Yb", "Lu", "Hf", "Ta", "W",  "Re",
    "Os", "Ir", "Pt", "Au", "Hg", "Tl", "Pb", "Bi", "Po", "At", "Rn", "Fr", "Ra", "Ac", "Th",
    "Pa", "U",  "Np", "Pu", "Am", "Cm", "Bk", "Cf", "Es", "Fm", "Md", "No", "Lr", "Rf", "Db",
    "Sg", "Bh", "Hs", "Mt", "Ds", "Rg", "Cn", "Nh", "Fl", "Mc", "Lv", "Ts", "Og",
};

// The one-letter symbols by letter, 0 for none: most atoms of most molfiles are these.
constexpr std::array<int, 26> OneLetterNumbers() {
    std::array<int, 26> numbers{};
    for (std::size_t i = 0; i < kSymbols.size(); ++i) {
        if (kSymbols[i].size() == 1) {
            // The symbols stand in order of atomic number, so index plus one is the number: "C" at
            // index 5 puts 6 in slot 2.
            numbers[std::size_t(kSymbols[i][0] - 'A')] = int(i) + 1;
        }
    }
    return numbers;
}

} // namespace

// One-letter symbols are answered from the table by letter, longer ones by a search through
// kSymbols; case must match, so "CL" gives 0.
int ElementNumber(std::string_view symbol) {
    static constexpr std::array<int, 26> kOneLetter = OneLetterNumbers();
    if (symbol.size() == 1) {
        // The range test keeps the index within 0 to 25; a lower-case letter or a digit gives 0.
        return symbol[0] >= 'A' && symbol[0] <= 'Z' ? kOneLetter[std::size_t(symbol[0] - 'A')] : 0;
    }
    const auto* const found = std::ranges::find(kSymbols, symbol);
    // "He" is found at index 1 and gives 2; an empty symbol is not found and gives 0.
    return found == kSymbols.end() ? 0 : int(found - kSymbols.begin()) + 1;
}

std::string_view ElementSymbol(int number) {
    // Nothing is checked here: number must already be in range, since 0 would wrap round to a huge
    // index.
    return kSymbols[std::size_t(number) - 1];
}
