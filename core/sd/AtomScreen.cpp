// The atom screen: elements counted and bonded pairs listed in a molfile's atom and bond blocks,
// and the elements and bonded pairs a SMARTS pattern pins its atoms to, read from the pattern's
// text.
#include "sd/AtomScreen.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <optional>
#include <utility>

#include "sd/Elements.h"
#include "sd/SmartsGraph.h"

namespace {

constexpr int kHydrogen = 1;

// Ordering the two elements first makes a bond give the same key whichever end is listed first:
// carbon and nitrogen (6, 7) become 6 * 128 + 7 = 775 either way round. Atomic numbers must stay
// below the span of 128, or two pairs could share a key; NeededPairs takes the key apart with the
// same span.
ElementPair Pair(int first, int second) {
    constexpr int kSpan = 128;
    return ElementPair(std::min(first, second) * kSpan + std::max(first, second));
}

// The sorted order matters as much as the uniqueness: std::ranges::includes in MayMatch needs both
// of its ranges ascending.
template <typename Number> void SortUnique(std::vector<Number>& numbers) {
    std::ranges::sort(numbers);
    numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
}

// Each bond's two ends, as the atom's index, its element and its neighbour's, both heavy atoms.
using Neighbours = std::vector<std::uint64_t>;

// Each bond is entered once from either end, so an atom with two oxygens leaves two equal entries
// that sorting brings together. Bonds to hydrogen are left out on the pattern's side and the
// molecule's alike, since both go through here.
void NoteBond(Neighbours& neighbours, int first, int firstElement, int second, int secondElement) {
    if (firstElement == kHydrogen || secondElement == kHydrogen) {
        return;
    }
    constexpr int kElementBits = 8;
    const auto end = [](int atom, int element, int neighbour) {
        // The atom's index takes the bits from 16 up, its element bits 8 to 15 and the neighbour's
        // element bits 0 to 7. Atom 5, a carbon bonded to a nitrogen, gives 5 << 16 | 6 << 8 | 7.
        // CrowdedAtoms unpacks this layout.
        return std::uint64_t(atom) << (2 * kElementBits) | std::uint64_t(element) << kElementBits |
               std::uint64_t(neighbour);
    };
    neighbours.push_back(end(first, firstElement, secondElement));
    neighbours.push_back(end(second, secondElement, firstElement));
}

// Neighbour counts are capped here, and Crowded leaves room for least values from 0 to this
// number, so raising it changes every key.
constexpr int kMostCrowded = 3;

// Packs the three numbers so that different ones cannot collide: a carbon with at least two
// oxygens is (6 * 128 + 8) * 4 + 2 = 3106, and with at least three, 3107.
CrowdedAtom Crowded(int element, int neighbour, int least) {
    constexpr int kSpan = 128;
    return CrowdedAtom((element * kSpan + neighbour) * (kMostCrowded + 1) + least);
}

// A bond listed twice counts twice: the screen errs towards sending a record on.
std::vector<CrowdedAtom> CrowdedAtoms(Neighbours& neighbours) {
    std::ranges::sort(neighbours);
    std::vector<CrowdedAtom> crowded;
    constexpr std::uint64_t kByte = 0xFF;
    // Each pass takes one run of equal entries, that is, one atom's neighbours of one element; the
    // run's length is how many of them it has.
    for (std::size_t from = 0; from < neighbours.size();) {
        std::size_t end = from + 1;
        while (end < neighbours.size() && neighbours[end] == neighbours[from]) {
            ++end;
        }
        // The mask drops the atom's index, which has done its work in the sorting: a pattern's
        // atoms and a molecule's are numbered independently, so only the elements may go into the
        // key.
        const auto element = int(neighbours[from] >> 8 & kByte);
        const auto neighbour = int(neighbours[from] & kByte);
        // A run of three gives the keys for 2 and for 3, so a molecule's atom with three such
        // neighbours also answers a pattern that asks for two by plain lookup. A run of one gives
        // none, and a run of five gives the same two keys as a run of three.
        for (int least = 2; least <= std::min(int(end - from), kMostCrowded); ++least) {
            crowded.push_back(Crowded(element, neighbour, least));
        }
        from = end;
    }
    SortUnique(crowded);
    return crowded;
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// The carriage return counts as blank because Lines cuts at the line feed alone and leaves it at
// the end of a line with Windows endings.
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
    // The number must fill the whole trimmed text: "12a", an empty word and a value too large for
    // int all give none, while a leading minus is read, so callers check the range themselves.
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
    // Anything left after the digits and the blanks refuses the column: "1 2" stops at the 2, and
    // "-1" has no digits at its start. The callers pass at most three characters, so value stays
    // within 999 and cannot overflow.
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
        // A last line without a line feed runs to the end of the text. A line feed at the very end
        // does not produce a further empty line, though empty lines in between are returned.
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
    // Symbols that are no element are tallied in slot 0, which is why the loops over the counts
    // start at 1.
    ++counts.elements[std::size_t(element)];
    return element;
}

// The word of text that starts at at, and at moved past it and the blanks after it.
std::string_view Word(std::string_view text, std::size_t& at) {
    // With at already at the end of text the word is empty and at stays put, so a caller can read
    // on past a short line and let Number refuse the empty word.
    const std::size_t end = std::min(text.find(' ', at), text.size());
    const std::string_view word = text.substr(at, end - at);
    at = std::min(text.find_first_not_of(' ', end), text.size());
    return word;
}

// Atom lists in V2000 come as the counts line's list count or as "M  ALS" lines; a bond line
// that names no atom of the block leaves the pairs unread.
AtomCounts CountV2000(std::string_view countsLine, Lines& lines) {
    AtomCounts counts;
    // Fields are three characters wide and may touch, so they are cut by position and not by
    // blanks. The min keeps substr from throwing on a short line, whose absent field then reads as
    // none.
    const auto field = [countsLine](std::size_t column) {
        return ColumnNumber(countsLine.substr(std::min(countsLine.size(), column), 3));
    };
    const std::optional<int> atoms = field(0);
    const std::optional<int> bonds = field(3);
    const std::optional<int> lists = field(6);
    // Without an atom count nothing can be screened, while an absent list field is let pass.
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
        // The symbol stands in the three characters from position 31, left or right aligned, hence
        // the trimming.
        elements.push_back(CountSymbol(Trimmed(line.substr(31, 3)), counts));
        if (elements.back() == 0) {
            counts.wild = true;
            return counts;
        }
    }
    // From here on bondsRead turns false at the first bond line that cannot be used, and the
    // loop's check then keeps it so.
    counts.bondsRead = bonds && *bonds >= 0;
    Neighbours neighbours;
    // The loop runs on past the bond block to the end of the molfile, because "M  ALS" lines stand
    // in the properties after it; leaving at the last bond would miss them.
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
            // Bond lines number the atoms from 1, the vector from 0.
            const int firstElement = elements[std::size_t(*first - 1)];
            const int secondElement = elements[std::size_t(*second - 1)];
            counts.bonded.push_back(Pair(firstElement, secondElement));
            NoteBond(neighbours, *first, firstElement, *second, secondElement);
        }
    }
    counts.crowded = CrowdedAtoms(neighbours);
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
            // The line after one ending in "-" is the rest of that entry, not a new one. Of three
            // lines where the first two end in "-", only the first is taken; the exchange passes
            // the second's own "-" on, so the third is skipped too.
            if (std::exchange(continued, continues)) {
                continue;
            }
            if (continues) {
                body.remove_suffix(1);
            }
            Take(body, continues);
        }
        // An atom block that never met its END line may be missing atoms, and a count that is too
        // low would screen a match away, so it makes the record wild.
        counts_.wild = counts_.wild || atomBlocks_ == 0 || block_ == Block::Atoms;
        // The pairs are believed only if every entry could be used, one atom block gave the
        // numbers their meaning, the last block was closed and as many bonds were read as
        // declared. The comparison needs bonded with its duplicates still in it.
        counts_.bondsRead = bondsKnown_ && atomBlocks_ == 1 && block_ == Block::None &&
                            bondsDeclared_ == counts_.bonded.size();
        counts_.crowded = CrowdedAtoms(neighbours_);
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
            // The bond count is the second word after COUNTS. A count that is unreadable, negative
            // or on a line that goes on gives up the bonds, but leaves the element counts in use.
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
        // If the line goes on right after the symbol, the symbol may be cut: "C" could be the
        // start of "Cl". It is then treated as no element instead of being counted as carbon.
        const int element = continues && at == body.size() ? 0 : CountSymbol(symbol, counts_);
        if (element == 0) {
            counts_.wild = true;
            return;
        }
        constexpr int kMostIndex = 1 << 20;
        // By now the atom has been counted, so an unusable index costs only the bonds. The upper
        // limit keeps a single large index from growing elements_ without bound.
        if (!index || *index < 1 || *index > kMostIndex) {
            bondsKnown_ = false;
            return;
        }
        // The vector only grows, and the numbers skipped over are filled with 0, which TakeBond
        // takes as an unknown atom.
        elements_.resize(std::max(elements_.size(), std::size_t(*index) + 1));
        elements_[std::size_t(*index)] = element;
    }

    void TakeBond(std::string_view body, bool continues) {
        std::size_t at = 0;
        // Steps over the bond's own number and its type, so that the next two words are the atoms.
        Word(body, at);
        Word(body, at);
        const std::optional<int> first = Number(Word(body, at));
        const std::optional<int> second = Number(Word(body, at));
        const auto element = [this](const std::optional<int>& index) {
            return index && *index >= 1 && std::size_t(*index) < elements_.size()
                       ? elements_[std::size_t(*index)]
                       : 0;
        };
        // A second atom number at the very end of a line that goes on may be cut, as 12 from 123,
        // and would name the wrong atom. An atom not listed before the bond also gives up the
        // pairs.
        if ((continues && at == body.size()) || element(first) == 0 || element(second) == 0) {
            bondsKnown_ = false;
            return;
        }
        counts_.bonded.push_back(Pair(element(first), element(second)));
        NoteBond(neighbours_, *first, element(first), *second, element(second));
    }

    AtomCounts counts_;
    // By the atom's own number in the file, not by its position; 0 where no atom has that number.
    std::vector<int> elements_;
    Neighbours neighbours_;
    Block block_ = Block::None;
    int atomBlocks_ = 0;
    std::size_t bondsDeclared_ = 0;
    // Starts true and is only ever cleared, so one bad entry settles it for the whole record.
    bool bondsKnown_ = true;
};

// The pair's bit in AtomSummary::pairs.
std::uint64_t PairBit(std::uint32_t pair) {
    // The product wraps at 64 bits and its top six bits pick one of 64 places: carbon with carbon
    // (774) falls on bit 22, carbon with nitrogen (775) on bit 62. Different keys may share a bit,
    // which can let a record through but not hold one back.
    constexpr std::uint64_t kSpread = 0x9E3779B97F4A7C15ULL;
    constexpr int kTopSix = 58;
    return std::uint64_t{1} << ((pair * kSpread) >> kTopSix);
}

// The element's place in AtomSummary::kCounted; none for another.
std::optional<std::size_t> CountedSlot(int element) {
    const auto* const found = std::ranges::find(AtomSummary::kCounted, element);
    if (found == AtomSummary::kCounted.end()) {
        return std::nullopt;
    }
    return std::size_t(found - AtomSummary::kCounted.begin());
}

// The largest value four bits hold; it serves as the mask for reading a count and as the mark for
// "this many or more".
constexpr int kMostCounted = 15;
constexpr int kBitsPerWord = 64;

} // namespace

std::map<std::string, int, std::less<>> AtomCounts::Elements() const {
    std::map<std::string, int, std::less<>> bySymbol;
    for (std::size_t element = 1; element < elements.size(); ++element) {
        if (elements[element] > 0) {
            bySymbol.emplace(ElementSymbol(int(element)), elements[element]);
        }
    }
    return bySymbol;
}

AtomCounts CountAtoms(std::string_view molfile) {
    Lines lines(molfile);
    std::string_view line;
    // After the loop line holds the fourth line, the counts line, and lines stands at the first
    // line after it, where both readers expect to begin.
    for (int header = 0; header < 4; ++header) {
        if (!lines.Next(line)) {
            return {.elements = {}, .bonded = {}, .crowded = {}, .wild = true, .bondsRead = false};
        }
    }
    AtomCounts counts = line.find("V3000") != std::string_view::npos ? V3000Reader().Read(lines)
                                                                     : CountV2000(line, lines);
    // Done only now because the V3000 reader compares the number of bonds, repeats included, with
    // the declared one. The crowded keys come sorted from CrowdedAtoms.
    SortUnique(counts.bonded);
    return counts;
}

AtomScreen::AtomScreen(std::string_view smarts) {
    const SmartsGraph graph(smarts);
    std::map<int, int> needed;
    for (const int element : graph.atoms) {
        if (element != 0) {
            // Two atoms pinned to nitrogen need two nitrogens in the molecule, since a match gives
            // each pattern atom an atom of its own.
            ++needed[element];
        }
    }
    needed_.assign(needed.begin(), needed.end());
    // The empty pairs_ and crowded_ then pass every check in MayMatch, and the screen rests on the
    // element counts alone.
    if (!graph.followed) {
        return;
    }
    // A bond written twice between two atoms is one bond to the chemistry.
    std::vector<std::pair<std::size_t, std::size_t>> bonds;
    for (const auto& [first, second] : graph.bonds) {
        if (graph.atoms[first] != 0 && graph.atoms[second] != 0 && first != second) {
            pairs_.push_back(Pair(graph.atoms[first], graph.atoms[second]));
            // The lower index goes first so that a bond written from either end is the same entry
            // and SortUnique can drop the repeat. Left in, a repeated carbon-oxygen bond would ask
            // for a carbon with two oxygens and lose molecules that match.
            bonds.emplace_back(std::min(first, second), std::max(first, second));
        }
    }
    SortUnique(pairs_);
    SortUnique(bonds);
    Neighbours neighbours;
    for (const auto& [first, second] : bonds) {
        NoteBond(neighbours, int(first), graph.atoms[first], int(second), graph.atoms[second]);
    }
    crowded_ = CrowdedAtoms(neighbours);
}

AtomSummary Summarize(const AtomCounts& counts) {
    AtomSummary summary{.wild = counts.wild, .bondsRead = counts.bondsRead};
    for (std::size_t element = 1; element < counts.elements.size(); ++element) {
        if (counts.elements[element] == 0) {
            continue;
        }
        // One bit for each element: chlorine (17) is bit 17 of the first word, platinum (78) bit
        // 14 of the second.
        summary.elements[element / kBitsPerWord] |= std::uint64_t{1} << (element % kBitsPerWord);
        if (const std::optional<std::size_t> slot = CountedSlot(int(element))) {
            const auto count = std::uint8_t(std::min(counts.elements[element], kMostCounted));
            // Two counts share a byte, the even slot in its lower half. Oxygen is slot 3, so two
            // oxygens put 2 << 4 into byte 1, beside nitrogen's count from slot 2. MayMatch reads
            // them back by the same arithmetic.
            summary.counts[*slot / 2] |= std::uint8_t(count << (*slot % 2 * 4));
        }
    }
    for (const ElementPair pair : counts.bonded) {
        summary.pairs |= PairBit(pair);
    }
    for (const CrowdedAtom atom : counts.crowded) {
        summary.crowded |= PairBit(atom);
    }
    return summary;
}

// An element outside kCounted, or counted as kMostCounted, may have as many atoms as are needed.
bool AtomScreen::MayMatch(const AtomSummary& summary) const {
    if (summary.wild) {
        return true;
    }
    const bool counted = std::ranges::all_of(needed_, [&summary](const std::pair<int, int>& need) {
        const auto element = std::size_t(need.first);
        // Presence is tested before the count because an element outside kCounted has no count to
        // show that it is absent.
        if ((summary.elements[element / kBitsPerWord] >> (element % kBitsPerWord) & 1U) == 0) {
            return false;
        }
        const std::optional<std::size_t> slot = CountedSlot(need.first);
        const int count =
            slot ? summary.counts[*slot / 2] >> (*slot % 2 * 4) & kMostCounted : kMostCounted;
        // A stored 15 passes a need for 20 carbons, as the record may hold more than could be
        // stored; a stored 2 fails a need for 3.
        return count == kMostCounted || count >= need.second;
    });
    const auto has = [](std::uint64_t bits) {
        return [bits](std::uint32_t key) { return (bits & PairBit(key)) != 0; };
    };
    // Pairs and crowded atoms are looked at only where the bonds were read, since a partly read
    // block would lack bits that the molecule has.
    return counted && (!summary.bondsRead || (std::ranges::all_of(pairs_, has(summary.pairs)) &&
                                              std::ranges::all_of(crowded_, has(summary.crowded))));
}

bool AtomScreen::MayMatch(const AtomCounts& counts) const {
    if (counts.wild) {
        return true;
    }
    const bool counted = std::ranges::all_of(needed_, [&counts](const std::pair<int, int>& need) {
        return counts.elements[std::size_t(need.first)] >= need.second;
    });
    // Exact where the summary's version is hashed: each needed key must itself be among the
    // molecule's. Both sides are ascending, as includes requires, and come from the same Pair and
    // Crowded.
    return counted && (!counts.bondsRead || (std::ranges::includes(counts.bonded, pairs_) &&
                                             std::ranges::includes(counts.crowded, crowded_)));
}

std::map<std::string, int, std::less<>> AtomScreen::Needed() const {
    std::map<std::string, int, std::less<>> bySymbol;
    for (const auto& [element, count] : needed_) {
        bySymbol.emplace(ElementSymbol(element), count);
    }
    return bySymbol;
}

std::vector<std::string> AtomScreen::NeededPairs() const {
    std::vector<std::string> pairs;
    for (const ElementPair pair : pairs_) {
        constexpr int kSpan = 128;
        // Undoes Pair: 775 / 128 is 6 and 775 % 128 is 7, giving "C-N", with the lower atomic
        // number first whatever the pattern's order.
        pairs.push_back(std::string(ElementSymbol(pair / kSpan)) + "-" +
                        std::string(ElementSymbol(pair % kSpan)));
    }
    return pairs;
}
