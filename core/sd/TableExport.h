// The table's columns of chosen records saved as CSV or TSV: a header line, then a line per
// record with its values whole.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "sd/RecordRows.h"
#include "sd/SaveRecords.h"
#include "sd/StructureOracle.h"

// A value in a CSV file: quoted, its quotes doubled, where it holds a comma, a quote, a CR or an
// LF; else as it is.
std::string CsvCell(std::string_view value);
// A value in tab-separated text: one line without a tab, each tab, CR and LF a space.
std::string TsvCell(std::string_view value);

// What a saved table holds of a value: the bytes a record may have before the table cuts it.
inline constexpr std::size_t kSavedValueBytes = RecordRowBuilder::kMaxRecordBytes;

// Computed columns of a saved table: property names among PropertyNames(), answered by the
// oracle.
struct PropertyColumns {
    std::vector<std::string> names;
    StructureOracle* oracle = nullptr;
};

// Saves the records numbered records of the SD file at source, in that order, to target as the
// table shows them: the columns "No." and "Title", then one for each of fieldNames, a missing
// field an empty value, then one for each property, empty where the molecule has no answer. The
// format is the one target's name asks for, CSV or TSV. The target is replaced only once
// complete; it must not be the file at source.
SavedRecords SaveTableRows(const std::string& source, const RecordIndex* index,
                           const std::vector<std::int64_t>& records,
                           const std::vector<std::string>& fieldNames, const std::string& target,
                           const SaveProgress& progress,
                           std::size_t blockSize = InputFile::kDefaultBlockSize,
                           const PropertyColumns& properties = {});
