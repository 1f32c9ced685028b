// The records as a table: the rows, their reader and cache, and the passes for the field names
// and the sort order.
#include "RecordTable.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <utility>

#include "ByteScan.h"
#include "Errors.h"
#include "LineEnds.h"
#include "LineView.h"
#include "Molfile.h"
#include "SdGrammar.h"
#include "TextRules.h"

namespace {

// Turns the lines of a file into table rows and runs the background passes over the whole file.
// RecordLines classifies each line, RecordRowBuilder collects a record's lines into a row,
// RecordRowReader reads runs of rows, and RecordRowCache keeps recent runs in memory. RecordPass
// gives a pass its own thread and file handle, with progress, stopping and failure in one place.
// FieldNamePass publishes names while it reads; SortPass first takes one key per record, then
// orders the record numbers once the reading is done.
constexpr int kWholePercent = 100;

// The next line where it is at most RecordRowBuilder::kMaxLineBytes long. A longer one is passed at
// scan speed, never held whole, and stands as the separator where it holds one, so that it ends
// its record as it does for the record search, else as the line every view refuses. A record's
// passed lines cost no more than the search for its end after a cut would, so they count as
// their stand-ins towards the cut.
std::string_view NextTableLine(InputFile& file) {
    if (!file.NextLineLongerThan(RecordRowBuilder::kMaxLineBytes)) {
        return file.ReadLine();
    }
    return file.PassLine({RecordSeparator}).front() ? RecordSeparator : LineView::kRefusedLine;
}

} // namespace

// The separator test runs on every line, the title included, so a title that holds the separator
// is a whole record and the line after it is a title again. A separator inside a value ends the
// value and is not part of it.
RecordLines::Kind RecordLines::Next(std::string_view line) {
    const bool title = atTitle_;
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
    if (!inValue_ || atTitle_) {
        inValue_ = false;
        return Kind::Other;
    }
    firstValueLine_ = valueLines_ == 0;
    // An empty line ends a value, but as the first line it is the value itself. After a header, ""
    // gives Value, while "5" and then "" give Value and Other.
    if (line.empty()) {
        inValue_ = false;
        if (!firstValueLine_) {
            return Kind::Other;
        }
    }
    ++valueLines_;
    return Kind::Value;
}

// The first field of that name wins when a record repeats it. The pointer leads into fields, so it
// lasts only while they stay unchanged.
const DataField* RecordRow::Field(std::string_view name) const {
    const auto found = std::ranges::find(fields, name, &DataField::name);
    return found == fields.end() ? nullptr : &*found;
}

// Capacities are counted rather than sizes, as they are what the strings and the vector occupy;
// RecordRowCache bounds its chunks by this sum.
std::size_t RecordRow::MemoryUsed() const {
    std::size_t bytes = sizeof(*this) + title.capacity() + molfile.capacity() +
                        fields.capacity() * sizeof(DataField);
    for (const DataField& field : fields) {
        bytes += field.name.capacity() + field.value.capacity();
    }
    return bytes;
}

// False after the line that ends the record: the caller then stops adding and calls Take.
bool RecordRowBuilder::Add(std::string_view line) {
    const RecordLines::Kind kind = lines_.Next(line);
    if (!molfileDone_) {
        molfileBytes_ += line.size() + 1;
        // The flag is set before the line is stored, so the end line, or the line that makes the
        // molfile too large, is still among the lines that FindMolfile sees.
        molfileDone_ = MolfileTooLarge(molfileBytes_) || IsMolfileEndLine(line);
        molfileLines_.emplace_back(line);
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
        // Once kMaxFields is reached, a new header adds no field. The name check keeps its value
        // lines from being appended to a last field of another name.
        if (!row_.fields.empty() && row_.fields.back().name == lines_.FieldName()) {
            DataField& field = row_.fields.back();
            if (!lines_.FirstValueLine() && field.value.size() < kMaxKeptValue) {
                field.value += '\n';
            }
            // The line break takes room too. Were kMaxKeptValue 10, a value of 8 bytes would grow
            // to 9 with the break, leaving room for 1 byte: a next line "abc" adds "a" and marks
            // the field cut.
            const std::size_t room = kMaxKeptValue - std::min(kMaxKeptValue, field.value.size());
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
    const MolfileSearch search = FindMolfile(
        molfileLines_.size(), [this](std::size_t i) { return std::string_view(molfileLines_[i]); });
    if (search.outcome == MolfileSearch::Outcome::Found) {
        row_.molfile = search.molfile;
    }
    // The row is moved out before the builder is replaced by a new one, which clears the line
    // state, the molfile lines and the moved-from row for the next record.
    RecordRow row = std::move(row_);
    *this = RecordRowBuilder();
    return row;
}

RecordRowReader::RecordRowReader(const std::string& path, std::size_t blockSize)
    : file_(blockSize) {
    file_.Assign(path);
}

// The file must be open before its identity is compared. An index of a file with another identity
// is passed over as if there were none, since its offsets need not fit this content.
const RecordIndex* RecordRowReader::Usable(const RecordIndex* index) {
    if (!file_.IsOpen()) {
        file_.Reset();
    }
    return index != nullptr && file_.Identity() == index->Identity() ? index : nullptr;
}

std::vector<RecordRow> RecordRowReader::Read(const RecordIndex* index, std::int64_t first,
                                             std::int64_t count) {
    std::vector<RecordRow> rows;
    // A first record that is below 1 or cannot be reached gives no rows. Near the file's end fewer
    // than count come back, so callers go by the size of the result.
    if (first < 1 || SkipToRecord(file_, Usable(index), first) != first) {
        return rows;
    }
    for (std::int64_t i = 0; i < count && !file_.AtEnd(); ++i) {
        RecordRowBuilder builder;
        std::uint64_t bytes = 0;
        bool cut = false;
        while (!file_.AtEnd()) {
            const std::string_view line = NextTableLine(file_);
            bytes += line.size() + 1;
            if (!builder.Add(line)) {
                break;
            }
            // This test comes after Add, so a record whose last line crosses the bound has already
            // left the loop. Otherwise the skip would run on through the next record's separator
            // and lose that record.
            if (bytes > RecordRowBuilder::kMaxRecordBytes) {
                cut = true;
                file_.SkipPastLineContaining(RecordSeparator);
                break;
            }
        }
        rows.push_back(builder.Take());
        // The builder may have marked the row cut for its number of fields, so the two reasons are
        // combined rather than overwritten.
        rows.back().cut = rows.back().cut || cut;
    }
    return rows;
}

RecordRowCache::RecordRowCache(const std::string& path, std::shared_ptr<const RecordIndex> index)
    : reader_(path), index_(std::move(index)) {}

// The pointer leads into a cached chunk and lasts until a later call drops that chunk; chunks are
// kept with the most recently used in front.
const RecordRow* RecordRowCache::Row(std::int64_t record) {
    if (record < 1) {
        return nullptr;
    }
    const auto held = std::ranges::find_if(chunks_, [record](const Chunk& chunk) {
        return record >= chunk.first &&
               record < chunk.first + static_cast<std::int64_t>(chunk.rows.size());
    });
    if (held != chunks_.end()) {
        // Splicing relinks the chunk without moving its rows, so pointers given out earlier stay
        // good. Either branch leaves the wanted chunk in front.
        chunks_.splice(chunks_.begin(), chunks_, held);
    } else {
        // Chunks start at fixed places, so that neighbouring records share one. Were kChunkRows
        // 100, record 250 would give 249 / 100 * 100 + 1 = 201.
        const std::int64_t first = (record - 1) / kChunkRows * kChunkRows + 1;
        Chunk chunk{first, reader_.Read(index_.get(), first, kChunkRows), 0};
        for (const RecordRow& row : chunk.rows) {
            chunk.bytes += row.MemoryUsed();
        }
        bytes_ += chunk.bytes;
        chunks_.push_front(std::move(chunk));
        // The chunk just read stays even when it alone exceeds kMaxBytes, because the row returned
        // below lies in it.
        while (bytes_ > kMaxBytes && chunks_.size() > 1) {
            bytes_ -= chunks_.back().bytes;
            chunks_.pop_back();
        }
    }
    const Chunk& chunk = chunks_.front();
    const auto offset = static_cast<std::size_t>(record - chunk.first);
    // The last chunk of a file may be short; a record past its rows gives null.
    return offset < chunk.rows.size() ? &chunk.rows[offset] : nullptr;
}

void RecordPass::Start(const std::string& path, std::size_t blockSize,
                       std::function<void(InputFile&)> read,
                       std::function<void(const std::stop_token&)> finish) {
    // The path and both functions are held by the thread itself, but the pass is reached through
    // this, so the thread must have ended before the pass or anything the functions use is
    // destroyed.
    thread_ = std::jthread([this, path, blockSize, read = std::move(read),
                            finish = std::move(finish)](const std::stop_token& stop) {
        try {
            InputFile file(blockSize);
            file.Assign(path);
            file.Reset();
            // The read functions get no stop token: a stop reaches them as an exception thrown
            // from a read of the file. It ends in the catch below, so a cancelled pass counts as
            // failed too.
            file.SetReadObserver([this, &stop](std::uint64_t offset, std::uint64_t size) {
                if (stop.stop_requested()) {
                    throw ECancelled();
                }
                if (size > 0) {
                    percent_.store(WholePercent(offset, size));
                }
            });
            read(file);
            file.SetReadObserver(nullptr);
            // The percentage covers the reading alone. A long finish still runs at 100, so only
            // ended_ tells that the results are complete.
            percent_.store(kWholePercent);
            finish(stop);
        } catch (...) {
            // The window tells a failed pass by Failed(); it never waits for the failure.
            failed_.store(true);
        }
        // Set last on both paths, so whoever sees the pass ended also finds failed_ settled.
        ended_.store(true);
    });
}

// Blocks until the thread ends, which may take until its next observed read or, in SortPass, the
// end of a sort. Without a running thread, as on a second call, it does nothing.
void RecordPass::Stop() {
    if (thread_.joinable()) {
        thread_.request_stop();
        thread_.join();
    }
}

// True only when the name is new, which lets the caller publish it right away. Names are shortened
// before the comparison, so two that differ only after kMaxNameBytes count as one.
bool FieldNames::Add(std::string_view name) {
    if (names_.size() >= kMaxNames) {
        return false;
    }
    name = name.substr(0, kMaxNameBytes);
    if (!seen_.emplace(name).second) {
        return false;
    }
    names_.emplace_back(name);
    return true;
}

FieldNamePass::FieldNamePass(const std::string& path) {
    Start(
        path, InputFile::kDefaultBlockSize,
        [this](InputFile& file) {
            FieldNames found;
            RecordLines lines;
            while (!file.AtEnd()) {
                if (lines.Next(NextTableLine(file)) == RecordLines::Kind::Header &&
                    found.Add(lines.FieldName())) {
                    // The duplicate check works on the local list, so the lock is held just for
                    // the append and a reader of the names hardly waits.
                    const std::lock_guard lock(mutex_);
                    names_.push_back(found.Names().back());
                }
            }
        },
        [](const std::stop_token&) {});
}

// The list only grows at its end, so a caller that already has 3 names asks from 3 and gets just
// the later ones.
std::vector<std::string> FieldNamePass::NamesFrom(std::size_t from) const {
    const std::lock_guard lock(mutex_);
    if (from >= names_.size()) {
        return {};
    }
    return {names_.begin() + static_cast<std::ptrdiff_t>(from), names_.end()};
}

std::optional<double> SortPass::ParseNumber(std::string_view value) {
    const std::size_t begin = value.find_first_not_of(" \t");
    if (begin == std::string_view::npos) {
        return std::nullopt;
    }
    value = value.substr(begin, value.find_last_not_of(" \t") - begin + 1);
    const bool negative = value.front() == '-';
    // The sign is taken off by hand because from_chars accepts no '+'. With "+-5" the '-' left
    // over fails the next test.
    if (negative || value.front() == '+') {
        value.remove_prefix(1);
    }
    // Only decimal notation: no "inf", "nan" or hexadecimal, and one sign at most.
    if (value.empty() || !(IsDecimalDigit(value.front()) || value.front() == '.')) {
        return std::nullopt;
    }
    double number = 0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), number,
                                              std::chars_format::general);
    // The whole text must be the number: "1.5e3" gives 1500, "5 mg" stops early and gives none,
    // and "1e999" is out of range and gives none.
    if (error != std::errc() || end != value.data() + value.size()) {
        return std::nullopt;
    }
    if (negative) {
        number = -number;
    }
    return number;
}

SortPass::SortPass(const std::string& path, std::shared_ptr<const RecordIndex> index,
                   SortColumn column, bool descending, std::size_t blockSize)
    : path_(path), index_(std::move(index)), column_(std::move(column)), descending_(descending) {
    // Started only after the members are initialised, as the thread reads column_ and index_ at
    // once.
    Start(
        path, blockSize, [this](InputFile& file) { ScanKeys(file); },
        [this](const std::stop_token& stop) { Finish(stop); });
}

namespace {

// The first record separator or field header (none: separators only) in text at or after from:
// one pass for both, as headers are the only lines that hold a '<' in most records.
std::size_t NextEvent(std::string_view text, std::size_t from, std::string_view header) {
    // Without a header both searched bytes are the separator's first, so only separators are
    // found.
    const char headerStart = header.empty() ? RecordSeparator.front() : header.front();
    while (from < text.size()) {
        const std::size_t hit =
            ByteScan::FindEitherByte(text.substr(from), RecordSeparator.front(), headerStart);
        if (hit == ByteScan::npos) {
            return ByteScan::npos;
        }
        const std::string_view rest = text.substr(from + hit);
        if (rest.starts_with(RecordSeparator) || (!header.empty() && rest.starts_with(header))) {
            return from + hit;
        }
        // A lone byte is no event, and the search goes on just behind it: in "$5 $$$$" the hit at
        // 0 is passed and 3 is returned.
        from += hit + 1;
    }
    return ByteScan::npos;
}

} // namespace

// The keys by a scan of whole blocks, as RecordLines reads the lines, without cutting every line
// out: only record starts and the lines around a hit of the field's header are looked at. The
// bytes are taken up to the last line end held, so every line looked at is whole.
void SortPass::ScanKeys(InputFile& file) {
    if (index_) {
        keys_.reserve(static_cast<std::size_t>(index_->Total().value_or(index_->RecordsKnown())));
    }
    const std::string header = column_.title ? std::string() : DataHeaderTag(column_.field);
    // atTitle, fieldSeen and valuePending outlive a turn of the loop below, as a record or a
    // header and its value may be split between two stretches of held bytes.
    bool atTitle = true;
    bool fieldSeen = false;
    bool valuePending = false;
    const auto headerLine = [&](std::string_view line) {
        // Only the first header of the field counts in a record. The key becomes Empty at once, so
        // a header without a usable value line still differs from a missing field. True means that
        // the next line may be the value.
        if (!fieldSeen && DataFieldName(line) == column_.field) {
            fieldSeen = true;
            keys_.back().kind = Key::Kind::Empty;
            return !IsSeparatorLine(line);
        }
        return false;
    };
    for (;;) {
        const std::string_view held = file.Held();
        const std::size_t lastEnd =
            held.empty() ? std::string_view::npos : file.FindLastLineEnd(held);
        if (lastEnd == std::string_view::npos) {
            if (file.ReadMore()) {
                continue;
            }
            // The file's last line has no line end; reading may have moved it.
            if (const std::string_view last = file.Held(); !last.empty()) {
                // The flags say what the unfinished last line is. When the file ends with a line
                // end nothing is left here, so no extra record is started.
                if (atTitle) {
                    StartRecord(last);
                } else if (valuePending) {
                    NoteValueLine(last);
                } else if (!column_.title) {
                    headerLine(last);
                }
            }
            file.SkipToEnd();
            return;
        }
        const std::string_view whole = held.substr(0, lastEnd);
        std::size_t pos = 0;
        if (valuePending) {
            valuePending = false;
            // The header was the last whole line of the stretch before, so its value is the first
            // line now. pos stays at 0, as this line may also be a separator and has to be
            // searched.
            NoteValueLine(held.substr(0, file.FindLineEnd(held, 0)));
        }
        // Equality matters: pos at lastEnd is an empty line. In "$$$$\n\n" the separator leaves
        // pos at 5, which is lastEnd, and the empty title there still starts a record.
        while (pos <= lastEnd) {
            if (atTitle) {
                const std::size_t end = file.FindLineEnd(held, pos);
                const std::string_view title = held.substr(pos, end - pos);
                StartRecord(title);
                fieldSeen = false;
                atTitle = IsSeparatorLine(title);
                pos = LineEnds::StartAfter(held, end);
                continue;
            }
            const std::size_t event = NextEvent(whole, pos, header);
            if (event == ByteScan::npos) {
                break;
            }
            // An event can lie in the middle of a line. pos is always a line start, so the last
            // line end between the two, if there is one, gives the start of the event's line.
            const std::size_t before = file.FindLastLineEnd(held.substr(pos, event - pos));
            const std::size_t lineStart =
                before == std::string_view::npos ? pos : LineEnds::StartAfter(held, pos + before);
            const std::size_t lineEnd = file.FindLineEnd(held, event);
            const std::string_view line = held.substr(lineStart, lineEnd - lineStart);
            pos = LineEnds::StartAfter(held, lineEnd);
            if (!column_.title && headerLine(line)) {
                if (pos > lastEnd) {
                    valuePending = true;
                } else {
                    // pos is not moved past the value line, so the search still sees a separator
                    // or a header in it.
                    NoteValueLine(held.substr(pos, file.FindLineEnd(held, pos) - pos));
                }
            }
            atTitle = IsSeparatorLine(line);
        }
        // Only whole lines are let go, so the next stretch begins at a line start. The views into
        // held must not be used after this.
        file.ConsumeThroughLineEnd(lastEnd);
    }
}

// Each record adds exactly one key, so record n has keys_[n - 1]; the value found later goes to
// the last key.
void SortPass::StartRecord(std::string_view title) {
    keys_.emplace_back();
    if (column_.title) {
        Note(title);
    }
}

// The line after the field's header: its value, unless it ends the record or starts a field.
void SortPass::NoteValueLine(std::string_view line) {
    if (!IsSeparatorLine(line) && !DataFieldName(line)) {
        Note(line);
    }
}

void SortPass::Note(std::string_view value) {
    Key& key = keys_.back();
    if (value.empty()) {
        key.kind = Key::Kind::Empty;
        return;
    }
    key.kind = Key::Kind::Value;
    // The number is parsed from the whole value, not from the shortened text. A value of blanks
    // only has no number and makes Finish sort the column as text.
    if (const std::optional<double> number = ParseNumber(value)) {
        key.isNumber = true;
        key.number = *number;
    }
    const std::string_view kept = value.substr(0, kTextKeyBytes);
    const std::string upper = UpperAscii(kept);
    std::memcpy(key.text, upper.data(), upper.size());
    key.length = static_cast<std::uint8_t>(upper.size());
    key.cut = value.size() > kTextKeyBytes;
}

void SortPass::Finish(const std::stop_token& stop) {
    // One value that is no number turns the whole column to text order, where "12" comes before
    // "7". The any_of is needed because all_of alone would also hold for a column without values.
    numeric_ =
        std::ranges::any_of(keys_, [](const Key& key) { return key.kind == Key::Kind::Value; }) &&
        std::ranges::all_of(
            keys_, [](const Key& key) { return key.kind != Key::Kind::Value || key.isNumber; });
    order_.resize(keys_.size());
    for (std::size_t i = 0; i < order_.size(); ++i) {
        order_[i] = static_cast<std::uint32_t>(i + 1);
    }
    const auto textOf = [this](std::uint32_t record) {
        const Key& key = keys_[record - 1];
        return std::string_view(key.text, key.length);
    };
    if (numeric_) {
        SortNumbers();
        return;
    }
    std::ranges::stable_sort(order_, [&](std::uint32_t a, std::uint32_t b) {
        const Key& left = keys_[a - 1];
        const Key& right = keys_[b - 1];
        // Kinds follow their enumerator order in both directions; descending turns round only the
        // values. Swapping the operands, rather than reversing the result, keeps equal keys in
        // file order.
        if (left.kind != right.kind || left.kind != Key::Kind::Value) {
            return left.kind < right.kind;
        }
        const std::string_view x = textOf(a);
        const std::string_view y = textOf(b);
        return descending_ ? y < x : x < y;
    });
    BreakTextTies(stop);
}

// The numbers sorted beside their record numbers, which keep equal numbers in file order; the
// records without a number follow in file order.
void SortPass::SortNumbers() {
    std::vector<std::pair<double, std::uint32_t>> numbers;
    for (std::uint32_t record = 1; record <= keys_.size(); ++record) {
        if (const Key& key = keys_[record - 1]; key.kind == Key::Kind::Value) {
            // Negating the number keeps the record numbers ascending within a tie. Descending, the
            // values 5, 7, 5 become (-5,1), (-7,2), (-5,3) and sort to records 2, 1, 3.
            numbers.emplace_back(descending_ ? -key.number : key.number, record);
        }
    }
    std::ranges::sort(numbers);
    auto at =
        std::ranges::transform(numbers, order_.begin(), &std::pair<double, std::uint32_t>::second)
            .out;
    for (const Key::Kind kind : {Key::Kind::Empty, Key::Kind::Missing}) {
        for (std::uint32_t record = 1; record <= keys_.size(); ++record) {
            if (keys_[record - 1].kind == kind) {
                *at++ = record;
            }
        }
    }
}

// Keys cut at the same bytes tie although their values may differ: those runs are ordered by the
// values read again.
void SortPass::BreakTextTies(const std::stop_token& stop) {
    if (numeric_) {
        return;
    }
    // Only two cut keys can hide a difference. Were kTextKeyBytes 8, "BENZENE-A" and "BENZENE-B"
    // would both be kept as "BENZENE-".
    const auto tiesWith = [this](std::uint32_t a, std::uint32_t b) {
        const Key& left = keys_[a - 1];
        const Key& right = keys_[b - 1];
        return left.kind == Key::Kind::Value && right.kind == Key::Kind::Value && left.cut &&
               right.cut && std::memcmp(left.text, right.text, kTextKeyBytes) == 0;
    };
    for (auto run = order_.begin(); run != order_.end();) {
        auto end = std::next(run);
        while (end != order_.end() && tiesWith(*run, *end)) {
            ++end;
        }
        if (std::distance(run, end) > 1) {
            // The read observer belongs to the scan's file, so a stop has to be checked here
            // before each run is read again.
            if (stop.stop_requested()) {
                throw ECancelled();
            }
            // Each value is read once up front, since reading inside the comparison would go back
            // to the file many times.
            std::vector<std::pair<std::string, std::uint32_t>> full;
            for (auto at = run; at != end; ++at) {
                full.emplace_back(UpperAscii(FullValue(*at)), *at);
            }
            std::ranges::stable_sort(full, [this](const auto& a, const auto& b) {
                return descending_ ? b.first < a.first : a.first < b.first;
            });
            std::ranges::transform(full, run, &std::pair<std::string, std::uint32_t>::second);
        }
        run = end;
    }
}

// The value's first line, as the pass's key was taken from it.
std::string SortPass::FullValue(std::uint32_t record) {
    // Opened at the first tie, so a sort without one needs no second reader, and kept for the
    // records after it.
    if (!tieReader_) {
        tieReader_.emplace(path_);
    }
    const std::vector<RecordRow> rows = tieReader_->Read(index_.get(), record, 1);
    if (rows.empty()) {
        return {};
    }
    const std::string* value = column_.title ? &rows.front().title : nullptr;
    // Field returns the first field of the name, matching the scan, which takes its key from the
    // first header only.
    if (const DataField* field = rows.front().Field(column_.field); !column_.title && field) {
        value = &field->value;
    }
    return value == nullptr ? std::string() : value->substr(0, value->find('\n'));
}
