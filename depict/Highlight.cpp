// The highlight: RDKit matches the pattern; the atoms' tags carry the match into the drawing.
#include "Highlight.h"

#include <GraphMol/MolOps.h>
#include <GraphMol/RWMol.h>
#include <GraphMol/SmilesParse/SmilesParse.h>
#include <GraphMol/Substruct/SubstructMatch.h>

#include <exception>
#include <map>
#include <memory>
#include <set>
#include <string>

namespace {

// Carries a pattern's matches from one form of a molecule to another whose atom indices may
// differ. TagMolfileAtoms must run first, while indices still equal molfile places; copies of the
// molecule keep the tags. MatchesOf then matches on a copy without hydrogens and reports tags
// instead of indices, and InDrawing turns those tags into the drawn molecule's own indices.
constexpr const char* kMolfileAtom = "sdviewMolfileAtom";

// The last pattern read, kept: a table's pictures all ask for the same one. Null for a pattern
// that does not parse.
const RDKit::ROMol* Pattern(std::string_view smarts) {
    static std::string read;
    static std::unique_ptr<RDKit::ROMol> pattern;
    // The text is stored before parsing, so a pattern that failed is not parsed again while it
    // stays the latest. A different pattern frees the molecule returned earlier.
    if (smarts != read) {
        read = smarts;
        try {
            pattern.reset(RDKit::SmartsToMol(read));
        } catch (const std::exception&) {
            pattern.reset();
        }
    }
    return pattern.get();
}

unsigned PlaceOf(const RDKit::Atom& atom) {
    unsigned place = 0;
    atom.getPropIfPresent(kMolfileAtom, place);
    return place;
}

} // namespace

void TagMolfileAtoms(RDKit::RWMol& molecule) {
    for (RDKit::Atom* atom : molecule.atoms()) {
        atom->setProp(kMolfileAtom, atom->getIdx());
    }
}

MatchedPlaces MatchesOf(const RDKit::ROMol& sanitised, std::string_view smarts) {
    MatchedPlaces places;
    const RDKit::ROMol* pattern = smarts.empty() ? nullptr : Pattern(smarts);
    if (pattern == nullptr) {
        return places;
    }
    try {
        RDKit::RWMol read(sanitised);
        // Removal renumbers atoms: with H, C, O at 0, 1, 2, the carbon becomes index 0 but its tag
        // still says 1.
        RDKit::MolOps::removeHs(read);
        for (const RDKit::MatchVectType& match : RDKit::SubstructMatch(read, *pattern)) {
            for (const auto& [patternAtom, atom] : match) {
                places.atoms.push_back(PlaceOf(*read.getAtomWithIdx(unsigned(atom))));
            }
            // A match lists its pairs by pattern atom index, so match[i] belongs to pattern atom
            // i. Only the pattern's own bonds count: CCC on cyclopropane yields two of the ring's
            // three bonds.
            for (const RDKit::Bond* bond : pattern->bonds()) {
                const RDKit::Bond* matched =
                    read.getBondBetweenAtoms(unsigned(match[bond->getBeginAtomIdx()].second),
                                             unsigned(match[bond->getEndAtomIdx()].second));
                if (matched != nullptr) {
                    places.bonds.emplace_back(PlaceOf(*matched->getBeginAtom()),
                                              PlaceOf(*matched->getEndAtom()));
                }
            }
        }
    } catch (const std::exception&) {
        return {};
    }
    return places;
}

DrawnHighlight InDrawing(const MatchedPlaces& places, const RDKit::ROMol& drawn) {
    std::map<unsigned, unsigned> atomAt;
    for (const RDKit::Atom* atom : drawn.atoms()) {
        // An untagged atom also reads as place 0; emplace keeps the first atom found, so one
        // appended later does not displace it.
        atomAt.emplace(PlaceOf(*atom), atom->getIdx());
    }
    DrawnHighlight highlight;
    // Overlapping matches repeat places; the set leaves each once.
    for (const unsigned place : std::set<unsigned>(places.atoms.begin(), places.atoms.end())) {
        if (const auto atom = atomAt.find(place); atom != atomAt.end()) {
            highlight.atoms.push_back(int(atom->second));
        }
    }
    std::set<int> bonds;
    for (const auto& [begin, end] : places.bonds) {
        const auto from = atomAt.find(begin);
        const auto to = atomAt.find(end);
        const RDKit::Bond* bond = from == atomAt.end() || to == atomAt.end()
                                      ? nullptr
                                      : drawn.getBondBetweenAtoms(from->second, to->second);
        if (bond != nullptr) {
            bonds.insert(int(bond->getIdx()));
        }
    }
    highlight.bonds.assign(bonds.begin(), bonds.end());
    return highlight;
}
