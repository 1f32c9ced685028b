// The order of the records by one column, by a pass over all of them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sd/RecordIndex.h"
#include "sd/RecordPass.h"
#include "sd/StructureOracle.h"

// What a record is sorted by: its title, the first value line of a data field, or a computed
// property of its molecule (a name among PropertyNames()).
struct SortColumn {
    bool title = false;
    std::string field;
    std::string property = {};
};

// Numbers in numeric order when every non-empty value is one (decimal with sign, point and
// exponent, blanks around), text otherwise, compared byte by byte after ASCII upper-casing; empty
// values after all others, records without the field last; equal values in file order. A
// property is asked of the oracle, molfile by molfile, as a query asks it; a record whose
// molecule has no answer sorts as one without the field.
class SortPass final : public RecordPass {
public:
    // Text keys keep this many bytes; records whose keys tie at full length are told apart by
    // reading their whole values again.
    static constexpr std::size_t kTextKeyBytes = 24;

    SortPass(const std::string& path, std::shared_ptr<const RecordIndex> index, SortColumn column,
             bool descending, std::size_t blockSize = InputFile::kDefaultBlockSize,
             Notices notices = {}, std::shared_ptr<StructureOracle> oracle = nullptr);
    // The record numbers in order once Done, else none; and whether the order is numeric.
    const std::vector<std::uint32_t>& Order() const;
    bool Numeric() const;

    // The number a value holds, by the rule above; none for any other text.
    static std::optional<double> ParseNumber(std::string_view value);

private:
    class Sorter;
    const Sorter& Sorted() const;
};
