// Saving the table: rows read whole on a reader of their own, each value written by its format's
// rule, the new file committed at the end.
#include "sd/TableExport.h"

#include <functional>

#include "Errors.h"
#include "io/NewFile.h"
#include "sd/RecordScan.h"

namespace {

using CellRule = std::function<std::string(std::string_view)>;

// The record at the reader's place as a row, values whole up to kSavedValueBytes; a record longer
// than the table reads is passed over from there.
RecordRow ReadWholeRow(InputFile& file) {
    RecordRowBuilder builder(RecordRowBuilder::Keep{kSavedValueBytes, false});
    std::uint64_t bytes = 0;
    while (!file.AtEnd()) {
        const std::string_view line = NextTableLine(file);
        bytes += line.size() + 1;
        if (!builder.Add(line)) {
            break;
        }
        if (bytes > RecordRowBuilder::kMaxRecordBytes) {
            file.SkipPastLineContaining(RecordSeparator);
            break;
        }
    }
    return builder.Take();
}

std::string TableLine(const std::vector<std::string_view>& values, char separator,
                      const CellRule& cell, std::string_view lineEnd) {
    std::string line;
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i > 0) {
            line += separator;
        }
        line += cell(values[i]);
    }
    line += lineEnd;
    return line;
}

} // namespace

std::string CsvCell(std::string_view value) {
    if (value.find_first_of(",\"\r\n") == std::string_view::npos) {
        return std::string(value);
    }
    std::string quoted = "\"";
    for (const char c : value) {
        quoted += c;
        if (c == '"') {
            quoted += '"';
        }
    }
    quoted += '"';
    return quoted;
}

std::string TsvCell(std::string_view value) {
    std::string cell(value);
    for (char& c : cell) {
        if (c == '\t' || c == '\r' || c == '\n') {
            c = ' ';
        }
    }
    return cell;
}

SavedRecords SaveTableRows(const std::string& source, const RecordIndex* index,
                           const std::vector<std::int64_t>& records,
                           const std::vector<std::string>& fieldNames, const std::string& target,
                           const SaveProgress& progress, std::size_t blockSize) {
    const SaveFormat format = SaveFormatFor(target);
    if (format.kind == SaveFormat::Kind::Sd) {
        throw EWriteError(
            "A table is saved as CSV or TSV: choose a name that ends in .csv or .tsv");
    }
    const bool csv = format.kind == SaveFormat::Kind::Csv;
    const char separator = csv ? ',' : '\t';
    const CellRule cell = csv ? CellRule(CsvCell) : CellRule(TsvCell);
    // RFC 4180 ends its lines with CR LF; tab-separated text ends them as the table's copy does.
    const std::string_view lineEnd = csv ? "\r\n" : "\n";

    SavedRecords saved;
    SavedSource from(source, index, blockSize, [&] { progress(saved.records); });
    NewFile file(target, from.Identity());
    std::vector<std::string_view> values{"No.", "Title"};
    values.insert(values.end(), fieldNames.begin(), fieldNames.end());
    file.Write(TableLine(values, separator, cell, lineEnd));
    for (const std::int64_t wanted : records) {
        from.PlaceAt(wanted);
        const RecordRow row = ReadWholeRow(from.File());
        const std::string number = std::to_string(wanted);
        values = {number, row.title};
        for (const std::string& name : fieldNames) {
            const DataField* field = row.Field(name);
            values.push_back(field != nullptr ? std::string_view(field->value)
                                              : std::string_view());
        }
        file.Write(TableLine(values, separator, cell, lineEnd));
        ++saved.records;
        progress(saved.records);
    }
    file.Commit();
    saved.bytes = file.BytesWritten();
    return saved;
}
