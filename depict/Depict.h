// The structure drawing: a molfile parsed, laid out in 2D and drawn as SVG, or the reason it is
// not.
#pragma once

#include <string>
#include <string_view>

#include "Errors.h"

// A molfile that cannot be drawn; the message is one clause for the user, made a sentence where
// it is shown.
class EDrawError : public Exception {
public:
    using Exception::Exception;
};

struct DrawSize {
    int width = 400;
    int height = 400;
};

// Which hydrogens a drawing shows: only those the picture needs (isotopes, stereo), or all.
enum class Hydrogens { Needed, All };

// The molecule drawn to fit size, the matches of the SMARTS pattern highlight highlighted; the
// SVG's desc element holds its formula and molecular weight on its first line, and on each
// further line a sentence on what the picture leaves out; its metadata element "smiles", where
// the molecule has one, its SMILES. Throws EDrawError.
std::string DrawMolfile(std::string_view molfile, DrawSize size,
                        Hydrogens hydrogens = Hydrogens::Needed, std::string_view highlight = {});

// Draws a small built-in molecule, so that everything the library sets up on first use (tables,
// locale, allocator) is set up before the helper's sandbox forbids what setting it up may need.
// Throws EDrawError.
void WarmUpDrawing();
