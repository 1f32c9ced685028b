// The atom screen: elements counted and bonded pairs listed in a molfile's atom and bond blocks,
// and the elements and bonded pairs a SMARTS pattern pins its atoms to, read from the pattern's
// text.
#include "sd/AtomScreen.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <optional>
#include <utility>

namespace {

// By atomic number, from 1.
constexpr std::array<std::string_view, AtomCounts::kElements> kSymbols = {
    "H",  "He", "Li", "Be", "B",  "C",  "N",  "O",  "F",  "Ne", "Na", "Mg", "Al", "Si", "P",
    "S",  "Cl", "Ar", "K",  "Ca", "Sc", "Ti", "V",  "Cr", "Mn", "Fe", "Co", "Ni", "Cu", "Zn",
    "Ga", "Ge", "As", "Se", "Br", "Kr", "Rb", "Sr", "Y",  "Zr", "Nb", "Mo", "Tc", "Ru", "Rh",
    "Pd", "Ag", "Cd", "In", "Sn", "Sb", "Te", "I",  "Xe", "Cs", "Ba", "La", "Ce", "Pr", "Nd",
    "Pm", "Sm", "Eu", "Gd", "Tb", "Dy", "Ho", "Er", "Tm", "Yb", "Lu", "Hf", "Ta", "W",  "Re",
    "Os", "Ir", "Pt", "Au", "Hg", "Tl", "Pb", "Bi", "Po", "At", "Rn", "Fr", "Ra", "Ac", "Th",
    "Pa", "U",  "Np", "Pu", "Am", "Cm", "Bk", "Cf", "Es", "Fm", "Md", "No", "Lr", "Rf", "Db",
    "Sg", "Bh", "Hs", "Mt", "Ds", "Rg", "Cn", "Nh", "Fl", "Mc", "Lv", "Ts", "Og",
};

constexpr int kHydrogen = 1;

// The atomic number of an element's symbol; 0 for none.
int ElementNumber(std::string_view symbol) {
    const auto* const found = std::ranges::find(kSymbols, symbol);
    return found == kSymbols.end() ? 0 : int(found - kSymbols.begin()) + 1;
}

ElementPair Pair(int first, int second) {
    constexpr int kSpan = 128;
    return ElementPair(std::min(first, second) * kSpan + std::max(first, second));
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

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r';
}

// By hand: it runs on every field of every atom and bond line.
std::string_view Trimmed(std::string_view text) {
    while (!text.empty() && IsBlank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && IsBlank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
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

// A V2000 column: blanks, digits, blanks. By hand, as every bond line has two of them.
std::optional<int> ColumnNumber(std::string_view column) {
    std::size_t at = 0;
    while (at < column.size() && column[at] == ' ') {
        ++at;
    }
    const std::size_t start = at;
    int value = 0;
    for (; at < column.size() && IsDigit(column[at]); ++at) {
        value = value * 10 + (column[at] - '0');
    }
    const std::size_t digits = at - start;
    while (at < column.size() && IsBlank(column[at])) {
        ++at;
    }
    if (digits == 0 || at != column.size()) {
        return std::nullopt;
    }
    return value;
}

// The molfile's lines one after another, without a copy.
class Lines {
public:
    explicit Lines(std::string_view text) : rest_(text) {}
    bool Next(std::string_view& line) {
        if (rest_.empty()) {
            return false;
        }
        const std::size_t end = std::min(rest_.find('\n'), rest_.size());
        line = rest_.substr(0, end);
        rest_.remove_prefix(std::min(end + 1, rest_.size()));
        return true;
    }

private:
    std::string_view rest_;
};

// One atom's symbol; 0 where it is no element, which makes the block wild.
int CountSymbol(std::string_view symbol, AtomCounts& counts) {
    const int element = symbol == "D" || symbol == "T" ? kHydrogen : ElementNumber(symbol);
    ++counts.elements[std::size_t(element)];
    return element;
}

// The word of text that starts at at, and at moved past it and the blanks after it.
std::string_view Word(std::string_view text, std::size_t& at) {
    const std::size_t end = std::min(text.find(' ', at), text.size());
    const std::string_view word = text.substr(at, end - at);
    at = std::min(text.find_first_not_of(' ', end), text.size());
    return word;
}

// Atom lists in V2000 come as the counts line's list count or as "M  ALS" lines; a bond line
// that names no atom of the block leaves the pairs unread.
AtomCounts CountV2000(std::string_view countsLine, Lines& lines) {
    AtomCounts counts;
    const auto field = [countsLine](std::size_t column) {
        return ColumnNumber(countsLine.substr(std::min(countsLine.size(), column), 3));
    };
    const std::optional<int> atoms = field(0);
    const std::optional<int> bonds = field(3);
    const std::optional<int> lists = field(6);
    if (!atoms || *atoms < 0 || (lists && *lists != 0)) {
        counts.wild = true;
        return counts;
    }
    // Room for as many as a molecule that can be read holds, whatever the counts line says.
    constexpr int kMostReserved = 10000;
    std::vector<int> elements;
    elements.reserve(std::size_t(std::min(*atoms, kMostReserved)));
    counts.bonded.reserve(std::size_t(std::clamp(bonds.value_or(0), 0, kMostReserved)));
    std::string_view line;
    for (int atom = 0; atom < *atoms; ++atom) {
        if (!lines.Next(line) || line.size() <= 31) {
            counts.wild = true;
            return counts;
        }
        elements.push_back(CountSymbol(Trimmed(line.substr(31, 3)), counts));
        if (elements.back() == 0) {
            counts.wild = true;
            return counts;
        }
    }
    counts.bondsRead = bonds && *bonds >= 0;
    for (int bond = 0; lines.Next(line); ++bond) {
        counts.wild = counts.wild || line.starts_with("M  ALS");
        if (!counts.bondsRead || bond >= *bonds) {
            continue;
        }
        const std::optional<int> first = ColumnNumber(line.substr(0, 3));
        const std::optional<int> second =
            ColumnNumber(line.substr(std::min<std::size_t>(line.size(), 3), 3));
        counts.bondsRead =
            first && second && *first >= 1 && *first <= *atoms && *second >= 1 && *second <= *atoms;
        if (counts.bondsRead) {
            counts.bonded.push_back(
                Pair(elements[std::size_t(*first - 1)], elements[std::size_t(*second - 1)]));
        }
    }
    return counts;
}

// The V3000 atom lines' own numbers name the atoms in the bond lines.
class V3000Reader {
public:
    AtomCounts Read(Lines& lines) {
        constexpr std::string_view kPrefix = "M  V30 ";
        bool continued = false;
        std::string_view line;
        while (!counts_.wild && lines.Next(line)) {
            line = Trimmed(line);
            if (!line.starts_with(kPrefix)) {
                continue;
            }
            std::string_view body = Trimmed(line.substr(kPrefix.size()));
            const bool continues = body.ends_with('-');
            if (std::exchange(continued, continues)) {
                continue;
            }
            if (continues) {
                body.remove_suffix(1);
            }
            Take(body, continues);
        }
        counts_.wild = counts_.wild || atomBlocks_ == 0 || block_ == Block::Atoms;
        counts_.bondsRead = bondsKnown_ && atomBlocks_ == 1 && block_ == Block::None &&
                            bondsDeclared_ == counts_.bonded.size();
        return counts_;
    }

private:
    enum class Block { None, Atoms, Bonds };

    // A line that goes on may cut its last word, so only the words before it are read.
    void Take(std::string_view body, bool continues) {
        if (body.starts_with("COUNTS ")) {
            std::size_t at = body.find_first_not_of(' ', 6);
            Word(body, at);
            const std::optional<int> bonds = Number(Word(body, at));
            bondsKnown_ = bondsKnown_ && bonds && *bonds >= 0 && !continues;
            bondsDeclared_ = bonds ? std::size_t(std::max(*bonds, 0)) : 0;
        } else if (body.starts_with("BEGIN ATOM")) {
            block_ = Block::Atoms;
            ++atomBlocks_;
        } else if (body.starts_with("BEGIN BOND")) {
            block_ = Block::Bonds;
        } else if (body.starts_with("END ")) {
            block_ = Block::None;
        } else if (block_ == Block::Atoms) {
            TakeAtom(body, continues);
        } else if (block_ == Block::Bonds) {
            TakeBond(body, continues);
        }
    }

    void TakeAtom(std::string_view body, bool continues) {
        std::size_t at = 0;
        const std::optional<int> index = Number(Word(body, at));
        const std::string_view symbol = Word(body, at);
        const int element = continues && at == body.size() ? 0 : CountSymbol(symbol, counts_);
        if (element == 0) {
            counts_.wild = true;
            return;
        }
        constexpr int kMostIndex = 1 << 20;
        if (!index || *index < 1 || *index > kMostIndex) {
            bondsKnown_ = false;
            return;
        }
        elements_.resize(std::max(elements_.size(), std::size_t(*index) + 1));
        elements_[std::size_t(*index)] = element;
    }

    void TakeBond(std::string_view body, bool continues) {
        std::size_t at = 0;
        Word(body, at);
        Word(body, at);
        const std::optional<int> first = Number(Word(body, at));
        const std::optional<int> second = Number(Word(body, at));
        const auto element = [this](const std::optional<int>& index) {
            return index && *index >= 1 && std::size_t(*index) < elements_.size()
                       ? elements_[std::size_t(*index)]
                       : 0;
        };
        if ((continues && at == body.size()) || element(first) == 0 || element(second) == 0) {
            bondsKnown_ = false;
            return;
        }
        counts_.bonded.push_back(Pair(element(first), element(second)));
    }

    AtomCounts counts_;
    std::vector<int> elements_;
    Block block_ = Block::None;
    int atomBlocks_ = 0;
    std::size_t bondsDeclared_ = 0;
    bool bondsKnown_ = true;
};

// A SMARTS bracket atom's first primitive where it pins the atom to one element: "#7", "N",
// "n", "Cl"; 0 where the atom may be of another element, or where its letters read two ways.
int BracketElement(std::string_view content) {
    if (content.find_first_of(",!$") != std::string_view::npos) {
        return 0;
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
        return number && *number >= 1 && std::size_t(*number) <= AtomCounts::kElements ? *number
                                                                                       : 0;
    }
    if (content.empty() || (content.size() > 1 && IsLower(content[1]))) {
        // Two letters: an element of two letters, or one of one and a primitive.
        return content.starts_with("Cl") ? ElementNumber("Cl") : 0;
    }
    const char first = content[0];
    if (IsUpper(first) && first != 'H') {
        return ElementNumber(content.substr(0, 1));
    }
    return std::string_view("bcnops").find(first) != std::string_view::npos
               ? ElementNumber(std::string(1, char(first - 'a' + 'A')))
               : 0;
}

// A pattern's atoms, each pinned to an element or not (0), and its bonds between them, read as
// the SMARTS grammar goes: branches, ring closures, '.' between parts. The pattern ends at a
// blank, as the library reads it; anything the reader does not know leaves the bonds unfollowed.
struct PatternGraph {
    std::vector<int> atoms;
    std::vector<std::pair<std::size_t, std::size_t>> bonds;
    bool followed = true;

    explicit PatternGraph(std::string_view smarts) {
        smarts = smarts.substr(0, std::min(smarts.find_first_of(" \t\r\n"), smarts.size()));
        for (std::size_t at = 0; at < smarts.size();) {
            at = Step(smarts, at);
        }
    }

private:
    static constexpr std::size_t kNone = std::size_t(-1);

    // Reads the token at at; returns where the next one starts.
    std::size_t Step(std::string_view smarts, std::size_t at) {
        const char c = smarts[at];
        const std::string_view two = smarts.substr(at, 2);
        if (c == '[') {
            // Recursive patterns hold brackets of their own.
            std::size_t end = at + 1;
            for (int depth = 1; end < smarts.size(); ++end) {
                depth += smarts[end] == '[' ? 1 : smarts[end] == ']' ? -1 : 0;
                if (depth == 0) {
                    break;
                }
            }
            AddAtom(BracketElement(smarts.substr(at + 1, end - at - 1)));
            return end + 1;
        }
        if (two == "Cl" || two == "Br") {
            AddAtom(ElementNumber(two));
            return at + 2;
        }
        if (std::string_view("BCNOPSFI").find(c) != std::string_view::npos) {
            AddAtom(ElementNumber(std::string_view(&c, 1)));
        } else if (std::string_view("bcnops").find(c) != std::string_view::npos) {
            AddAtom(ElementNumber(std::string(1, char(c - 'a' + 'A'))));
        } else if (c == '*' || c == 'A' || c == 'a') {
            AddAtom(0);
        } else if (c == '(') {
            branches_.push_back(previous_);
        } else if (c == ')' && !branches_.empty()) {
            previous_ = branches_.back();
            branches_.pop_back();
        } else if (c == '.') {
            previous_ = kNone;
        } else if (IsDigit(c)) {
            Close(c - '0');
        } else if (c == '%') {
            return CloseNumbered(smarts, at);
        } else if (std::string_view("-=#:~@/\\!&,;$?").find(c) == std::string_view::npos) {
            followed = false;
        }
        return at + 1;
    }

    void AddAtom(int element) {
        atoms.push_back(element);
        if (previous_ != kNone) {
            bonds.emplace_back(previous_, atoms.size() - 1);
        }
        previous_ = atoms.size() - 1;
    }

    // "%12" or "%(123)".
    std::size_t CloseNumbered(std::string_view smarts, std::size_t at) {
        const bool parenthesised = smarts.substr(at + 1, 1) == "(";
        const std::size_t start = at + (parenthesised ? 2 : 1);
        const std::size_t end =
            parenthesised ? std::min(smarts.find(')', start), smarts.size()) : start + 2;
        const std::optional<int> number = Number(smarts.substr(start, end - start));
        if (!number) {
            followed = false;
            return smarts.size();
        }
        Close(*number);
        return end + (parenthesised ? 1 : 0);
    }

    void Close(int ring) {
        if (previous_ == kNone) {
            followed = false;
            return;
        }
        const auto open = open_.find(ring);
        if (open == open_.end()) {
            open_.emplace(ring, previous_);
            return;
        }
        bonds.emplace_back(open->second, previous_);
        open_.erase(open);
    }

    std::size_t previous_ = kNone;
    std::vector<std::size_t> branches_;
    std::map<int, std::size_t> open_;
};

template <typename Number> void SortUnique(std::vector<Number>& numbers) {
    std::ranges::sort(numbers);
    numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
}

} // namespace

std::map<std::string, int, std::less<>> AtomCounts::Elements() const {
    std::map<std::string, int, std::less<>> bySymbol;
    for (std::size_t element = 1; element < elements.size(); ++element) {
        if (elements[element] > 0) {
            bySymbol.emplace(kSymbols[element - 1], elements[element]);
        }
    }
    return bySymbol;
}

AtomCounts CountAtoms(std::string_view molfile) {
    Lines lines(molfile);
    std::string_view line;
    for (int header = 0; header < 4; ++header) {
        if (!lines.Next(line)) {
            return {.elements = {}, .bonded = {}, .wild = true, .bondsRead = false};
        }
    }
    AtomCounts counts = line.find("V3000") != std::string_view::npos ? V3000Reader().Read(lines)
                                                                     : CountV2000(line, lines);
    SortUnique(counts.bonded);
    return counts;
}

AtomScreen::AtomScreen(std::string_view smarts) {
    const PatternGraph graph(smarts);
    std::map<int, int> needed;
    for (const int element : graph.atoms) {
        if (element != 0) {
            ++needed[element];
        }
    }
    needed_.assign(needed.begin(), needed.end());
    if (!graph.followed) {
        return;
    }
    for (const auto& [first, second] : graph.bonds) {
        if (graph.atoms[first] != 0 && graph.atoms[second] != 0) {
            pairs_.push_back(Pair(graph.atoms[first], graph.atoms[second]));
        }
    }
    SortUnique(pairs_);
}

bool AtomScreen::MayMatch(const AtomCounts& counts) const {
    if (counts.wild) {
        return true;
    }
    const bool counted = std::ranges::all_of(needed_, [&counts](const std::pair<int, int>& need) {
        return counts.elements[std::size_t(need.first)] >= need.second;
    });
    return counted && (!counts.bondsRead || std::ranges::includes(counts.bonded, pairs_));
}

std::map<std::string, int, std::less<>> AtomScreen::Needed() const {
    std::map<std::string, int, std::less<>> bySymbol;
    for (const auto& [element, count] : needed_) {
        bySymbol.emplace(kSymbols[std::size_t(element) - 1], count);
    }
    return bySymbol;
}

std::vector<std::string> AtomScreen::NeededPairs() const {
    std::vector<std::string> pairs;
    for (const ElementPair pair : pairs_) {
        constexpr int kSpan = 128;
        pairs.push_back(std::string(kSymbols[std::size_t(pair / kSpan) - 1]) + "-" +
                        std::string(kSymbols[std::size_t(pair % kSpan) - 1]));
    }
    return pairs;
}
