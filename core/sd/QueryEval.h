// A query asked of one record: the values its terms compare, and how they compare.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sd/AtomScreen.h"
#include "sd/Query.h"
#include "sd/RecordRows.h"
#include "sd/StructureOracle.h"

// A parsed query ready to test rows built with RowKeep(). A field's value is its row value with
// blanks trimmed at both ends; a record that holds a field more than once satisfies a term when
// any of its values does. Structure terms and properties are read from the record's answer; a
// record without one, or whose molecule was not read, satisfies none of them but "missing".
class RecordQuery {
public:
    // Parses text; refuses it with EQueryError as ParseQuery does.
    explicit RecordQuery(std::string_view text);

    // What the rows a query reads keep: every value whole, up to a record's bound, and the
    // molfile where the query asks of the molecule.
    RecordRowBuilder::Keep RowKeep() const;

    // The data field names the query reads, each once.
    const std::vector<std::string>& FieldNames() const { return fieldNames_; }
    // What the query asks of each molecule, empty where it asks nothing.
    const StructureQuestion& Question() const { return question_; }
    bool Matches(const RecordRow& row, std::int64_t record,
                 const StructureAnswer* answer = nullptr) const;
    // Whether the row matches whatever its molecule's answer would be: the data terms decide,
    // or the atom screen, or covered, show that patterns the query needs cannot match. None where
    // only the answer can tell. covered is empty, or holds for each of the question's patterns
    // whether the molecule's fingerprint covers the pattern's, none where that is not known.
    // learnt, where not null, is set to what the atom screen read of the molfile.
    std::optional<bool> Decided(const RecordRow& row, std::int64_t record,
                                const std::vector<std::optional<bool>>& covered = {},
                                AtomSummary* learnt = nullptr) const;
    // False only where no record with the summary can match, whatever its fields hold; true
    // where the query has no patterns to screen by.
    bool MayMatch(const AtomSummary& summary) const;

private:
    struct Subject {
        const RecordRow& row;
        std::int64_t record;
        const StructureAnswer* answer;
        // False where only the screen is known: every other term is left to the answer.
        bool fieldsKnown = true;
    };
    bool Holds(const QueryNode& node, const Subject& subject) const;
    bool TermHolds(const QueryNode& term, const Subject& subject) const;
    bool StructureHolds(const QueryNode& term, const StructureAnswer* answer) const;
    bool PropertyHolds(const QueryNode& term, const StructureAnswer* answer) const;
    // Kleene's three values, none standing for what only the answer tells.
    std::optional<bool> Decides(const QueryNode& node, const Subject& subject,
                                const std::vector<bool>& screenedAway) const;

    // Text literals upper-cased once, as every value is compared upper-cased.
    QueryNode tree_;
    std::vector<std::string> fieldNames_;
    StructureQuestion question_;
    // One for each of the question's patterns.
    std::vector<AtomScreen> screens_;
};
