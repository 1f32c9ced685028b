// What a query asks of the records' molecules, and the one who answers: the core knows no
// chemistry, so a query's structure terms and properties go to whoever implements this.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "Errors.h"

// A pattern or SMILES of the query that the chemistry cannot read; the message is a sentence
// that holds the library's reason.
class EStructureQuery : public Exception {
public:
    using Exception::Exception;
};

// The size of a molecule's or a pattern's pattern fingerprint, in bytes: a molecule whose bits do
// not cover a pattern's cannot match it.
inline constexpr std::size_t kFingerprintBytes = 256;

// What a query needs of each molecule: which SMARTS patterns it holds, and which properties.
struct StructureQuestion {
    std::vector<std::string> patterns;
    // The SMILES that structure terms compare with, by canonical SMILES.
    std::vector<std::string> identities;
    // Names among PropertyNames().
    std::vector<std::string> properties;
    // The patterns' fingerprints are wanted, and the molecules' where a request asks.
    bool fingerprints = false;
    bool Empty() const { return patterns.empty() && identities.empty() && properties.empty(); }
};

// One molecule to answer for; fingerprint asks for its fingerprint too, where the question
// wants fingerprints.
struct StructureRequest {
    std::string_view molfile;
    bool fingerprint = false;
};

struct StructureAnswer {
    enum class Outcome : std::uint8_t {
        Answered,
        // The molfile cannot be read as a molecule; reason says why.
        Unreadable,
        // The answer took longer than a record may.
        TimedOut,
        // The helper ended on this record without an answer.
        Failed,
    };
    Outcome outcome = Outcome::Answered;
    // Answered: one for each of the question's patterns, identities and properties, in order,
    // each property's value as text.
    std::vector<bool> matches;
    std::vector<bool> identical;
    std::vector<std::string> values;
    // kFingerprintBytes, where asked and answered; else empty.
    std::string fingerprint;
    std::string reason;
};

class StructureOracle {
public:
    virtual ~StructureOracle() = default;
    // Takes the question that the answers are to, or refuses it with EStructureQuery for the
    // first pattern or SMILES that cannot be read. Asked before any record.
    virtual void Check(const StructureQuestion& question) = 0;
    // After Check of a question that wants fingerprints: one for each pattern, in order, empty
    // for one that has none.
    virtual const std::vector<std::string>& PatternFingerprints() const = 0;
    // One answer for each request, in order; ECancelled once stop is requested.
    virtual std::vector<StructureAnswer> Answer(const std::vector<StructureRequest>& requests,
                                                const std::stop_token& stop) = 0;
};
