// The screen that spares the chemistry the records that cannot match a pattern: the elements a
// SMARTS pattern's atoms must have, against the element counts of a molfile's atom block read as
// text.
#pragma once

#include <map>
#include <string>
#include <string_view>

// How many atoms of each element an atom block lists, by symbol ("C", "Cl"); deuterium and
// tritium count as "H". Wild where the block is not plainly one element per atom: atom lists,
// query or alias atoms, or lines the screen cannot read; a wild record is never screened away.
struct AtomCounts {
    std::map<std::string, int, std::less<>> elements;
    bool wild = false;
};

// The atom block of a V2000 or V3000 molfile, as FindMolfile gives it.
AtomCounts CountAtoms(std::string_view molfile);

// What a pattern's atoms need at the least: an atom that the pattern pins to one element counts
// for that element; any other (lists, negations, recursion, any-atom, symbols read two ways)
// asks for nothing, so the screen only ever errs towards sending a record on.
class AtomScreen {
public:
    explicit AtomScreen(std::string_view smarts);
    // False only where the molecule cannot hold a match.
    bool MayMatch(const AtomCounts& counts) const;
    const std::map<std::string, int, std::less<>>& Needed() const { return needed_; }

private:
    void NeedBracketAtom(std::string_view content);
    std::map<std::string, int, std::less<>> needed_;
};
