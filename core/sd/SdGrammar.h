// The SD grammar: the separator line that ends a record, the data header line that names a
// field, and the line that ends a molfile.
#pragma once

#include <optional>
#include <string>
#include <string_view>

inline constexpr std::string_view RecordSeparator = "$$$$";

// True for a line that ends a record: it holds the separator anywhere.
bool IsSeparatorLine(std::string_view line);

// The name a data header line gives its field: the text between its first '<' and the next '>'
// in a line that starts with '>'; none for any other line.
std::optional<std::string_view> DataFieldName(std::string_view line);

// The bytes every data header line of the field name holds, its name in brackets: a scan may look
// for them before DataFieldName tells whether the line is the header.
std::string DataHeaderTag(std::string_view name);

inline constexpr std::string_view MolfileEnd = "M  END";

// True for the line that ends a molfile's atoms, bonds and properties.
bool IsMolfileEndLine(std::string_view line);
