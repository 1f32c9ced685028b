// The screen that spares the chemistry the records that cannot match a pattern: the elements a
// SMARTS pattern's atoms must have, and the pairs of them it bonds, against the atom and bond
// blocks of a molfile read as text.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "sd/Elements.h"

// A pair of elements by atomic number, the lower first, as one number.
using ElementPair = std::uint16_t;
// An atom of one element with at least 2 or 3 neighbours of another, neither hydrogen: the
// element, the neighbours' and the least number, as one number.
using CrowdedAtom = std::uint32_t;

// How many atoms of each element an atom block lists, by atomic number; deuterium and tritium
// count as hydrogen. Wild where the block is not plainly one element per atom: atom lists, query
// or alias atoms, or lines the screen cannot read; a wild record is never screened away. The
// bond block gives the pairs of elements bonded, whatever the bond's order: reading the molecule
// only removes hydrogens and sets orders, charges and aromaticity, so every bond of the molecule
// is one of these.
struct AtomCounts {
    std::array<int, kElementCount + 1> elements{};
    // Ascending, each once; meaningless unless bondsRead.
    std::vector<ElementPair> bonded;
    std::vector<CrowdedAtom> crowded;
    bool wild = false;
    bool bondsRead = false;
    // By symbol, for reading in a test.
    std::map<std::string, int, std::less<>> Elements() const;
};

// The atom and bond blocks of a V2000 or V3000 molfile, as FindMolfile gives it.
AtomCounts CountAtoms(std::string_view molfile);

// What a screen needs of AtomCounts in a few bytes, to be kept for every record of a file: the
// elements present, a count for the common ones (saturated), and the bonded pairs hashed into
// one word. It only ever lets more records through than the counts it was made of.
struct AtomSummary {
    std::array<std::uint64_t, 2> elements{};
    std::uint64_t pairs = 0;
    std::uint64_t crowded = 0;
    // Four bits an element, for those of kCounted in order.
    std::array<std::uint8_t, 5> counts{};
    bool wild = false;
    bool bondsRead = false;

    static constexpr std::array<int, 10> kCounted = {1, 6, 7, 8, 9, 15, 16, 17, 35, 53};
};

AtomSummary Summarize(const AtomCounts& counts);

// What a pattern's atoms need at the least: an atom that the pattern pins to one element counts
// for that element, and a bond between two pinned atoms asks for their pair; any other atom
// (lists, negations, recursion, any-atom, symbols read two ways) asks for nothing, and a pattern
// the screen cannot follow asks for no pairs, so the screen only ever errs towards sending a
// record on. An atom pinned with two or three neighbours pinned to one element other than
// hydrogen asks for a molecule's atom with as many.
class AtomScreen {
public:
    explicit AtomScreen(std::string_view smarts);
    // False only where the molecule cannot hold a match.
    bool MayMatch(const AtomCounts& counts) const;
    bool MayMatch(const AtomSummary& summary) const;
    // By symbol, and the pairs as "N-S", for reading in a test.
    std::map<std::string, int, std::less<>> Needed() const;
    std::vector<std::string> NeededPairs() const;

private:
    // By atomic number, each once.
    std::vector<std::pair<int, int>> needed_;
    // Ascending, each once.
    std::vector<ElementPair> pairs_;
    std::vector<CrowdedAtom> crowded_;
};
