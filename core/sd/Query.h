// The record query: a line of text that asks for the records whose fields hold certain values,
// parsed into a tree.
//
//   query := or ;  or := and ("or" and)* ;  and := unary ("and" unary)* ;
//   unary := "not" unary | "(" query ")" | term
//   term  := field op literal | field "exists" | field "missing"
//          | "substructure" text | "structure" "=" text
//   field := "<" NAME ">" | "title" | "record" | property
//   property := "mw" | "formula" | "heavy_atoms" | "hbd" | "hba" | "logp" | "tpsa"
//          | "rotatable_bonds" | "rings" | "aromatic_rings" | "charge" | "smiles"
//   op    := "=" | "!=" | "<" | "<=" | ">" | ">=" | "contains" | "starts" | "ends"
//   literal := a decimal number | "double-quoted text" (\" and \\ inside)
//
// Keywords are read without regard to ASCII case; a field name is taken as written. A '<' opens a
// field name where a term starts and is the operator after a field. A property is computed from
// the record's molecule; substructure takes a SMARTS pattern, structure a SMILES.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct QueryField {
    enum class Kind : std::uint8_t { Data, Title, Record, Property, Structure };
    Kind kind = Kind::Data;
    // The data field's or the property's name; empty for the others.
    std::string name;
};

enum class QueryOp : std::uint8_t {
    Equal,
    NotEqual,
    Less,
    LessEqual,
    Greater,
    GreaterEqual,
    Contains,
    Starts,
    Ends,
    Exists,
    Missing,
    // Of the structure field: the molecule holds a match of the pattern.
    Substructure,
};

struct QueryLiteral {
    // The text as written, without quotes and escapes; a number's digits as typed.
    std::string text;
    // Set for a number literal.
    std::optional<double> number;
};

struct QueryNode {
    enum class Kind : std::uint8_t { Or, And, Not, Term };
    Kind kind = Kind::Term;
    // Or and And: two or more, in the order written; Not: one.
    std::vector<QueryNode> operands;
    // A term's parts; Exists and Missing take no literal.
    QueryField field;
    QueryOp op = QueryOp::Exists;
    QueryLiteral literal;
};

// The computed properties' names, as a query writes them.
const std::vector<std::string_view>& PropertyNames();

// The tree of a query; a text that does not parse is refused with EQueryError, its column the
// place where reading stopped.
QueryNode ParseQuery(std::string_view text);

// A tree as one line in prefix form, such as (and (< <A> 3) (exists <B>)): two trees are the
// same when their texts are. Numbers show as their value, texts quoted as a query writes them.
std::string TreeText(const QueryNode& node);
