// Reading a SMARTS pattern's text: its tokens, the elements its atoms pin, and its bonds.
#include "sd/SmartsGraph.h"

#include <algorithm>
#include <charconv>
#include <optional>
#include <string>

#include "sd/Elements.h"

namespace {

bool IsUpper(char c) {
    return c >= 'A' && c <= 'Z';
}

bool IsLower(char c) {
    return c >= 'a' && c <= 'z';
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// The whole text must be one number: "12a" stops the reading at 'a' and gives none, as do an empty
// text and a number too large for an int.
std::optional<int> Number(std::string_view text) {
    int value = 0;
    const auto read = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || read.ec != std::errc() || read.ptr != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

// A SMARTS bracket atom's first primitive where it pins the atom to one element: "#7", "N",
// "n", "Cl"; 0 where the atom may be of another element, or where its letters read two ways.
int BracketElement(std::string_view content) {
    // A list, a negation or a recursion anywhere in the brackets may let in another element, so
    // the whole atom is left unpinned before its first letter is looked at.
    if (content.find_first_of(",!$") != std::string_view::npos) {
        return 0;
    }
    std::size_t at = 0;
    while (at < content.size() && IsDigit(content[at])) {
        ++at;
    }
    // An isotope may stand ahead of the symbol: "13C" is read on as "C", and digits alone leave
    // nothing to pin.
    content.remove_prefix(at);
    if (content.starts_with('#')) {
        std::size_t end = 1;
        while (end < content.size() && IsDigit(content[end])) {
            ++end;
        }
        const std::optional<int> number = Number(content.substr(1, end - 1));
        // "#7" gives 7. "#" without digits, "#0" and numbers past the known elements give 0, so a
        // pinned atom's number stays within 1 to kElementCount.
        return number && *number >= 1 && std::size_t(*number) <= kElementCount ? *number : 0;
    }
    if (content.empty() || (content.size() > 1 && IsLower(content[1]))) {
        // Two letters: an element of two letters, or one of one and a primitive.
        return content.starts_with("Cl") ? ElementNumber("Cl") : 0;
    }
    const char first = content[0];
    // 'H' is left out because in brackets it may also be a hydrogen count; it falls through to 0.
    if (IsUpper(first) && first != 'H') {
        return ElementNumber(content.substr(0, 1));
    }
    // Aromatic atoms are written in lower case and raised to find the element: 'n' becomes 'N'.
    return std::string_view("bcnops").find(first) != std::string_view::npos
               ? ElementNumber(std::string(1, char(first - 'a' + 'A')))
               : 0;
}

} // namespace

SmartsGraph::SmartsGraph(std::string_view smarts) {
    // Without a blank find_first_of gives npos, and the minimum then keeps the whole text.
    smarts = smarts.substr(0, std::min(smarts.find_first_of(" \t\r\n"), smarts.size()));
    for (std::size_t at = 0; at < smarts.size();) {
        at = Step(smarts, at);
    }
}

std::size_t SmartsGraph::Step(std::string_view smarts, std::size_t at) {
    const char c = smarts[at];
    const std::string_view two = smarts.substr(at, 2);
    if (c == '[') {
        // Recursive patterns hold brackets of their own.
        std::size_t end = at + 1;
        // Depth starts at 1 for the bracket at at. In "[$([NH2])]" it goes to 2 and back to 1
        // before the last ']' brings it to 0, so the inner ']' does not end the atom.
        for (int depth = 1; end < smarts.size(); ++end) {
            depth += smarts[end] == '[' ? 1 : smarts[end] == ']' ? -1 : 0;
            if (depth == 0) {
                break;
            }
        }
        AddAtom(BracketElement(smarts.substr(at + 1, end - at - 1)));
        return end + 1;
    }
    // Tested ahead of the single letters, else "Cl" would be read as a carbon and an unknown 'l'.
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
        // The atom ahead of the branch is kept to be returned to. In "CC(N)O" the atoms are 0 to
        // 3: '(' keeps 1, N is bonded 1-2, ')' restores 1, and O is bonded 1-3.
        branches_.push_back(previous_);
    } else if (c == ')' && !branches_.empty()) {
        previous_ = branches_.back();
        branches_.pop_back();
    } else if (c == '.') {
        // With no previous atom the next one starts a part of its own, so "C.C" has two atoms and
        // no bond.
        previous_ = kNone;
    } else if (IsDigit(c)) {
        Close(c - '0');
    } else if (c == '%') {
        return CloseNumbered(smarts, at);
    } else if (std::string_view("-=#:~@/\\!&,;$?").find(c) == std::string_view::npos) {
        // Bond and logic signs are passed over, as bonds carry no order here. Whatever else gets
        // this far, a ')' without its '(' included, makes the bonds unreliable.
        followed = false;
    }
    return at + 1;
}

void SmartsGraph::AddAtom(int element) {
    atoms.push_back(element);
    if (previous_ != kNone) {
        bonds.emplace_back(previous_, atoms.size() - 1);
    }
    previous_ = atoms.size() - 1;
}

std::size_t SmartsGraph::CloseNumbered(std::string_view smarts, std::size_t at) {
    const bool parenthesised = smarts.substr(at + 1, 1) == "(";
    // For "%12" at 0, start is 1 and end is 3, where the next token begins. For "%(123)" start is
    // 2 and end is 5, the ')', which is skipped too, so 6 is returned.
    const std::size_t start = at + (parenthesised ? 2 : 1);
    const std::size_t end =
        parenthesised ? std::min(smarts.find(')', start), smarts.size()) : start + 2;
    const std::optional<int> number = Number(smarts.substr(start, end - start));
    if (!number) {
        followed = false;
        // Returning the size ends the constructor's loop: past an unreadable ring number nothing
        // more is read.
        return smarts.size();
    }
    Close(*number);
    return end + (parenthesised ? 1 : 0);
}

void SmartsGraph::Close(int ring) {
    if (previous_ == kNone) {
        followed = false;
        return;
    }
    // The first use of a ring number keeps its atom, the second bonds the two. "C1CC1" keeps atom
    // 0 and then adds the bond 0-2; the number is erased so that a later ring may use it again.
    const auto open = open_.find(ring);
    if (open == open_.end()) {
        open_.emplace(ring, previous_);
        return;
    }
    bonds.emplace_back(open->second, previous_);
    open_.erase(open);
}
