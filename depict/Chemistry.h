// The query run's chemistry: a question's patterns, SMILES and properties read once, then asked
// of molecule after molecule, each value the library's own function.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Depict.h"
#include "sd/StructureOracle.h"

namespace RDKit {
class ROMol;
}

class MoleculeQuestion {
public:
    // Throws EDrawError with the library's reason for the first pattern or SMILES it cannot
    // read, or for a property it does not know.
    explicit MoleculeQuestion(const StructureQuestion& question);
    ~MoleculeQuestion();
    MoleculeQuestion(const MoleculeQuestion&) = delete;
    MoleculeQuestion& operator=(const MoleculeQuestion&) = delete;

    // The molecule as the library's SD reader takes it by default, sanitised and without its
    // hydrogens; Unreadable, with the reason, where it cannot be read. With fingerprint, where
    // the question wants fingerprints, also the molecule's.
    StructureAnswer Answer(std::string_view molfile, bool fingerprint = false) const;
    // The library's pattern fingerprint of each pattern, where the question wants them.
    const std::vector<std::string>& PatternFingerprints() const { return patternPrints_; }

private:
    std::vector<std::unique_ptr<RDKit::ROMol>> patterns_;
    std::vector<std::string> patternPrints_;
    bool fingerprints_ = false;
    std::vector<std::string> canonical_;
    std::vector<std::string> properties_;
};

// Sets up what the library sets up on first use of everything a question asks, and of the reason
// a pattern is refused, before the sandbox forbids it. Throws EDrawError.
void WarmUpQuestions();
