// The structure drawing: RDKit parses the molfile, lays it out in 2D and draws it as SVG.
#include "Depict.h"

#include <GraphMol/Depictor/RDDepictor.h>
#include <GraphMol/Descriptors/MolDescriptors.h>
#include <GraphMol/FileParsers/FileParsers.h>
#include <GraphMol/MolDraw2D/MolDraw2DSVG.h>
#include <GraphMol/MolDraw2D/MolDraw2DUtils.h>
#include <GraphMol/MolOps.h>
#include <GraphMol/RWMol.h>
#include <GraphMol/SmilesParse/SmilesWrite.h>
#include <RDGeneral/RDLog.h>

#include <cstdio>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "HelperProtocol.h"
#include "Highlight.h"
#include "sd/Molfile.h"
#include "text/TextRules.h"

namespace {

// The library's reason, as the helper's messages keep it.
std::string Reason(const std::exception& failure) {
    const std::string_view reason = OneLineReason(failure.what());
    return reason.empty() ? std::string("the parser gave no reason") : std::string(reason);
}

std::unique_ptr<RDKit::RWMol> Parse(std::string_view molfile) {
    if (molfile.size() > kMaxMolfileBytes) {
        throw EDrawError("the molfile is larger than " + WithThousands(kMaxMolfileBytes >> 20) +
                         " MiB, the most that is drawn");
    }
    if (molfile.find_first_not_of(" \t\r\n") == std::string_view::npos) {
        throw EDrawError("the molfile is empty");
    }
    std::unique_ptr<RDKit::RWMol> molecule;
    try {
        // Unsanitised and lenient: a record with an odd valence or a short line is still drawn.
        molecule.reset(RDKit::MolBlockToMol(std::string(molfile), false, false, false));
    } catch (const Invar::Invariant& failure) {
        // Its text is the check that failed, not a reason a reader of the record knows.
        throw EDrawError("the molfile cannot be read: it fails the parser's check " +
                         Reason(failure));
    } catch (const std::exception& failure) {
        throw EDrawError("the molfile cannot be read: " + Reason(failure));
    }
    if (!molecule) {
        throw EDrawError("the molfile holds no molecule");
    }
    if (molecule->getNumAtoms() > kMaxMolfileAtoms) {
        throw EDrawError("the molecule has " + WithThousands(molecule->getNumAtoms()) +
                         " atoms, more than the " + WithThousands(kMaxMolfileAtoms) +
                         " that are drawn");
    }
    return molecule;
}

// Full sanitising where the molecule allows it; otherwise only what drawing and the formula
// need, so that a record with a wrong valence still shows, with a note that says why it is drawn
// as written. Returns the note, empty where the molecule was sanitised.
std::string Sanitise(RDKit::RWMol& molecule) {
    try {
        RDKit::RWMol checked(molecule);
        RDKit::MolOps::sanitizeMol(checked);
        molecule = checked;
        return {};
    } catch (const std::exception& failure) {
        molecule.updatePropertyCache(false);
        RDKit::MolOps::fastFindRings(molecule);
        return AsSentence("It is drawn as written: " + Reason(failure));
    }
}

bool HasFlatCoordinates(const RDKit::ROMol& molecule) {
    if (molecule.getNumConformers() == 0) {
        return false;
    }
    const RDKit::Conformer& conformer = molecule.getConformer();
    if (conformer.is3D()) {
        return false;
    }
    for (const RDGeom::Point3D& position : conformer.getPositions()) {
        if (position.x != 0.0 || position.y != 0.0 || position.z != 0.0) {
            return true;
        }
    }
    return molecule.getNumAtoms() <= 1;
}

// Stereo centres read from the 3D shape before it is flattened keep their wedges. Returns a note
// where they cannot be read: the picture then has none, and says so.
std::string StereoFrom3D(RDKit::RWMol& molecule, bool sanitised) {
    if (!sanitised || HasFlatCoordinates(molecule) || molecule.getNumConformers() == 0 ||
        !molecule.getConformer().is3D()) {
        return {};
    }
    try {
        RDKit::MolOps::assignChiralTypesFrom3D(molecule);
        RDKit::MolOps::assignStereochemistry(molecule, true, true);
    } catch (const std::exception& failure) {
        return AsSentence("Its stereo centres are not shown: " + Reason(failure));
    }
    return {};
}

// A hydrogen at the end of a wedge or hash: without it the picture loses that stereo centre.
bool CarriesStereo(const RDKit::ROMol& molecule, const RDKit::Atom& hydrogen) {
    for (const RDKit::Bond* bond : molecule.atomBonds(&hydrogen)) {
        unsigned int stereo = 0;
        if (bond->getBondDir() != RDKit::Bond::NONE ||
            (bond->getPropIfPresent(RDKit::common_properties::_MolFileBondStereo, stereo) &&
             stereo != 0)) {
            return true;
        }
    }
    return false;
}

// Hydrogens that carry an isotope, a wedge or a double bond's geometry stay; the rest are drawn
// as their atoms' counts. The library keeps mapped hydrogens, so those that carry a wedge are
// mapped for the while. Returns a note where the library refuses.
std::string RemoveNeedlessHydrogens(RDKit::RWMol& molecule) {
    constexpr const char* kKept = "sdviewKept";
    for (RDKit::Atom* atom : molecule.atoms()) {
        if (atom->getAtomicNum() == 1 && atom->getAtomMapNum() == 0 &&
            CarriesStereo(molecule, *atom)) {
            atom->setAtomMapNum(1);
            atom->setProp(kKept, true);
        }
    }
    RDKit::MolOps::RemoveHsParameters needless;
    needless.removeMapped = false;
    needless.showWarnings = false;
    // An aromatic nitrogen keeps its hydrogen as a count, or the ring could not be kekulised.
    needless.updateExplicitCount = true;
    std::string note;
    try {
        RDKit::MolOps::removeHs(molecule, needless, false);
    } catch (const std::exception& failure) {
        note = AsSentence("Its hydrogens are all shown: " + Reason(failure));
    }
    for (RDKit::Atom* atom : molecule.atoms()) {
        if (atom->hasProp(kKept)) {
            atom->setAtomMapNum(0);
            atom->clearProp(kKept);
        }
    }
    return note;
}

struct Smiles {
    std::string text;
    // Where the library cannot write it, why.
    std::string note;
};

// The molecule as SMILES with its hydrogens implied and its stereo centres, for copying.
Smiles AsSmiles(const RDKit::RWMol& molecule) {
    try {
        RDKit::RWMol implied(molecule);
        RDKit::MolOps::RemoveHsParameters every;
        every.showWarnings = false;
        every.updateExplicitCount = true;
        RDKit::MolOps::removeHs(implied, every, false);
        return {RDKit::MolToSmiles(implied), {}};
    } catch (const std::exception& failure) {
        return {{}, AsSentence("It has no SMILES: " + Reason(failure))};
    }
}

void LayOutIn2D(RDKit::RWMol& molecule) {
    if (!HasFlatCoordinates(molecule)) {
        RDDepict::compute2DCoords(molecule);
    }
}

// The formula and molecular weight, for the caption under the picture, and a line for each note
// on what the picture leaves out.
std::string Description(RDKit::RWMol& molecule, const std::vector<std::string>& notes) {
    char weight[32];
    std::snprintf(weight, sizeof weight, "%.2f", RDKit::Descriptors::calcAMW(molecule));
    std::string description = RDKit::Descriptors::calcMolFormula(molecule) + "   MW " + weight;
    for (const std::string& note : notes) {
        if (!note.empty()) {
            description += "\n" + note;
        }
    }
    return description;
}

std::string XmlEscaped(std::string_view text) {
    std::string escaped;
    for (const char c : text) {
        switch (c) {
        case '&':
            escaped += "&amp;";
            break;
        case '<':
            escaped += "&lt;";
            break;
        case '>':
            escaped += "&gt;";
            break;
        default:
            escaped += c;
        }
    }
    return escaped;
}

// The caption goes in as the drawing's description, where a viewer of the SVG finds it and no
// renderer draws it; the SMILES, where there is one, as its metadata.
std::string WithCaptions(std::string svg, std::string_view description, std::string_view smiles) {
    const std::size_t start = svg.find("<svg");
    const std::size_t end = start == std::string::npos ? start : svg.find('>', start);
    if (end != std::string::npos) {
        std::string captions = "\n<desc>" + XmlEscaped(description) + "</desc>";
        if (!smiles.empty()) {
            captions += "\n<metadata id='smiles'>" + XmlEscaped(smiles) + "</metadata>";
        }
        svg.insert(end + 1, captions);
    }
    return svg;
}

// For the warm-up: 3D coordinates with a stereo centre, a ring, charges and labels, so that every
// step of a drawing runs. A refusal's first use of exception handling needs only memory, which
// the sandbox allows, so no refused molfile is drawn ahead.
constexpr const char* kWarmUpMolfile = "warm-up\n"
                                       "  sdview          3D\n"
                                       "\n"
                                       "  6  6  0  0  0  0            999 V2000\n"
                                       "    0.0000    0.0000    0.0000 C   0  0  0  0  0  0\n"
                                       "    1.5000    0.0000    0.0000 C   0  0  0  0  0  0\n"
                                       "    0.7500    1.3000    0.0000 C   0  0  0  0  0  0\n"
                                       "   -0.9000   -1.1000    0.5000 N   0  0  0  0  0  0\n"
                                       "   -0.6000    0.9000   -1.0000 Cl  0  0  0  0  0  0\n"
                                       "    2.4000   -0.9000    0.6000 O   0  0  0  0  0  0\n"
                                       "  1  2  1  0\n  2  3  2  0\n  3  1  1  0\n"
                                       "  1  4  1  0\n  1  5  1  0\n  2  6  1  0\n"
                                       "M  CHG  2   4   1   6  -1\n"
                                       "M  END\n";

} // namespace

std::string DrawMolfile(std::string_view molfile, DrawSize size, Hydrogens hydrogens,
                        std::string_view highlight) {
    static const bool logsOff = [] {
        // Warnings would mix with the one message a failure gives.
        RDLog::InitLogs();
        boost::logging::disable_logs("rdApp.*");
        return true;
    }();
    (void)logsOff;

    const std::unique_ptr<RDKit::RWMol> molecule = Parse(molfile);
    TagMolfileAtoms(*molecule);
    try {
        const std::string asWritten = Sanitise(*molecule);
        const bool sanitised = asWritten.empty();
        const std::string noStereo = StereoFrom3D(*molecule, sanitised);
        // A molecule the query cannot read matches nothing there, so nothing here either.
        const MatchedPlaces matches = sanitised ? MatchesOf(*molecule, highlight) : MatchedPlaces{};
        // The formula before the hydrogens go, which they are part of.
        const Smiles smiles = AsSmiles(*molecule);
        const std::string formula = Description(*molecule, {asWritten, noStereo, smiles.note});
        const std::string allShown =
            hydrogens == Hydrogens::Needed ? RemoveNeedlessHydrogens(*molecule) : std::string();
        const std::string description = allShown.empty() ? formula : formula + "\n" + allShown;
        LayOutIn2D(*molecule);
        RDKit::MolDraw2DUtils::prepareMolForDrawing(*molecule, sanitised, false, true, false);
        const DrawnHighlight marked = InDrawing(matches, *molecule);
        RDKit::MolDraw2DSVG drawer(size.width, size.height);
        drawer.drawMolecule(*molecule, marked.atoms.empty() ? nullptr : &marked.atoms,
                            marked.bonds.empty() ? nullptr : &marked.bonds);
        drawer.finishDrawing();
        return WithCaptions(drawer.getDrawingText(), description, smiles.text);
    } catch (const EDrawError&) {
        throw;
    } catch (const std::exception& failure) {
        throw EDrawError("the molecule cannot be drawn: " + Reason(failure));
    }
}

// A highlight, and a pattern that does not parse, are part of a drawing too.
void WarmUpDrawing() {
    DrawMolfile(kWarmUpMolfile, DrawSize{}, Hydrogens::Needed, "[#6]~[#7,#8]");
    DrawMolfile(kWarmUpMolfile, DrawSize{}, Hydrogens::Needed, "C(");
}
