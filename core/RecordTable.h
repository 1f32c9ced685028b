// The records as a table: each record's title and data fields read through the record index on a
// reader of its own, a small cache of them, and the passes over every record that find the field
// names and the keys to sort by.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_set>
#include <vector>

#include "InputFile.h"
#include "RecordIndex.h"
#include "SdGrammar.h"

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
    // The value's lines joined by LF; cut at kMaxKeptValue bytes.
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

    // Takes a line; false once the line ended the record.
    bool Add(std::string_view line);
    RecordRow Take();

private:
    RecordLines lines_;
    RecordRow row_;
    std::vector<std::string> molfileLines_;
    std::size_t molfileBytes_ = 0;
    bool molfileDone_ = false;
};

// Reads whole rows of the file at path through the index, on a reader of its own.
class RecordRowReader {
public:
    explicit RecordRowReader(const std::string& path,
                             std::size_t blockSize = InputFile::kDefaultBlockSize);
    // Rows of records first, first+1, ... up to count, fewer where the file ends. index may be
    // null; one that holds for another version of the file is not used.
    std::vector<RecordRow> Read(const RecordIndex* index, std::int64_t first, std::int64_t count);

private:
    const RecordIndex* Usable(const RecordIndex* index);
    InputFile file_;
};

// The rows last read, in chunks of consecutive records, within a memory bound.
class RecordRowCache {
public:
    static constexpr std::int64_t kChunkRows = 64;
    static constexpr std::size_t kMaxBytes = std::size_t{32} << 20;

    RecordRowCache(const std::string& path, std::shared_ptr<const RecordIndex> index);
    // The row of record, reading its chunk where it is not held; none past the file's end.
    const RecordRow* Row(std::int64_t record);
    const RecordIndex* Index() const { return index_.get(); }

private:
    struct Chunk {
        std::int64_t first;
        std::vector<RecordRow> rows;
        std::size_t bytes;
    };
    RecordRowReader reader_;
    std::shared_ptr<const RecordIndex> index_;
    // The most recently used first.
    std::list<Chunk> chunks_;
    std::size_t bytes_ = 0;
};

// A pass over every record of a file on a thread of its own: started at construction, stopped
// at its next block and joined by Stop or the destructor.
class RecordPass {
public:
    RecordPass() = default;
    // Derived passes stop it first, as the pass reads their members.
    ~RecordPass() { Stop(); }
    RecordPass(const RecordPass&) = delete;
    RecordPass& operator=(const RecordPass&) = delete;

    void Stop();
    bool Ended() const { return ended_.load(); }
    // The pass ended on a failure to read, or was stopped.
    bool Failed() const { return failed_.load(); }
    // The share of the file read, in whole percent.
    int PercentRead() const { return percent_.load(); }

protected:
    // Runs read over the file at path, open at its start, on the pass's thread; finish runs after,
    // on the same thread, unless reading failed or was stopped.
    void Start(const std::string& path, std::size_t blockSize, std::function<void(InputFile&)> read,
               std::function<void(const std::stop_token&)> finish);

private:
    std::atomic<bool> ended_ = false;
    std::atomic<bool> failed_ = false;
    std::atomic<int> percent_ = 0;
    std::jthread thread_;
};

// Data field names in the order they are first met, each once, within bounds whatever the file.
class FieldNames {
public:
    static constexpr std::size_t kMaxNames = 1024;
    static constexpr std::size_t kMaxNameBytes = 256;

    // False when the name was known or no more are kept.
    bool Add(std::string_view name);
    const std::vector<std::string>& Names() const { return names_; }

private:
    std::vector<std::string> names_;
    std::unordered_set<std::string> seen_;
};

// The data field names of a file, by a pass over all its records.
class FieldNamePass : public RecordPass {
public:
    explicit FieldNamePass(const std::string& path);
    ~FieldNamePass() { Stop(); }
    FieldNamePass(const FieldNamePass&) = delete;
    FieldNamePass& operator=(const FieldNamePass&) = delete;
    // The names found so far, from the from-th on.
    std::vector<std::string> NamesFrom(std::size_t from) const;

private:
    mutable std::mutex mutex_;
    std::vector<std::string> names_;
};

// What a record is sorted by: its title, or the first value line of a data field.
struct SortColumn {
    bool title = false;
    std::string field;
};

// The order of the records by one column: numbers in numeric order when every non-empty value
// is one (decimal with sign, point and exponent, blanks around), text otherwise, compared byte
// by byte after ASCII upper-casing; empty values after all others, records without the field
// last; equal values in file order.
class SortPass : public RecordPass {
public:
    // Text keys keep this many bytes; records whose keys tie at full length are told apart by
    // reading their whole values again.
    static constexpr std::size_t kTextKeyBytes = 24;

    SortPass(const std::string& path, std::shared_ptr<const RecordIndex> index, SortColumn column,
             bool descending, std::size_t blockSize = InputFile::kDefaultBlockSize);
    ~SortPass() { Stop(); }
    SortPass(const SortPass&) = delete;
    SortPass& operator=(const SortPass&) = delete;
    // Once Ended: the record numbers in order (empty when the pass failed or was stopped), and
    // whether the order is numeric.
    const std::vector<std::uint32_t>& Order() const { return order_; }
    bool Numeric() const { return numeric_; }

    // The number a value holds, by the rule above; none for any other text.
    static std::optional<double> ParseNumber(std::string_view value);

private:
    struct Key {
        enum class Kind : std::uint8_t { Value, Empty, Missing };
        Kind kind = Kind::Missing;
        bool isNumber = false;
        bool cut = false;
        std::uint8_t length = 0;
        double number = 0;
        char text[kTextKeyBytes] = {};
    };
    void ScanKeys(InputFile& file);
    void StartRecord(std::string_view title);
    void NoteValueLine(std::string_view line);
    void Note(std::string_view value);
    void Finish(const std::stop_token& stop);
    void SortNumbers();
    void BreakTextTies(const std::stop_token& stop);
    std::string FullValue(std::uint32_t record);

    std::string path_;
    std::shared_ptr<const RecordIndex> index_;
    std::optional<RecordRowReader> tieReader_;
    SortColumn column_;
    bool descending_;
    std::vector<Key> keys_;
    std::vector<std::uint32_t> order_;
    bool numeric_ = false;
};
