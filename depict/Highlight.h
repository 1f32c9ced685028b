// A picture's highlight: the atoms and bonds of a SMARTS pattern's matches in the molecule as the
// query reads it, found again in the molecule as it is drawn.
#pragma once

#include <string_view>
#include <utility>
#include <vector>

namespace RDKit {
class ROMol;
class RWMol;
} // namespace RDKit

// Each atom keeps its place in the molfile through the drawing's changes to the molecule.
void TagMolfileAtoms(RDKit::RWMol& molecule);

// The matched atoms and bonds, by their tagged places in the molfile.
struct MatchedPlaces {
    std::vector<unsigned> atoms;
    std::vector<std::pair<unsigned, unsigned>> bonds;
};

// Every match of the pattern in the sanitised, tagged molecule once its hydrogens are removed,
// as the query's reading has it. A pattern that does not parse matches nothing: a picture is
// never refused for its highlight.
MatchedPlaces MatchesOf(const RDKit::ROMol& sanitised, std::string_view smarts);

// The places' atoms and bonds by their indices in the drawn, tagged molecule.
struct DrawnHighlight {
    std::vector<int> atoms;
    std::vector<int> bonds;
};
DrawnHighlight InDrawing(const MatchedPlaces& places, const RDKit::ROMol& drawn);
