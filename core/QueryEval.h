// A query asked of one record: the values its terms compare, and how they compare.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Query.h"
#include "RecordRows.h"

// A parsed query ready to test rows built with RowKeep(). A field's value is its row value with
// blanks trimmed at both ends; a record that holds a field more than once satisfies a term when
// any of its values does.
class RecordQuery {
public:
    // Parses text; refuses it with EQueryError as ParseQuery does.
    explicit RecordQuery(std::string_view text);

    // What the rows a query reads keep: every value whole, up to a record's bound, no molfile.
    static RecordRowBuilder::Keep RowKeep();

    // The data field names the query reads, each once.
    const std::vector<std::string>& FieldNames() const { return fieldNames_; }
    bool Matches(const RecordRow& row, std::int64_t record) const;

private:
    bool Holds(const QueryNode& node, const RecordRow& row, std::int64_t record) const;
    bool TermHolds(const QueryNode& term, const RecordRow& row, std::int64_t record) const;

    // Text literals upper-cased once, as every value is compared upper-cased.
    QueryNode tree_;
    std::vector<std::string> fieldNames_;
};
