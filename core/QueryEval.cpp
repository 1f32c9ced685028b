// A query asked of one record's row.
#include "QueryEval.h"

#include <algorithm>
#include <compare>
#include <optional>

#include "SortPass.h"
#include "TextRules.h"

namespace {

// Answers a parsed query for one row at a time. The constructor upper-cases the literals in the
// tree and gathers the data field names it reads; Matches then walks the tree down to its terms. A
// term takes the title, the record number or the data fields, and either tests presence or passes
// the values to Satisfies, which compares numbers or upper-cased text. Nothing changes the tree
// after construction, so one row's answer never depends on another's.
constexpr std::string_view kBlanks = " \t";

std::string_view Trimmed(std::string_view value) {
    const std::size_t begin = value.find_first_not_of(kBlanks);
    if (begin == std::string_view::npos) {
        return {};
    }
    return value.substr(begin, value.find_last_not_of(kBlanks) - begin + 1);
}

bool Ordered(std::partial_ordering order, QueryOp op) {
    switch (op) {
    case QueryOp::Equal:
        return std::is_eq(order);
    case QueryOp::NotEqual:
        return std::is_neq(order);
    case QueryOp::Less:
        return std::is_lt(order);
    case QueryOp::LessEqual:
        return std::is_lteq(order);
    case QueryOp::Greater:
        return std::is_gt(order);
    case QueryOp::GreaterEqual:
        return std::is_gteq(order);
    default:
        return false;
    }
}

// The value against the literal, whose text is upper-cased already; as "Find!" compares, an
// empty text is held by no value.
bool Satisfies(std::string_view value, QueryOp op, const QueryLiteral& literal) {
    const std::string_view text = literal.text;
    switch (op) {
    case QueryOp::Contains:
        return ContainsUpperAscii(value, text);
    case QueryOp::Starts:
        // A value shorter than the text gives a shorter piece, which cannot be equal. Ends must
        // compare the sizes first, as its subtraction would wrap around.
        return !text.empty() && UpperAscii(value.substr(0, text.size())) == text;
    case QueryOp::Ends:
        return !text.empty() && value.size() >= text.size() &&
               UpperAscii(value.substr(value.size() - text.size())) == text;
    default:
        break;
    }
    // The literal decides how to compare: against the number 10 the value "9" is less, while as
    // text "9" comes after "10". A value that is no number fails here for every operator, NotEqual
    // too.
    if (literal.number) {
        const std::optional<double> number = SortPass::ParseNumber(value);
        return number && Ordered(*number <=> *literal.number, op);
    }
    return Ordered(std::string_view(UpperAscii(value)) <=> text, op);
}

void UpperCaseLiterals(QueryNode& node, std::vector<std::string>& fieldNames) {
    node.literal.text = UpperAscii(node.literal.text);
    // Names keep their case, unlike the literals, because TermHolds compares them exactly.
    if (node.kind == QueryNode::Kind::Term && node.field.kind == QueryField::Kind::Data &&
        std::ranges::find(fieldNames, node.field.name) == fieldNames.end()) {
        fieldNames.push_back(node.field.name);
    }
    for (QueryNode& operand : node.operands) {
        UpperCaseLiterals(operand, fieldNames);
    }
}

} // namespace

RecordQuery::RecordQuery(std::string_view text) : tree_(ParseQuery(text)) {
    UpperCaseLiterals(tree_, fieldNames_);
}

RecordRowBuilder::Keep RecordQuery::RowKeep() {
    return {.valueBytes = RecordRowBuilder::kMaxRecordBytes, .molfile = false};
}

bool RecordQuery::Matches(const RecordRow& row, std::int64_t record) const {
    return Holds(tree_, row, record);
}

bool RecordQuery::Holds(const QueryNode& node, const RecordRow& row, std::int64_t record) const {
    const auto holds = [&](const QueryNode& operand) { return Holds(operand, row, record); };
    switch (node.kind) {
    case QueryNode::Kind::Or:
        return std::ranges::any_of(node.operands, holds);
    case QueryNode::Kind::And:
        return std::ranges::all_of(node.operands, holds);
    case QueryNode::Kind::Not:
        return !holds(node.operands.front());
    case QueryNode::Kind::Term:
        break;
    }
    return TermHolds(node, row, record);
}

bool RecordQuery::TermHolds(const QueryNode& term, const RecordRow& row,
                            std::int64_t record) const {
    switch (term.field.kind) {
    case QueryField::Kind::Title:
        // A row always has a title, even if empty, so presence is settled without reading it.
        return term.op == QueryOp::Exists || (term.op != QueryOp::Missing &&
                                              Satisfies(Trimmed(row.title), term.op, term.literal));
    case QueryField::Kind::Record:
        return term.op == QueryOp::Exists ||
               (term.op != QueryOp::Missing &&
                Satisfies(std::to_string(record), term.op, term.literal));
    case QueryField::Kind::Data:
        break;
    }
    const auto named = [&term](const DataField& field) { return field.name == term.field.name; };
    switch (term.op) {
    case QueryOp::Exists:
        return std::ranges::any_of(row.fields, named);
    case QueryOp::Missing:
        return std::ranges::none_of(row.fields, named);
    default:
        // One value is enough, for NotEqual as well: values "A" and "B" satisfy NotEqual "A"
        // through "B". A record without the field fails every operator that comes here.
        return std::ranges::any_of(row.fields, [&](const DataField& field) {
            return named(field) && Satisfies(Trimmed(field.value), term.op, term.literal);
        });
    }
}
