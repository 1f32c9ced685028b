// A record as a row of the table: its title, data fields and molfile, built from its lines within
// bounds, and read whole through the record index on a reader of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "sd/RecordIndex.h"
#include "sd/SdGrammar.h"
#include "text/InputFile.h"

// Tells the lines of a record, one after another, what they are to the table: the first line is
// the title; a data header starts a field whose value is the lines after it up to an empty line
// (or the next header, as some writers leave no empty line), an empty line right after the
// header being the empty value; a separator line ends the record, also when it is the title.
class RecordLines {
public:
    enum class Kind { Title, Header, Value, Other };
    Kind Next(std::string_view line);
    // Whether the last line ended its record: the next one is a title.
    bool RecordEnded() const { return atTitle_; }
    // The field a Header or Value line belongs to; valid until the next line.
    std::string_view FieldName() const { return fieldName_; }
    // Whether a Value line is its field's first.
    bool FirstValueLine() const { return firstValueLine_; }

private:
    bool atTitle_ = true;
    bool inValue_ = false;
    bool firstValueLine_ = false;
    std::size_t valueLines_ = 0;
    std::string fieldName_;
};

struct DataField {
    std::string name;
    // The value's lines joined by LF; cut at the bytes its builder keeps.
    std::string value;
    bool cut = false;
};

// One record as the table shows it.
struct RecordRow {
    std::string title;
    std::vector<DataField> fields;
    // The molfile when the record holds one that a drawing may take (FindMolfile's rule).
    std::string molfile;
    // The record was longer than a row reads, so later fields may be missing.
    bool cut = false;
    // The first field of that name, or none.
    const DataField* Field(std::string_view name) const;
    std::size_t MemoryUsed() const;
};

// Builds rows from a record's lines, keeping each within bounds whatever the record holds.
class RecordRowBuilder {
public:
    static constexpr std::size_t kMaxKeptValue = std::size_t{4} * 1024;
    // A longer line is passed over unread, and shows as the line every view refuses.
    static constexpr std::size_t kMaxLineBytes = std::size_t{64} * 1024;
    static constexpr std::size_t kMaxFields = 1024;
    // A record read past this is cut: the rest is skipped.
    static constexpr std::uint64_t kMaxRecordBytes = std::uint64_t{16} << 20;

    // What a row keeps of its record: the query reads values whole and needs no molfile.
    struct Keep {
        std::size_t valueBytes = kMaxKeptValue;
        bool molfile = true;
    };

    RecordRowBuilder() = default;
    explicit RecordRowBuilder(Keep keep) : keep_(keep), molfileDone_(!keep.molfile) {}
    // Takes a line; false once the line ended the record.
    bool Add(std::string_view line);
    [[nodiscard]] RecordRow Take();

private:
    // Ready for the next record, keeping the buffers' room.
    void Reset();

    Keep keep_;
    RecordLines lines_;
    RecordRow row_;
    // The lines that may hold the molfile, one after another, and where each ends: one buffer
    // for a record rather than one for each of its lines.
    std::string molfileText_;
    std::vector<std::size_t> molfileEnds_;
    bool molfileDone_ = false;
};

// The next line of file as the table reads it: one longer than RecordRowBuilder::kMaxLineBytes
// is passed at scan speed, never held whole, and stands as the separator where it holds one, so
// that it ends its record as it does for the record search, else as the line every view refuses.
std::string_view NextTableLine(InputFile& file);

// The record at the reader's place as the row builder keeps it; a record longer than the table
// reads is passed over from there, and its row marked cut.
RecordRow ReadRecordRow(InputFile& file, RecordRowBuilder builder);

// Reads whole rows of the file at path through the index, on a reader of its own.
class RecordRowReader {
public:
    explicit RecordRowReader(const std::string& path,
                             std::size_t blockSize = InputFile::kDefaultBlockSize);
    // Rows of records first, first+1, ... up to count, fewer where the file ends. index may be
    // null; one that holds for another version of the file is not used.
    [[nodiscard]] std::vector<RecordRow> Read(const RecordIndex* index, std::int64_t first,
                                              std::int64_t count);
    // Called as the reader's file reads, as InputFile::SetReadObserver; may throw to stop.
    void SetReadObserver(InputFile::ReadObserver observer) {
        file_.SetReadObserver(std::move(observer));
    }

private:
    const RecordIndex* Usable(const RecordIndex* index);
    InputFile file_;
};
