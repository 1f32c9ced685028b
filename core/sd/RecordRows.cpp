// The table's rows: the lines of a record as the table reads them, the row builder and the row
// reader.
#include "sd/RecordRows.h"

#include <algorithm>
#include <utility>

#include "sd/Molfile.h"
#include "sd/SdGrammar.h"
#include "text/LineView.h"

// A record's passed lines cost no more than the search for its end after a cut would, so they
// count as their stand-ins towards the cut.
std::string_view NextTableLine(InputFile& file) {
    // An overlong line is never handed back itself. The separator stands in for it where PassLine
    // reports one, so that the record still ends there; otherwise it is the refused line.
    if (!file.NextLineLongerThan(RecordRowBuilder::kMaxLineBytes)) {
        return file.ReadLine();
    }
    return file.PassLine({RecordSeparator}).front() ? RecordSeparator : LineView::kRefusedLine;
}

// Sorts each line by the lines before it, so lines must come in file order. A header, then "12",
// then an empty line give Header, Value and Other.
RecordLines::Kind RecordLines::Next(std::string_view line) {
    const bool title = atTitle_;
    // Set before the title returns, so that a separator in the title's place still makes the next
    // line a title.
    atTitle_ = IsSeparatorLine(line);
    if (title) {
        inValue_ = false;
        return Kind::Title;
    }
    if (const std::optional<std::string_view> name = DataFieldName(line)) {
        fieldName_.assign(*name);
        inValue_ = true;
        valueLines_ = 0;
        return Kind::Header;
    }
    // By now atTitle_ tells that this very line is a separator, which closes an open value.
    if (!inValue_ || atTitle_) {
        inValue_ = false;
        return Kind::Other;
    }
    firstValueLine_ = valueLines_ == 0;
    // An empty line ends the value. Directly after the header it still counts as a Value, an empty
    // one; later it is Other.
    if (line.empty()) {
        inValue_ = false;
        if (!firstValueLine_) {
            return Kind::Other;
        }
    }
    ++valueLines_;
    return Kind::Value;
}

const DataField* RecordRow::Field(std::string_view name) const {
    const auto found = std::ranges::find(fields, name, &DataField::name);
    return found == fields.end() ? nullptr : &*found;
}

std::size_t RecordRow::MemoryUsed() const {
    // Capacities, not sizes, because they are what is allocated; RecordRowCache::Add sums these
    // figures for its bound.
    std::size_t bytes = sizeof(*this) + title.capacity() + molfile.capacity() +
                        fields.capacity() * sizeof(DataField);
    for (const DataField& field : fields) {
        bytes += field.name.capacity() + field.value.capacity();
    }
    return bytes;
}

bool RecordRowBuilder::Add(std::string_view line) {
    const RecordLines::Kind kind = lines_.Next(line);
    if (!molfileDone_) {
        // Lines are joined without breaks and their ends kept apart: "ab" and "c" give "abc" with
        // ends 2 and 3. Collecting stops at the molfile's end line or once text and line count
        // together are too large.
        molfileText_.append(line);
        molfileEnds_.push_back(molfileText_.size());
        molfileDone_ =
            MolfileTooLarge(molfileText_.size() + molfileEnds_.size()) || IsMolfileEndLine(line);
    }
    switch (kind) {
    case RecordLines::Kind::Title:
        row_.title.assign(line);
        break;
    case RecordLines::Kind::Header:
        if (row_.fields.size() < kMaxFields) {
            row_.fields.push_back({std::string(lines_.FieldName()), {}, false});
        } else {
            row_.cut = true;
        }
        break;
    case RecordLines::Kind::Value:
        // The name check keeps the lines of a header dropped at kMaxFields from joining a last
        // kept field of another name.
        if (!row_.fields.empty() && row_.fields.back().name == lines_.FieldName()) {
            DataField& field = row_.fields.back();
            if (!lines_.FirstValueLine() && field.value.size() < keep_.valueBytes) {
                field.value += '\n';
            }
            // With valueBytes 10 and 7 bytes held, the line break makes 8 and leaves room for 2: a
            // line of 5 adds 2 bytes and marks the field cut. The min keeps the unsigned
            // subtraction from wrapping.
            const std::size_t room =
                keep_.valueBytes - std::min(keep_.valueBytes, field.value.size());
            field.cut = field.cut || line.size() > room;
            field.value.append(line.substr(0, room));
        }
        break;
    case RecordLines::Kind::Other:
        break;
    }
    return !lines_.RecordEnded();
}

RecordRow RecordRowBuilder::Take() {
    if (keep_.molfile) {
        const std::string_view text = molfileText_;
        // Hands out line i as the text between the end before it and its own, 0 standing in for
        // the first line. Where no molfile is found, the row's stays empty.
        MolfileSearch search = FindMolfile(molfileEnds_.size(), [&](std::size_t i) {
            const std::size_t start = i == 0 ? 0 : molfileEnds_[i - 1];
            return text.substr(start, molfileEnds_[i] - start);
        });
        if (search.outcome == MolfileSearch::Outcome::Found) {
            row_.molfile = std::move(search.molfile);
        }
    }
    RecordRow row = std::move(row_);
    // Leaves the builder ready for the next record.
    Reset();
    return row;
}

void RecordRowBuilder::Reset() {
    lines_ = RecordLines();
    row_ = RecordRow();
    molfileText_.clear();
    molfileEnds_.clear();
    // Where the molfile is not kept it counts as done from the start, so Add gathers no text for
    // it.
    molfileDone_ = !keep_.molfile;
}

RecordRowReader::RecordRowReader(const std::string& path, std::size_t blockSize)
    : file_(blockSize) {
    file_.Assign(path);
}

const RecordIndex* RecordRowReader::Usable(const RecordIndex* index) {
    if (!file_.IsOpen()) {
        file_.Reset();
    }
    // Compared once the file is open. With no index, or one of another version, the null makes
    // SkipToRecord count from the file's start.
    return index != nullptr && file_.Identity() == index->Identity() ? index : nullptr;
}

std::vector<RecordRow> RecordRowReader::Read(const RecordIndex* index, std::int64_t first,
                                             std::int64_t count) {
    std::vector<RecordRow> rows;
    // A lower number back means the file ended before the record wanted, which gives no rows
    // rather than an error.
    if (first < 1 || SkipToRecord(file_, Usable(index), first) != first) {
        return rows;
    }
    for (std::int64_t i = 0; i < count && !file_.AtEnd(); ++i) {
        rows.push_back(ReadRecordRow(file_, RecordRowBuilder()));
    }
    return rows;
}

RecordRow ReadRecordRow(InputFile& file, RecordRowBuilder builder) {
    std::uint64_t bytes = 0;
    bool cut = false;
    while (!file.AtEnd()) {
        const std::string_view line = NextTableLine(file);
        // The added 1 stands for the line break, so that even a run of empty lines reaches the
        // limit.
        bytes += line.size() + 1;
        if (!builder.Add(line)) {
            break;
        }
        // Checked after Add, so a record whose last line crosses the limit is not marked cut.
        if (bytes > RecordRowBuilder::kMaxRecordBytes) {
            cut = true;
            // Moves on past the separator, so that the next call begins at a record's start.
            file.SkipPastLineContaining(RecordSeparator);
            break;
        }
    }
    RecordRow row = builder.Take();
    row.cut = row.cut || cut;
    return row;
}
