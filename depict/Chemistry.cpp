// The query run's chemistry: RDKit reads the patterns and the molecules and computes each value.
#include "Chemistry.h"

#include <DataStructs/ExplicitBitVect.h>
#include <GraphMol/Descriptors/Crippen.h>
#include <GraphMol/Descriptors/Lipinski.h>
#include <GraphMol/Descriptors/MolDescriptors.h>
#include <GraphMol/Descriptors/MolSurf.h>
#include <GraphMol/FileParsers/FileParsers.h>
#include <GraphMol/Fingerprints/Fingerprints.h>
#include <GraphMol/MolOps.h>
#include <GraphMol/RWMol.h>
#include <GraphMol/SmilesParse/SmilesParse.h>
#include <GraphMol/SmilesParse/SmilesWrite.h>
#include <GraphMol/Substruct/SubstructMatch.h>
#include <RDGeneral/RDLog.h>

#include <array>
#include <charconv>
#include <exception>
#include <functional>
#include <map>
#include <sstream>

#include "HelperProtocol.h"
#include "sd/Molfile.h"

namespace {

// Shortest text that reads back as the same double, as the library's Python bindings print it.
std::string NumberText(double value) {
    // The longest shortest form of a double has 24 characters, as in -1.7976931348623157e+308, so
    // 32 always suffice and the error code of to_chars needs no check.
    std::array<char, 32> digits{};
    const auto result = std::to_chars(digits.data(), digits.data() + digits.size(), value);
    // to_chars writes no closing null, so the text ends where result.ptr points.
    return {digits.data(), result.ptr};
}

// Adds up the charges written on the atoms: a zwitterion with one +1 and one -1 gives 0.
int FormalCharge(const RDKit::ROMol& molecule) {
    int charge = 0;
    for (const RDKit::Atom* atom : molecule.atoms()) {
        charge += atom->getFormalCharge();
    }
    return charge;
}

using Property = std::function<std::string(const RDKit::ROMol&)>;

// The one table of the properties a question may name. The constructor checks names against it,
// Answer looks its functions up in it and WarmUpQuestions runs through all of it, so an entry
// added here is accepted, computed and warmed up with no other change.
const std::map<std::string, Property, std::less<>>& Properties() {
    static const std::map<std::string, Property, std::less<>> properties = {
        {"mw", [](const RDKit::ROMol& m) { return NumberText(RDKit::Descriptors::calcAMW(m)); }},
        {"formula", [](const RDKit::ROMol& m) { return RDKit::Descriptors::calcMolFormula(m); }},
        {"heavy_atoms", [](const RDKit::ROMol& m) { return std::to_string(m.getNumHeavyAtoms()); }},
        {"hbd",
         [](const RDKit::ROMol& m) { return std::to_string(RDKit::Descriptors::calcNumHBD(m)); }},
        {"hba",
         [](const RDKit::ROMol& m) { return std::to_string(RDKit::Descriptors::calcNumHBA(m)); }},
        {"logp",
         [](const RDKit::ROMol& m) { return NumberText(RDKit::Descriptors::calcClogP(m)); }},
        {"tpsa", [](const RDKit::ROMol& m) { return NumberText(RDKit::Descriptors::calcTPSA(m)); }},
        {"rotatable_bonds",
         [](const RDKit::ROMol& m) {
             return std::to_string(RDKit::Descriptors::calcNumRotatableBonds(m));
         }},
        {"rings",
         [](const RDKit::ROMol& m) { return std::to_string(RDKit::Descriptors::calcNumRings(m)); }},
        {"aromatic_rings",
         [](const RDKit::ROMol& m) {
             return std::to_string(RDKit::Descriptors::calcNumAromaticRings(m));
         }},
        {"charge", [](const RDKit::ROMol& m) { return std::to_string(FormalCharge(m)); }},
        {"smiles", [](const RDKit::ROMol& m) { return RDKit::MolToSmiles(m); }},
    };
    return properties;
}

// The library logs why a pattern fails to parse rather than throwing it: its first error line,
// without the time stamp, is the reason.
class ReasonLog {
public:
    // Swaps the library's global error log for one that writes into log_, and keeps the old one.
    // Since the log is global, the lifetimes of two such objects may nest but must not overlap
    // otherwise.
    ReasonLog() : saved_(rdErrorLog) {
        rdErrorLog = std::make_shared<boost::logging::rdLogger>(&log_);
    }
    // Runs before the members are destroyed, so the global log no longer points at log_ when that
    // stream goes.
    ~ReasonLog() { rdErrorLog = saved_; }
    ReasonLog(const ReasonLog&) = delete;
    ReasonLog& operator=(const ReasonLog&) = delete;

    std::string Reason() const {
        const std::string text = log_.str();
        // The line is only a view, so text has to stay alive until the result is copied out.
        std::string_view line = OneLineReason(text);
        if (line.starts_with('[')) {
            // "[10:15:30] Bad input" loses its first 11 characters. Where no "] " follows, npos +
            // 2 wraps round to 1 and only the bracket is dropped.
            line.remove_prefix(std::min(line.size(), line.find("] ") + 2));
        }
        return line.empty() ? std::string("the parser gave no reason") : std::string(line);
    }

private:
    std::ostringstream log_;
    RDLogger saved_;
};

// A parser can fail in two ways, by throwing or by returning null, and both become an EDrawError
// that quotes the text. The caller gets a molecule that is never null.
template <typename Parse>
std::unique_ptr<RDKit::ROMol> ParseOrRefuse(std::string_view what, const std::string& text,
                                            Parse parse) {
    // Has to stand before the parse, or the reason would go to the ordinary log; it gives the log
    // back on return and on a throw alike.
    const ReasonLog log;
    std::unique_ptr<RDKit::ROMol> molecule;
    try {
        molecule.reset(parse(text));
    } catch (const std::exception& failure) {
        throw EDrawError(std::string(what) + " \"" + text +
                         "\" cannot be read: " + std::string(OneLineReason(failure.what())));
    }
    if (!molecule) {
        throw EDrawError(std::string(what) + " \"" + text + "\" cannot be read: " + log.Reason());
    }
    return molecule;
}

// The library's pattern fingerprint at the size the viewer keeps, its bits in byte order.
std::string PatternFingerprint(const RDKit::ROMol& molecule) {
    const std::unique_ptr<ExplicitBitVect> bits(
        RDKit::PatternFingerprintMol(molecule, kFingerprintBytes * 8));
    std::string bytes(kFingerprintBytes, '\0');
    std::vector<int> on;
    bits->getOnBits(on);
    for (const int bit : on) {
        // Bit 11 goes into byte 1 as 1 << 3, the lowest bit of each byte coming first.
        bytes[std::size_t(bit) / 8] = char(bytes[std::size_t(bit) / 8] | (1 << (bit % 8)));
    }
    return bytes;
}

// Atom lists and query bonds of a molfile read as queries, whose fingerprint leaves out bits
// that a pattern they match may set: such a molecule is given none.
bool HoldsQueries(const RDKit::ROMol& molecule) {
    for (const RDKit::Atom* atom : molecule.atoms()) {
        if (atom->hasQuery()) {
            return true;
        }
    }
    for (const RDKit::Bond* bond : molecule.bonds()) {
        if (bond->hasQuery()) {
            return true;
        }
    }
    return false;
}

// A pattern's fingerprint as the library's substructure library takes it: of the query with its
// property cache and rings set up, without sanitising.
std::string QueryFingerprint(const RDKit::ROMol& pattern) {
    // Works on a copy, since the set-up below changes the molecule and the pattern itself is still
    // needed for matching.
    RDKit::RWMol query(pattern);
    // Not strict, so that a valence the library finds odd does not throw here.
    query.updatePropertyCache(false);
    RDKit::MolOps::fastFindRings(query);
    return PatternFingerprint(query);
}

std::unique_ptr<RDKit::ROMol> ReadMolecule(std::string_view molfile) {
    // Checked before the text is copied and parsed, so an oversized molfile costs neither.
    if (molfile.size() > kMaxMolfileBytes) {
        throw EDrawError("the molfile is larger than the most that is read");
    }
    std::unique_ptr<RDKit::ROMol> molecule(RDKit::MolBlockToMol(std::string(molfile)));
    if (!molecule) {
        throw EDrawError("the molfile holds no molecule");
    }
    // Counted after the parser has taken the hydrogens out, so those removed do not count towards
    // the limit.
    if (molecule->getNumAtoms() > kMaxMolfileAtoms) {
        throw EDrawError("the molecule has more atoms than are read");
    }
    return molecule;
}

} // namespace

MoleculeQuestion::MoleculeQuestion(const StructureQuestion& question) {
    for (const std::string& pattern : question.patterns) {
        patterns_.push_back(ParseOrRefuse("The SMARTS pattern", pattern, [](const std::string& s) {
            return RDKit::SmartsToMol(s);
        }));
    }
    for (const std::string& smiles : question.identities) {
        // Canonical SMILES make identity a comparison of texts: OCC and C(C)O are both written as
        // CCO.
        canonical_.push_back(RDKit::MolToSmiles(*ParseOrRefuse(
            "The SMILES", smiles, [](const std::string& s) { return RDKit::SmilesToMol(s); })));
    }
    for (const std::string& name : question.properties) {
        // Refusing unknown names here is what lets Answer use the result of its lookup unchecked.
        if (!Properties().contains(name)) {
            throw EDrawError("There is no property \"" + name + "\"");
        }
        properties_.push_back(name);
    }
    fingerprints_ = question.fingerprints;
    // Runs not at all where no fingerprints are wanted; otherwise patternPrints_[i] belongs to
    // patterns_[i].
    for (std::size_t i = 0; fingerprints_ && i < patterns_.size(); ++i) {
        patternPrints_.push_back(QueryFingerprint(*patterns_[i]));
    }
}

// Defined here because the header only declares ROMol, and deleting the patterns needs the
// complete type.
MoleculeQuestion::~MoleculeQuestion() = default;

// Matches, identities and values each come in the order of the question's own lists. A failure
// does not leave as an exception but as an Unreadable answer, so one bad molecule does not end a
// run over many.
StructureAnswer MoleculeQuestion::Answer(std::string_view molfile, bool fingerprint) const {
    StructureAnswer answer;
    try {
        const std::unique_ptr<RDKit::ROMol> molecule = ReadMolecule(molfile);
        RDKit::SubstructMatchParameters once;
        // Only whether the pattern occurs is asked, so the search may stop at the first match.
        once.maxMatches = 1;
        for (const std::unique_ptr<RDKit::ROMol>& pattern : patterns_) {
            answer.matches.push_back(!RDKit::SubstructMatch(*molecule, *pattern, once).empty());
        }
        // Written once for all identities, and not at all where the question has none.
        const std::string smiles =
            canonical_.empty() ? std::string() : RDKit::MolToSmiles(*molecule);
        for (const std::string& canonical : canonical_) {
            answer.identical.push_back(smiles == canonical);
        }
        for (const std::string& name : properties_) {
            answer.values.push_back(Properties().find(name)->second(*molecule));
        }
        if (fingerprint && fingerprints_ && !HoldsQueries(*molecule)) {
            answer.fingerprint = PatternFingerprint(*molecule);
        }
    } catch (const std::exception& failure) {
        // A failure may come after some results were added, for instance in a property after the
        // matches; they are dropped, so an Unreadable answer carries only its reason.
        answer = {};
        answer.outcome = StructureAnswer::Outcome::Unreadable;
        answer.reason = OneLineReason(failure.what());
    }
    return answer;
}

void WarmUpQuestions() {
    try {
        // The open branch makes the constructor throw, which runs the log swap and the refusal;
        // the exception is the expected result and is dropped.
        MoleculeQuestion({.patterns = {"C("}, .identities = {}, .properties = {}});
    } catch (const EDrawError&) {
    }
    StructureQuestion all{.patterns = {"[$(c[N+](=O)[O-]),Cl]"},
                          .identities = {"CC"},
                          .properties = {},
                          .fingerprints = true};
    for (const auto& property : Properties()) {
        all.properties.push_back(property.first);
    }
    const std::unique_ptr<RDKit::ROMol> molecule(
        RDKit::SmilesToMol("c1ccccc1S(=O)(=O)N[C@@H](C)C(=O)[O-]"));
    // Writing the molecule out as a molfile and reading it back takes the molfile parser through
    // its first use as well.
    const StructureAnswer answer =
        MoleculeQuestion(all).Answer(RDKit::MolToMolBlock(*molecule), true);
    // Answer reports a failure only in its outcome, so it is turned into an exception here.
    if (answer.outcome != StructureAnswer::Outcome::Answered) {
        throw EDrawError("the built-in molecule cannot be read: " + answer.reason);
    }
}
