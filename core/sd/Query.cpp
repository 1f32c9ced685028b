// The record query's parser, by recursive descent over the text with a cursor, and its trees as
// text.
#include "sd/Query.h"

#include <array>
#include <charconv>
#include <utility>

#include "Errors.h"
#include "sd/RecordRows.h"
#include "sd/SortPass.h"
#include "text/TextRules.h"

namespace {

// Turns a query's text into a tree of nodes, and a tree back into one line of text. The parser
// keeps one cursor that moves forward over the text: the chain methods call down through not and
// brackets to a term, which reads its field, its operator and its literal in that order. Helpers
// that look ahead may pass blanks, but move past a word only once it is accepted, so a failure
// reports the place where the cursor stands. The tables of operators serve both directions,
// reading and writing.
constexpr std::string_view kBlanks = " \t";

// A keyword's or a property's character: property names join words with '_'.
bool IsWordChar(char c) {
    // Digits are left out, so a word ends where a number, a symbol or a bracket starts: "charge>0"
    // and "not(" need no blank between their parts.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

struct NamedOp {
    std::string_view name;
    QueryOp op;
};

// Longest first, so that "<=" is not taken as "<".
constexpr std::array kSymbolOps = {
    NamedOp{"!=", QueryOp::NotEqual},     NamedOp{"<=", QueryOp::LessEqual},
    NamedOp{">=", QueryOp::GreaterEqual}, NamedOp{"=", QueryOp::Equal},
    NamedOp{"<", QueryOp::Less},          NamedOp{">", QueryOp::Greater},
};
// Compared as whole words, so their order does not matter. Substructure stands in neither table:
// listed here, it would be accepted as an operator after any field.
constexpr std::array kWordOps = {
    NamedOp{"contains", QueryOp::Contains}, NamedOp{"starts", QueryOp::Starts},
    NamedOp{"ends", QueryOp::Ends},         NamedOp{"exists", QueryOp::Exists},
    NamedOp{"missing", QueryOp::Missing},
};

constexpr std::string_view kSubstructure = "substructure";
constexpr std::string_view kStructure = "structure";

// Empty for an operator that neither table holds, so a new operator needs its name here or in a
// table to show in a tree's text.
std::string_view OpName(QueryOp op) {
    if (op == QueryOp::Substructure) {
        return kSubstructure;
    }
    for (const NamedOp& named : kSymbolOps) {
        if (named.op == op) {
            return named.name;
        }
    }
    for (const NamedOp& named : kWordOps) {
        if (named.op == op) {
            return named.name;
        }
    }
    return {};
}

std::string FieldText(const QueryField& field) {
    switch (field.kind) {
    case QueryField::Kind::Title:
        return "title";
    case QueryField::Kind::Record:
        return "record";
    case QueryField::Kind::Property:
        return field.name;
    case QueryField::Kind::Structure:
        return std::string(kStructure);
    case QueryField::Kind::Data:
        break;
    }
    // A data field shows in its angle brackets, which keeps a field named "title" apart from the
    // record's title.
    return "<" + field.name + ">";
}

// Puts back the backslashes that QuotedLiteral takes out, so a quote within the text cannot be
// read as its end: a"b becomes "a\"b".
std::string QuotedText(std::string_view text) {
    std::string quoted = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') {
            quoted += '\\';
        }
        quoted += c;
    }
    return quoted + '"';
}

std::string NumberText(double number) {
    // The shortest form that reads back as the same double takes at most 24 characters, so the
    // buffer cannot overflow. Literals typed as 3 and 3.0 both show as 3.
    std::array<char, 32> digits{};
    const auto result = std::to_chars(digits.data(), digits.data() + digits.size(), number);
    return {digits.data(), result.ptr};
}

class Parser {
public:
    explicit Parser(std::string_view text) : text_(text) {}

    QueryNode Query() {
        QueryNode node = Or();
        SkipBlanks();
        // A complete query may be followed by blanks only. In "title exists logp" the tree is done
        // after "exists", and the leftover word is refused at column 14.
        if (pos_ < text_.size()) {
            Fail("Expected 'and', 'or' or the end of the query");
        }
        return node;
    }

private:
    // The nesting of calls sets the precedence: Or reads Ands, and And reads Unaries, so "a or b
    // and c" becomes or(a, and(b, c)).
    QueryNode Or() { return Chain(QueryNode::Kind::Or, "or", &Parser::And); }
    QueryNode And() { return Chain(QueryNode::Kind::And, "and", &Parser::Unary); }

    // operand (keyword operand)*, one node for the whole run.
    QueryNode Chain(QueryNode::Kind kind, std::string_view keyword,
                    QueryNode (Parser::*operand)()) {
        // A lone operand is returned as it is, so no chain node has fewer than two operands. "a
        // and b and c" gives one node with three, while brackets keep their own node: "(a and b)
        // and c" nests one And in another.
        QueryNode first = (this->*operand)();
        if (!TakeWord(keyword)) {
            return first;
        }
        QueryNode chain;
        chain.kind = kind;
        chain.operands.push_back(std::move(first));
        do {
            chain.operands.push_back((this->*operand)());
        } while (TakeWord(keyword));
        return chain;
    }

    QueryNode Unary() {
        // Binds tighter than the chains, since it takes one Unary and not a whole query: "not a
        // and b" is and(not(a), b). Repeated nots nest, one node each.
        if (TakeWord("not")) {
            QueryNode node;
            node.kind = QueryNode::Kind::Not;
            node.operands.push_back(Unary());
            return node;
        }
        SkipBlanks();
        if (Peek() == '(') {
            ++pos_;
            // Starts again at the lowest precedence, so an "or" may stand inside an "and". The
            // brackets leave no node of their own.
            QueryNode node = Or();
            SkipBlanks();
            if (Peek() != ')') {
                Fail("Expected ')' to close the '('");
            }
            ++pos_;
            return node;
        }
        return Term();
    }

    QueryNode Term() {
        QueryNode term;
        // Both structure keywords are tried before Field, which does not know them and would
        // refuse them.
        if (TakeWord(kSubstructure)) {
            term.field.kind = QueryField::Kind::Structure;
            term.op = QueryOp::Substructure;
            term.literal = QuotedOnly("Expected a SMARTS pattern in double quotes after '" +
                                      std::string(kSubstructure) + "'");
            return term;
        }
        if (TakeWord(kStructure)) {
            term.field.kind = QueryField::Kind::Structure;
            SkipBlanks();
            // No other operator is taken here, so "structure != ..." is refused with its column at
            // the '!'. StructureHolds relies on this and does not look at the operator.
            if (Peek() != '=') {
                Fail("Expected '=' after '" + std::string(kStructure) + "'");
            }
            ++pos_;
            term.op = QueryOp::Equal;
            term.literal = QuotedOnly("Expected a SMILES in double quotes after '='");
            return term;
        }
        // The field must be read first: that is what lets the first '<' of "<A> < 3" open a name
        // and the second be the operator.
        term.field = Field();
        const std::string_view op = Operator(term.field, term.op);
        if (term.op != QueryOp::Exists && term.op != QueryOp::Missing) {
            term.literal = Literal(op);
        }
        return term;
    }

    QueryField Field() {
        SkipBlanks();
        if (Peek() == '<') {
            // The name runs to the first '>', blanks included, and is not trimmed or changed in
            // case.
            const std::size_t close = text_.find('>', pos_ + 1);
            if (close == std::string_view::npos) {
                // The cursor still stands on the '<', so the column points at the opening that was
                // not closed.
                Fail("Expected '>' to end the field name that starts");
            }
            QueryField field;
            field.name = text_.substr(pos_ + 1, close - pos_ - 1);
            pos_ = close + 1;
            return field;
        }
        if (TakeWord("title")) {
            return {QueryField::Kind::Title, {}};
        }
        if (TakeWord("record")) {
            return {QueryField::Kind::Record, {}};
        }
        // Case is ignored in the comparison, but the node gets the table's spelling: "LogP" is
        // stored as "logp", so one property has one name wherever the tree is used.
        const std::string name = UpperAscii(PeekWord());
        for (const std::string_view property : PropertyNames()) {
            if (name == UpperAscii(property)) {
                pos_ += property.size();
                return {QueryField::Kind::Property, std::string(property)};
            }
        }
        Fail("Expected a field (<name>, title, record or a property), 'substructure', "
             "'structure', 'not' or '('");
    }

    // The operator's text as written, its kind into op.
    std::string_view Operator(const QueryField& field, QueryOp& op) {
        // Leaves the cursor at the text's size at most, so the substr below is valid even at the
        // end, where no operator matches.
        SkipBlanks();
        for (const NamedOp& named : kSymbolOps) {
            if (text_.substr(pos_).starts_with(named.name)) {
                op = named.op;
                pos_ += named.name.size();
                return named.name;
            }
        }
        // The whole word has to match, so "startswith" is not read as "starts" with a remainder.
        const std::string_view word = PeekWord();
        for (const NamedOp& named : kWordOps) {
            if (UpperAscii(word) == UpperAscii(named.name)) {
                op = named.op;
                pos_ += word.size();
                return word;
            }
        }
        Fail("Expected an operator after '" + FieldText(field) + "'");
    }

    QueryLiteral Literal(std::string_view op) {
        SkipBlanks();
        if (Peek() == '"') {
            return {QuotedLiteral(), std::nullopt};
        }
        // A bare value ends at a blank, a bracket or a quote, so "(mw < 300)" reads 300 and leaves
        // the ')' to Unary.
        const std::size_t end = std::min(text_.find_first_of(" \t()\"", pos_), text_.size());
        const std::string_view word = text_.substr(pos_, end - pos_);
        const std::optional<double> number =
            word.empty() ? std::nullopt : SortPass::ParseNumber(word);
        if (!number) {
            // The cursor has not moved past the word, so the column is that of the value's first
            // character.
            Fail("Expected a value after '" + std::string(op) + "'");
        }
        pos_ = end;
        // The typed digits are kept beside the number because contains, starts and ends compare
        // text even when the literal is a number.
        return {std::string(word), number};
    }

    QueryLiteral QuotedOnly(const std::string& sentence) {
        SkipBlanks();
        if (Peek() != '"') {
            Fail(sentence);
        }
        return {QuotedLiteral(), std::nullopt};
    }

    std::string QuotedLiteral() {
        // Remembered so that a text without an end is reported at its opening quote, not at the
        // end of the query.
        const std::size_t open = pos_++;
        std::string text;
        while (pos_ < text_.size() && text_[pos_] != '"') {
            if (text_[pos_] == '\\') {
                // A backslash as the last character yields '\0' here, which is neither allowed
                // escape, so it is refused like any other wrong one.
                const char escaped = pos_ + 1 < text_.size() ? text_[pos_ + 1] : '\0';
                if (escaped != '"' && escaped != '\\') {
                    Fail("Expected '\"' or '\\' after the backslash");
                }
                // Steps over the backslash, so that the escaped character is added below without
                // being tested as the closing quote.
                ++pos_;
            }
            text += text_[pos_++];
        }
        if (pos_ == text_.size()) {
            pos_ = open;
            Fail("Expected '\"' to end the text that starts");
        }
        ++pos_;
        return text;
    }

    // The search gives npos when only blanks are left; taking the smaller value keeps the cursor
    // within the text or at its end.
    void SkipBlanks() { pos_ = std::min(text_.find_first_not_of(kBlanks, pos_), text_.size()); }
    char Peek() const { return pos_ < text_.size() ? text_[pos_] : '\0'; }

    std::string_view PeekWord() {
        SkipBlanks();
        std::size_t end = pos_;
        while (end < text_.size() && IsWordChar(text_[end])) {
            ++end;
        }
        return text_.substr(pos_, end - pos_);
    }

    // On a mismatch only blanks have been passed, so callers can try one keyword after another at
    // the same word.
    bool TakeWord(std::string_view keyword) {
        const std::string_view word = PeekWord();
        if (UpperAscii(word) != UpperAscii(keyword)) {
            return false;
        }
        pos_ += word.size();
        return true;
    }

    // Columns count bytes from 1: an empty query fails at column 1.
    [[noreturn]] void Fail(const std::string& sentence) const {
        throw EQueryError(sentence, pos_ + 1);
    }

    std::string_view text_;
    std::size_t pos_ = 0;
};

} // namespace

// Each name must consist of characters IsWordChar accepts, or PeekWord could never return it whole
// and the property could not be asked for.
const std::vector<std::string_view>& PropertyNames() {
    static const std::vector<std::string_view> names = {
        "mw",    "formula",        "heavy_atoms", "hbd",
        "hba",   "logp",           "tpsa",        "rotatable_bonds",
        "rings", "aromatic_rings", "charge",      "smiles",
    };
    return names;
}

// The tree owns copies of its names and literals, so it may outlive the text.
QueryNode ParseQuery(std::string_view text) {
    return Parser(text).Query();
}

std::string TreeText(const QueryNode& node) {
    std::string text = "(";
    switch (node.kind) {
    case QueryNode::Kind::Or:
        text += "or";
        break;
    case QueryNode::Kind::And:
        text += "and";
        break;
    case QueryNode::Kind::Not:
        text += "not";
        break;
    case QueryNode::Kind::Term:
        text += OpName(node.op);
        // Substructure has only one possible field, which is left out: (substructure "CCO"), but
        // (= structure "CCO").
        if (node.op != QueryOp::Substructure) {
            text += " " + FieldText(node.field);
        }
        if (node.op != QueryOp::Exists && node.op != QueryOp::Missing) {
            // Quotes keep the text "3" apart from the number 3, which compare differently.
            text += " " + (node.literal.number ? NumberText(*node.literal.number)
                                               : QuotedText(node.literal.text));
        }
        break;
    }
    for (const QueryNode& operand : node.operands) {
        text += " " + TreeText(operand);
    }
    return text + ")";
}
