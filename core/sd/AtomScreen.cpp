// The atom screen: element symbols counted in a molfile's atom block, and the elements a SMARTS
// pattern pins its atoms to, read from the pattern's text.
#include "sd/AtomScreen.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <optional>
#include <vector>

namespace {

// By atomic number, from 1.
constexpr std::array<std::string_view, 118> kElements = {
    "H",  "He", "Li", "Be", "B",  "C",  "N",  "O",  "F",  "Ne", "Na", "Mg", "Al", "Si", "P",
    "S",  "Cl", "Ar", "K",  "Ca", "Sc", "Ti", "V",  "Cr", "Mn", "Fe", "Co", "Ni", "Cu", "Zn",
    "Ga", "Ge", "As", "Se", "Br", "Kr", "Rb", "Sr", "Y",  "Zr", "Nb", "Mo", "Tc", "Ru", "Rh",
    "Pd", "Ag", "Cd", "In", "Sn", "Sb", "Te", "I",  "Xe", "Cs", "Ba", "La", "Ce", "Pr", "Nd",
    "Pm", "Sm", "Eu", "Gd", "Tb", "Dy", "Ho", "Er", "Tm", "Yb", "Lu", "Hf", "Ta", "W",  "Re",
    "Os", "Ir", "Pt", "Au", "Hg", "Tl", "Pb", "Bi", "Po", "At", "Rn", "Fr", "Ra", "Ac", "Th",
    "Pa", "U",  "Np", "Pu", "Am", "Cm", "Bk", "Cf", "Es", "Fm", "Md", "No", "Lr", "Rf", "Db",
    "Sg", "Bh", "Hs", "Mt", "Ds", "Rg", "Cn", "Nh", "Fl", "Mc", "Lv", "Ts", "Og",
};

bool IsElement(std::string_view symbol) {
    return std::ranges::find(kElements, symbol) != kElements.end();
}

bool IsUpper(char c) {
    return c >= 'A' && c <= 'Z';
}

bool IsLower(char c) {
    return c >= 'a' && c <= 'z';
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

std::string_view Trimmed(std::string_view text) {
    const std::size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(" \t\r") + 1 - first);
}

std::vector<std::string_view> Lines(std::string_view text) {
    std::vector<std::string_view> lines;
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

std::optional<int> Number(std::string_view text) {
    text = Trimmed(text);
    int value = 0;
    const auto read = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || read.ec != std::errc() || read.ptr != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

// One atom's symbol; false where it is no element, which makes the block wild.
bool CountSymbol(std::string_view symbol, AtomCounts& counts) {
    if (symbol == "D" || symbol == "T") {
        symbol = "H";
    }
    if (!IsElement(symbol)) {
        return false;
    }
    ++counts.elements[std::string(symbol)];
    return true;
}

// Atom lists in V2000 come as the counts line's list count or as "M  ALS" lines.
AtomCounts CountV2000(const std::vector<std::string_view>& lines) {
    AtomCounts counts;
    const std::string_view countsLine = lines[3];
    const std::optional<int> atoms = Number(countsLine.substr(0, 3));
    const std::optional<int> lists =
        Number(countsLine.substr(std::min<std::size_t>(countsLine.size(), 6), 3));
    if (!atoms || *atoms < 0 || std::size_t(*atoms) + 4 > lines.size() || (lists && *lists != 0)) {
        counts.wild = true;
        return counts;
    }
    for (int atom = 0; atom < *atoms; ++atom) {
        const std::string_view line = lines[4 + std::size_t(atom)];
        if (line.size() <= 31 || !CountSymbol(Trimmed(line.substr(31, 3)), counts)) {
            counts.wild = true;
            return counts;
        }
    }
    counts.wild = std::ranges::any_of(
        lines, [](std::string_view line) { return line.starts_with("M  ALS"); });
    return counts;
}

// Atom lines may go on over lines that end with '-'; an atom list's symbol starts with '[' or
// reads NOT, and is no element.
AtomCounts CountV3000(const std::vector<std::string_view>& lines) {
    constexpr std::string_view kPrefix = "M  V30 ";
    AtomCounts counts;
    bool inAtoms = false;
    bool continued = false;
    bool seen = false;
    for (std::string_view line : lines) {
        line = Trimmed(line);
        if (!line.starts_with(kPrefix)) {
            continue;
        }
        const std::string_view body = Trimmed(line.substr(kPrefix.size()));
        const bool continues = body.ends_with('-');
        if (continued) {
            continued = continues;
            continue;
        }
        continued = continues;
        if (body.starts_with("BEGIN ATOM")) {
            inAtoms = true;
            seen = true;
        } else if (body.starts_with("END ATOM")) {
            inAtoms = false;
        } else if (inAtoms) {
            const std::size_t symbolStart = body.find_first_not_of(' ', body.find(' '));
            const std::string_view rest = symbolStart == std::string_view::npos
                                              ? std::string_view()
                                              : body.substr(symbolStart);
            if (!CountSymbol(rest.substr(0, rest.find(' ')), counts)) {
                counts.wild = true;
                return counts;
            }
        }
    }
    counts.wild = !seen || inAtoms;
    return counts;
}

// A SMARTS bracket atom's first primitive where it pins the atom to one element: "#7", "N",
// "n", "Cl"; none where the atom may be of another element, or where its letters read two ways.
std::optional<std::string> BracketElement(std::string_view content) {
    if (content.find_first_of(",!$") != std::string_view::npos) {
        return std::nullopt;
    }
    std::size_t at = 0;
    while (at < content.size() && IsDigit(content[at])) {
        ++at;
    }
    content.remove_prefix(at);
    if (content.starts_with('#')) {
        std::size_t end = 1;
        while (end < content.size() && IsDigit(content[end])) {
            ++end;
        }
        const std::optional<int> number = Number(content.substr(1, end - 1));
        if (!number || *number < 1 || std::size_t(*number) > kElements.size()) {
            return std::nullopt;
        }
        return std::string(kElements[std::size_t(*number) - 1]);
    }
    if (content.empty() || (content.size() > 1 && IsLower(content[1]))) {
        // Two letters: an element of two letters, or one of one and a primitive.
        return content.size() > 1 && content.substr(0, 2) == "Cl" ? std::optional<std::string>("Cl")
                                                                  : std::nullopt;
    }
    const char first = content[0];
    if (IsUpper(first) && first != 'H' && IsElement(content.substr(0, 1))) {
        return std::string(1, first);
    }
    if (std::string_view("bcnops").find(first) != std::string_view::npos) {
        return std::string(1, char(first - 'a' + 'A'));
    }
    return std::nullopt;
}

} // namespace

AtomCounts CountAtoms(std::string_view molfile) {
    const std::vector<std::string_view> lines = Lines(molfile);
    if (lines.size() < 4) {
        return {.elements = {}, .wild = true};
    }
    if (lines[3].find("V3000") != std::string_view::npos) {
        return CountV3000(lines);
    }
    return CountV2000(lines);
}

AtomScreen::AtomScreen(std::string_view smarts) {
    for (std::size_t at = 0; at < smarts.size();) {
        const char c = smarts[at];
        if (c == '[') {
            // Recursive patterns hold brackets of their own.
            std::size_t end = at + 1;
            for (int depth = 1; end < smarts.size(); ++end) {
                depth += smarts[end] == '[' ? 1 : smarts[end] == ']' ? -1 : 0;
                if (depth == 0) {
                    break;
                }
            }
            NeedBracketAtom(smarts.substr(at + 1, end - at - 1));
            at = end + 1;
        } else if (smarts.substr(at, 2) == "Cl" || smarts.substr(at, 2) == "Br") {
            ++needed_[std::string(smarts.substr(at, 2))];
            at += 2;
        } else if (std::string_view("BCNOPSFI").find(c) != std::string_view::npos) {
            ++needed_[std::string(1, c)];
            ++at;
        } else if (std::string_view("bcnops").find(c) != std::string_view::npos) {
            ++needed_[std::string(1, char(c - 'a' + 'A'))];
            ++at;
        } else {
            ++at;
        }
    }
}

void AtomScreen::NeedBracketAtom(std::string_view content) {
    if (const std::optional<std::string> element = BracketElement(content)) {
        ++needed_[*element];
    }
}

bool AtomScreen::MayMatch(const AtomCounts& counts) const {
    if (counts.wild) {
        return true;
    }
    return std::ranges::all_of(needed_, [&counts](const auto& need) {
        const auto held = counts.elements.find(need.first);
        return held != counts.elements.end() && held->second >= need.second;
    });
}
