// Saving the table: rows read whole on a reader of their own, each value written by its format's
// rule, the new file committed at the end.
#include "sd/TableExport.h"

#include <algorithm>
#include <functional>

#include "Errors.h"
#include "io/NewFile.h"
#include "sd/RecordScan.h"

namespace {

using CellRule = std::function<std::string(std::string_view)>;

// Records read before their molecules are asked for: enough to keep both helpers busy.
constexpr std::size_t kAskedRecords = 64;

// Separators stand only between values, so an empty value still keeps its column: "7", "" and "x"
// with a comma give 7,,x and the line end. The header's names pass through the same cell rule as
// the records' values.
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

// One answer for each row, Unreadable for a row without a molfile.
std::vector<StructureAnswer> AnswersFor(const std::vector<RecordRow>& rows,
                                        StructureOracle& oracle) {
    // Each request only views its row's molfile, so rows must stay unchanged until Answer has
    // returned.
    std::vector<StructureRequest> requests;
    for (const RecordRow& row : rows) {
        if (!row.molfile.empty()) {
            requests.push_back({row.molfile, false});
        }
    }
    // The oracle is not asked when no row has a molfile. The empty stop token can never request a
    // stop, so a save is not cancelled through it.
    const std::vector<StructureAnswer> answered =
        requests.empty() ? std::vector<StructureAnswer>() : oracle.Answer(requests, {});
    std::vector<StructureAnswer> answers(rows.size());
    // Counts the answers handed out and falls behind i by one for each row without a molfile: of
    // three rows where the second has none, the third takes answered[1].
    std::size_t next = 0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (rows[i].molfile.empty()) {
            answers[i].outcome = StructureAnswer::Outcome::Unreadable;
        } else {
            answers[i] = answered[next++];
        }
    }
    return answers;
}

} // namespace

std::string CsvCell(std::string_view value) {
    if (value.find_first_of(",\"\r\n") == std::string_view::npos) {
        return std::string(value);
    }
    // The five characters a"b,c come out as the eight characters "a""b,c".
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
    // Replaced one for one, so the length stays the same and a CR LF becomes two spaces. Quotes
    // stay as they are.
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
                           const SaveProgress& progress, std::size_t blockSize,
                           const PropertyColumns& properties) {
    const SaveFormat format = SaveFormatFor(target);
    if (format.kind == SaveFormat::Kind::Sd) {
        throw EWriteError(
            "A table is saved as CSV or TSV: choose a name that ends in .csv or .tsv");
    }
    // With SD refused above, whatever is not CSV is written as tab-separated text.
    const bool csv = format.kind == SaveFormat::Kind::Csv;
    const char separator = csv ? ',' : '\t';
    const CellRule cell = csv ? CellRule(CsvCell) : CellRule(TsvCell);
    // RFC 4180 ends its lines with CR LF; tab-separated text ends them as the table's copy does.
    const std::string_view lineEnd = csv ? "\r\n" : "\n";

    const bool computed = !properties.names.empty();
    if (computed) {
        if (properties.oracle == nullptr) {
            throw EStructureQuery("The table's computed columns need the structure helper, and "
                                  "none computes them here");
        }
        // Check must precede every Answer, and here it also precedes the building of the new file,
        // so a refused question ends the save before that. With only properties asked, an answer's
        // values follow the order of properties.names.
        properties.oracle->Check(
            {.patterns = {}, .identities = {}, .properties = properties.names});
    }

    SavedRecords saved;
    // The callback refers to saved, which therefore has to be declared before from.
    SavedSource from(source, index, blockSize, [&] { progress(saved.records); });
    NewFile file(target, from.Identity());
    std::vector<std::string_view> values{"No.", "Title"};
    values.insert(values.end(), fieldNames.begin(), fieldNames.end());
    values.insert(values.end(), properties.names.begin(), properties.names.end());
    file.Write(TableLine(values, separator, cell, lineEnd));
    // Without computed columns one row is held at a time. With them, 150 records are read as 64,
    // 64 and 22.
    const std::size_t batch = computed ? kAskedRecords : 1;
    for (std::size_t first = 0; first < records.size(); first += batch) {
        std::vector<RecordRow> rows;
        for (std::size_t i = first; i < std::min(records.size(), first + batch); ++i) {
            from.PlaceAt(records[i]);
            rows.push_back(ReadRecordRow(
                from.File(), RecordRowBuilder(RecordRowBuilder::Keep{kSavedValueBytes, computed})));
        }
        const std::vector<StructureAnswer> answers =
            computed ? AnswersFor(rows, *properties.oracle) : std::vector<StructureAnswer>();
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const RecordRow& row = rows[i];
            // Kept in a named string because values only views it until the line is written.
            const std::string number = std::to_string(records[first + i]);
            values = {number, row.title};
            for (const std::string& name : fieldNames) {
                const DataField* field = row.Field(name);
                values.push_back(field != nullptr ? std::string_view(field->value)
                                                  : std::string_view());
            }
            // A molecule without an answer still gets an empty cell for each property, which keeps
            // the columns aligned. Should an answer hold fewer values than there are names, at()
            // throws and the save ends before Commit.
            for (std::size_t p = 0; computed && p < properties.names.size(); ++p) {
                const bool answered = answers[i].outcome == StructureAnswer::Outcome::Answered;
                values.push_back(answered ? std::string_view(answers[i].values.at(p))
                                          : std::string_view());
            }
            file.Write(TableLine(values, separator, cell, lineEnd));
            // Counted only after its line is written; the header line is not counted.
            ++saved.records;
            progress(saved.records);
        }
    }
    // Reached only when every line was written: an exception from reading, the oracle or progress
    // leaves the function before it.
    file.Commit();
    saved.bytes = file.BytesWritten();
    return saved;
}
