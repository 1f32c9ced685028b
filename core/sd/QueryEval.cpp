// A query asked of one record's row.
#include "sd/QueryEval.h"

#include <algorithm>
#include <compare>
#include <optional>

#include "sd/SortPass.h"
#include "text/TextRules.h"

namespace {

// Prepares a parsed query once and then tests records against it in two ways. Building it collects
// the fields, properties, patterns and SMILES the terms name, and the place of each in its list is
// also its place in the answer and among the screens. Matches gives a plain yes or no from a row
// and its molecule's answer. Decided and MayMatch run before there is an answer, walking the same
// tree with a third value for what is not yet known, so that a record may be settled without
// asking.
constexpr std::string_view kBlanks = " \t";

// Returns a view into the value, so it lives no longer than the row. A value of blanks alone
// becomes empty.
std::string_view Trimmed(std::string_view value) {
    const std::size_t begin = value.find_first_not_of(kBlanks);
    if (begin == std::string_view::npos) {
        return {};
    }
    return value.substr(begin, value.find_last_not_of(kBlanks) - begin + 1);
}

// An unordered result satisfies NotEqual and nothing else. Operators that are not comparisons give
// false.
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
        // A value shorter than the text yields a shorter piece, which cannot be equal, so no size
        // test is needed; ends needs one, or its subtraction would wrap around.
        return !text.empty() && UpperAscii(value.substr(0, text.size())) == text;
    case QueryOp::Ends:
        return !text.empty() && value.size() >= text.size() &&
               UpperAscii(value.substr(value.size() - text.size())) == text;
    default:
        break;
    }
    // A number literal compares as numbers, and a value that is not a number satisfies no such
    // comparison, not even !=: "n/a" fails both = 3 and != 3.
    if (literal.number) {
        const std::optional<double> number = SortPass::ParseNumber(value);
        return number && Ordered(*number <=> *literal.number, op);
    }
    // A quoted literal compares as text, character by character, so "10" comes before "9".
    return Ordered(std::string_view(UpperAscii(value)) <=> text, op);
}

// Keeps the order of first use. That order is the key to the answer's lists, so they must not be
// sorted or changed once the question is put.
void AddOnce(std::vector<std::string>& names, const std::string& name) {
    if (std::ranges::find(names, name) == names.end()) {
        names.push_back(name);
    }
}

// Index of name in names, which holds it.
std::size_t Slot(const std::vector<std::string>& names, const std::string& name) {
    // A name not held would give names.size(), one past the last valid index.
    return std::size_t(std::ranges::find(names, name) - names.begin());
}

// Patterns and SMILES keep their case: to the chemistry, "c" and "C" are other atoms.
void Prepare(QueryNode& node, std::vector<std::string>& fieldNames, StructureQuestion& question) {
    if (node.kind == QueryNode::Kind::Term) {
        switch (node.field.kind) {
        case QueryField::Kind::Data:
            AddOnce(fieldNames, node.field.name);
            break;
        case QueryField::Kind::Property:
            AddOnce(question.properties, node.field.name);
            break;
        case QueryField::Kind::Structure:
            // The same pattern used in two terms is asked once, and both terms read the same slot.
            AddOnce(node.op == QueryOp::Substructure ? question.patterns : question.identities,
                    node.literal.text);
            // Leaves before the upper-casing below, which would change what the pattern or SMILES
            // means.
            return;
        default:
            break;
        }
        // Satisfies upper-cases only the value, so without this a literal typed in lower case
        // would never match. The field's name stays as written, because data fields are compared
        // exactly.
        node.literal.text = UpperAscii(node.literal.text);
    }
    for (QueryNode& operand : node.operands) {
        Prepare(operand, fieldNames, question);
    }
}

} // namespace

RecordQuery::RecordQuery(std::string_view text) : tree_(ParseQuery(text)) {
    // Has to run before the loop, which builds one screen for each pattern it collected;
    // screens_[i] then belongs to patterns[i].
    Prepare(tree_, fieldNames_, question_);
    for (const std::string& pattern : question_.patterns) {
        screens_.emplace_back(pattern);
    }
}

RecordRowBuilder::Keep RecordQuery::RowKeep() const {
    // Values are kept up to the bound of a whole record, as a shortened one would give wrong
    // results for ends, contains and equality.
    return {.valueBytes = RecordRowBuilder::kMaxRecordBytes, .molfile = !question_.Empty()};
}

bool RecordQuery::Matches(const RecordRow& row, std::int64_t record,
                          const StructureAnswer* answer) const {
    // The subject only refers to the row and the answer, so it must not outlive this call.
    return Holds(tree_, {row, record, answer});
}

bool RecordQuery::Holds(const QueryNode& node, const Subject& subject) const {
    const auto holds = [&](const QueryNode& operand) { return Holds(operand, subject); };
    switch (node.kind) {
    case QueryNode::Kind::Or:
        return std::ranges::any_of(node.operands, holds);
    case QueryNode::Kind::And:
        return std::ranges::all_of(node.operands, holds);
    case QueryNode::Kind::Not:
        // A term that lacks its answer counts as false, so its negation is true: not substructure
        // "C" matches a record whose molecule was not read.
        return !holds(node.operands.front());
    case QueryNode::Kind::Term:
        break;
    }
    return TermHolds(node, subject);
}

bool RecordQuery::TermHolds(const QueryNode& term, const Subject& subject) const {
    const RecordRow& row = subject.row;
    switch (term.field.kind) {
    case QueryField::Kind::Title:
        // Each record has a title, even an empty one, so exists holds for all records and missing
        // for none.
        return term.op == QueryOp::Exists || (term.op != QueryOp::Missing &&
                                              Satisfies(Trimmed(row.title), term.op, term.literal));
    case QueryField::Kind::Record:
        return term.op == QueryOp::Exists ||
               (term.op != QueryOp::Missing &&
                Satisfies(std::to_string(subject.record), term.op, term.literal));
    case QueryField::Kind::Structure:
        return StructureHolds(term, subject.answer);
    case QueryField::Kind::Property:
        return PropertyHolds(term, subject.answer);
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
        // One fitting value is enough. A record with <A> values 1 and 5 satisfies both <A> = 1 and
        // <A> != 1, but not the negation of <A> = 1. Without the field no comparison holds, !=
        // included.
        return std::ranges::any_of(row.fields, [&](const DataField& field) {
            return named(field) && Satisfies(Trimmed(field.value), term.op, term.literal);
        });
    }
}

bool RecordQuery::StructureHolds(const QueryNode& term, const StructureAnswer* answer) const {
    // No answer and an unread molecule are treated alike, and the lists of results are not
    // touched.
    if (answer == nullptr || answer->outcome != StructureAnswer::Outcome::Answered) {
        return false;
    }
    if (term.op == QueryOp::Substructure) {
        return answer->matches.at(Slot(question_.patterns, term.literal.text));
    }
    return answer->identical.at(Slot(question_.identities, term.literal.text));
}

// A molecule not read has no properties: they are missing, as a field no record holds.
bool RecordQuery::PropertyHolds(const QueryNode& term, const StructureAnswer* answer) const {
    // Even exists and missing depend on this alone: a molecule that was read has all the
    // properties.
    const bool known = answer != nullptr && answer->outcome == StructureAnswer::Outcome::Answered;
    switch (term.op) {
    case QueryOp::Exists:
        return known;
    case QueryOp::Missing:
        return !known;
    default:
        return known && Satisfies(answer->values.at(Slot(question_.properties, term.field.name)),
                                  term.op, term.literal);
    }
}

std::optional<bool> RecordQuery::Decided(const RecordRow& row, std::int64_t record,
                                         const std::vector<std::optional<bool>>& covered,
                                         AtomSummary* learnt) const {
    std::vector<bool> screenedAway;
    // Without patterns the atoms are not counted, learnt is left as it was, and the list stays
    // empty; no term looks into it then.
    if (!screens_.empty()) {
        const AtomCounts counts = CountAtoms(row.molfile);
        if (learnt != nullptr) {
            *learnt = Summarize(counts);
        }
        for (std::size_t i = 0; i < screens_.size(); ++i) {
            // Either test is enough to rule a pattern out. An unknown cover does not equal false,
            // and a list shorter than the patterns leaves the rest to the screen.
            screenedAway.push_back(!screens_[i].MayMatch(counts) ||
                                   (i < covered.size() && covered[i] == false));
        }
    }
    // The null answer is never read as a refusal: Decides returns none for structure and property
    // terms before TermHolds could see it.
    return Decides(tree_, {row, record, nullptr}, screenedAway);
}

bool RecordQuery::MayMatch(const AtomSummary& summary) const {
    if (screens_.empty()) {
        return true;
    }
    std::vector<bool> screenedAway;
    for (const AtomScreen& screen : screens_) {
        screenedAway.push_back(!screen.MayMatch(summary));
    }
    // Gives the subject's reference something to refer to; with fieldsKnown false its contents are
    // not looked at.
    static const RecordRow kUnread;
    // Both true and unknown count as a possible match; only a settled false lets the record be
    // passed over.
    return Decides(tree_, {kUnread, 0, nullptr, false}, screenedAway) != false;
}

std::optional<bool> RecordQuery::Decides(const QueryNode& node, const Subject& subject,
                                         const std::vector<bool>& screenedAway) const {
    switch (node.kind) {
    case QueryNode::Kind::Not: {
        const std::optional<bool> operand = Decides(node.operands.front(), subject, screenedAway);
        // Unknown stays unknown when negated, while a pattern ruled out makes its negation
        // certainly true.
        return operand ? std::optional<bool>(!*operand) : std::nullopt;
    }
    case QueryNode::Kind::Or:
    case QueryNode::Kind::And: {
        // The value that settles the chain: true for or, false for and.
        const bool settles = node.kind == QueryNode::Kind::Or;
        bool unknown = false;
        for (const QueryNode& operand : node.operands) {
            const std::optional<bool> value = Decides(operand, subject, screenedAway);
            // An unknown operand equals neither value, so the loop goes on: a later one may still
            // settle the chain. With <A> = 1 and a pattern joined by and, a record whose <A> is 2
            // is settled as false whatever the molecule is.
            if (value == settles) {
                return settles;
            }
            unknown = unknown || !value;
        }
        // Reached when no operand settled the chain. False or unknown is unknown, since the
        // unknown one could turn out true; with all operands known, the chain has its other value.
        return unknown ? std::nullopt : std::optional<bool>(!settles);
    }
    case QueryNode::Kind::Term:
        break;
    }
    // Has to come before the return of none below, which would hide it. The screen can only rule a
    // pattern out, so a pattern that passes stays unknown, not true.
    if (node.field.kind == QueryField::Kind::Structure && node.op == QueryOp::Substructure &&
        screenedAway.at(Slot(question_.patterns, node.literal.text))) {
        return false;
    }
    // Properties wait for the answer even for exists and missing, as only the answer tells whether
    // the molecule was read.
    if (node.field.kind == QueryField::Kind::Structure ||
        node.field.kind == QueryField::Kind::Property || !subject.fieldsKnown) {
        return std::nullopt;
    }
    return TermHolds(node, subject);
}
