// The sort pass: each record's key by a scan of whole blocks, then the order of the keys.
#include "sd/SortPass.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <unordered_map>
#include <utility>

#include "Errors.h"
#include "io/ByteScan.h"
#include "sd/RecordRows.h"
#include "sd/SdGrammar.h"
#include "sd/StructureAsker.h"
#include "text/LineEnds.h"
#include "text/TextRules.h"

// The keys, one per record in file order, and the order they give.
class SortPass::Sorter final : public RecordPass::Work {
public:
    Sorter(std::string path, std::shared_ptr<const RecordIndex> index, SortColumn column,
           bool descending, std::shared_ptr<StructureOracle> oracle)
        : path_(std::move(path)), index_(std::move(index)), column_(std::move(column)),
          descending_(descending), oracle_(std::move(oracle)) {}
    void Read(InputFile& file, const std::stop_token& stop) override {
        if (column_.property.empty()) {
            ScanKeys(file);
        } else {
            AskKeys(file, stop);
        }
    }
    void Finish(const std::stop_token& stop) override;
    const std::vector<std::uint32_t>& Order() const { return order_; }
    bool Numeric() const { return numeric_; }

private:
    struct Key {
        // The order of the kinds is the order of the sort: Finish compares them with '<', so
        // values come first, then empty values, then records without the field.
        enum class Kind : std::uint8_t { Value, Empty, Missing };
        Kind kind = Kind::Missing;
        bool isNumber = false;
        // True where the value is longer than text; BreakTextTies reads only such values again.
        bool cut = false;
        std::uint8_t length = 0;
        double number = 0;
        char text[kTextKeyBytes] = {};
    };
    void ScanKeys(InputFile& file);
    void AskKeys(InputFile& file, const std::stop_token& stop);
    void NoteAnswer(const StructureAnswer* answer);
    void StartRecord(std::string_view title);
    void NoteValueLine(std::string_view line);
    void Note(std::string_view value);
    void SortNumbers();
    void BreakTextTies(const std::stop_token& stop);
    std::string FullValue(std::uint32_t record);

    std::string path_;
    std::shared_ptr<const RecordIndex> index_;
    // Opened by FullValue at the first tie that needs the file, then used for the later ones.
    std::optional<RecordRowReader> tieReader_;
    SortColumn column_;
    bool descending_;
    std::shared_ptr<StructureOracle> oracle_;
    std::vector<Key> keys_;
    // The property values longer than a key keeps, whole, by record: no file holds them.
    std::unordered_map<std::uint32_t, std::string> longValues_;
    std::vector<std::uint32_t> order_;
    bool numeric_ = false;
};

SortPass::SortPass(const std::string& path, std::shared_ptr<const RecordIndex> index,
                   SortColumn column, bool descending, std::size_t blockSize, Notices notices,
                   std::shared_ptr<StructureOracle> oracle)
    : RecordPass(path, blockSize,
                 std::make_unique<Sorter>(path, std::move(index), std::move(column), descending,
                                          std::move(oracle)),
                 std::move(notices)) {}

// The cast holds because the constructor hands RecordPass a Sorter and nothing else.
const SortPass::Sorter& SortPass::Sorted() const {
    return static_cast<const Sorter&>(Result());
}

// The state is tested before the sorter is touched, so an order still being built is not handed
// out. The static empty vector gives the reference something to refer to until then.
const std::vector<std::uint32_t>& SortPass::Order() const {
    static const std::vector<std::uint32_t> kNone;
    return Now() == State::Done ? Sorted().Order() : kNone;
}

bool SortPass::Numeric() const {
    return Now() == State::Done && Sorted().Numeric();
}

std::optional<double> SortPass::ParseNumber(std::string_view value) {
    const std::size_t begin = value.find_first_not_of(" \t");
    if (begin == std::string_view::npos) {
        return std::nullopt;
    }
    value = value.substr(begin, value.find_last_not_of(" \t") - begin + 1);
    // The sign is taken off by hand, since from_chars accepts no '+'. One sign only is removed, so
    // "+-5" fails the next test at its '-'.
    const bool negative = value.front() == '-';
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
    // The number must fill the value: " 1.5e3 " gives 1500, while "12 mg" stops at the blank and
    // gives none. A number out of a double's range, such as "1e999", gives none as well and so
    // counts as text.
    if (error != std::errc() || end != value.data() + value.size()) {
        return std::nullopt;
    }
    if (negative) {
        number = -number;
    }
    return number;
}

namespace {

// The first record separator or field header (none: separators only) in text at or after from:
// one pass for both, as headers are the only lines that hold a '<' in most records.
std::size_t NextEvent(std::string_view text, std::size_t from, std::string_view header) {
    // Without a header both bytes searched for are the separator's, so only separators are found.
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
        // A lone '$' or another field's '<' is no event; the search goes on one byte later. In "$5
        // <MW>" with the header "<MW>" the hit at 0 is passed over and 3 is returned.
        from += hit + 1;
    }
    return ByteScan::npos;
}

} // namespace

// The keys by a scan of whole blocks, as RecordLines reads the lines, without cutting every line
// out: only record starts and the lines around a hit of the field's header are looked at. The
// bytes are taken up to the last line end held, so every line looked at is whole.
void SortPass::Sorter::ScanKeys(InputFile& file) {
    if (index_) {
        // Only a guess at the size to spare reallocations; the keys themselves are counted by the
        // scan.
        keys_.reserve(static_cast<std::size_t>(index_->Total().value_or(index_->RecordsKnown())));
    }
    const std::string header = column_.title ? std::string() : DataHeaderTag(column_.field);
    // These three carry the scan's place over from one block to the next: whether the next line is
    // a title, whether the record's field was met already, and whether the value line has yet to
    // be read.
    bool atTitle = true;
    bool fieldSeen = false;
    bool valuePending = false;
    // Tells whether the next line may be the value. The tag's bytes may also stand in a line that
    // is no header, so DataFieldName decides. A record's first header of the field counts, later
    // ones are ignored. The key turns Empty at once, so a header without a value still sorts ahead
    // of a record without the field. A header that also holds the separator ends the record and
    // has no value line.
    const auto headerLine = [&](std::string_view line) {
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
            // No whole line is held yet, so more is read until a line end turns up or the file
            // ends.
            if (file.ReadMore()) {
                continue;
            }
            // The file's last line has no line end; reading may have moved it.
            if (const std::string_view last = file.Held(); !last.empty()) {
                if (atTitle) {
                    StartRecord(last);
                } else if (valuePending) {
                    NoteValueLine(last);
                } else if (!column_.title) {
                    // Called for its effect on the key alone: a header on the last line leaves an
                    // empty value, as no line follows.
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
            // The header was consumed with the previous block, so its value line starts at 0. pos
            // stays at 0 too, so that the loop still sees a separator or header in this line.
            NoteValueLine(held.substr(0, file.FindLineEnd(held, 0)));
        }
        // pos equal to lastEnd is an empty line that is still whole, and it may be a title; with
        // '<' that record would get no key in this block.
        while (pos <= lastEnd) {
            if (atTitle) {
                const std::size_t end = file.FindLineEnd(held, pos);
                const std::string_view title = held.substr(pos, end - pos);
                StartRecord(title);
                fieldSeen = false;
                // A title line that holds the separator ends its record at once, and the line
                // after it is again a title.
                atTitle = IsSeparatorLine(title);
                pos = LineEnds::StartAfter(held, end);
                continue;
            }
            const std::size_t event = NextEvent(whole, pos, header);
            if (event == ByteScan::npos) {
                break;
            }
            // The event may lie many lines past pos, so its line starts after the last line end
            // between the two, or at pos if there is none. In "A", "> <MW>", "12", "$$$$", each
            // ended by one '\n', pos is 2 after the title and the event is at 4: the line starts
            // at 2. The next search runs from 9 and hits 12, and the line end at 11 makes 12 that
            // line's start.
            const std::size_t before = file.FindLastLineEnd(held.substr(pos, event - pos));
            const std::size_t lineStart =
                before == std::string_view::npos ? pos : LineEnds::StartAfter(held, pos + before);
            const std::size_t lineEnd = file.FindLineEnd(held, event);
            const std::string_view line = held.substr(lineStart, lineEnd - lineStart);
            // Only the event's line is passed. The value line is read below but not skipped, so if
            // it is a separator or the next header the following search finds it.
            pos = LineEnds::StartAfter(held, lineEnd);
            if (!column_.title && headerLine(line)) {
                if (pos > lastEnd) {
                    // The header is the last whole line held; its value is read once the next
                    // block is there.
                    valuePending = true;
                } else {
                    NoteValueLine(held.substr(pos, file.FindLineEnd(held, pos) - pos));
                }
            }
            atTitle = IsSeparatorLine(line);
        }
        file.ConsumeThroughLineEnd(lastEnd);
    }
}

// Each record's row with its molfile, as the query pass reads them, its property asked in
// batches while the next are read.
void SortPass::Sorter::AskKeys(InputFile& file, const std::stop_token& stop) {
    if (!oracle_) {
        throw EStructureQuery("The column is computed from the molecules, and no structure helper "
                              "computes it here");
    }
    // Checked before the first record is read, so a property the oracle turns down costs no
    // reading.
    oracle_->Check({.patterns = {}, .identities = {}, .properties = {column_.property}});
    StructureCounts unanswered;
    StructureAsker asker(*oracle_, unanswered, stop);
    // Runs on this thread, inside AskHeld, and in the order the records were held; that lets
    // NoteAnswer append keys without carrying a record number.
    const StructureAsker::Take note = [this](const StructureAsker::Held& /*held*/,
                                             const StructureAnswer* answer) { NoteAnswer(answer); };
    std::int64_t record = 0;
    while (!file.AtEnd()) {
        // No record is decided beforehand, so each one counts towards a batch.
        asker.Hold(++record, std::nullopt,
                   ReadRecordRow(file, RecordRowBuilder(RecordRowBuilder::Keep{0, true})));
        if (asker.Full()) {
            asker.AskHeld(note, false);
        }
    }
    // Waits for the last batch as well; without it the last records would have no keys when Finish
    // sorts.
    asker.AskHeld(note, true);
}

void SortPass::Sorter::NoteAnswer(const StructureAnswer* answer) {
    // Added ahead of the early return: a record without an answer keeps a Missing key, and key i
    // stays that of record i + 1.
    keys_.emplace_back();
    if (answer == nullptr || answer->outcome != StructureAnswer::Outcome::Answered ||
        answer->values.empty()) {
        return;
    }
    const std::string& value = answer->values.front();
    Note(value);
    // The same limit as for a cut key, so each cut key has its whole value here. The record's
    // number is the count of keys, as its own was just added.
    if (value.size() > kTextKeyBytes) {
        longValues_.emplace(static_cast<std::uint32_t>(keys_.size()), value);
    }
}

void SortPass::Sorter::StartRecord(std::string_view title) {
    // The key starts as Missing and stays so unless the title or the field's header changes it.
    keys_.emplace_back();
    if (column_.title) {
        Note(title);
    }
}

// The line after the field's header: its value, unless it ends the record or starts a field.
void SortPass::Sorter::NoteValueLine(std::string_view line) {
    // Otherwise the key stays Empty, as headerLine left it.
    if (!IsSeparatorLine(line) && !DataFieldName(line)) {
        Note(line);
    }
}

void SortPass::Sorter::Note(std::string_view value) {
    Key& key = keys_.back();
    if (value.empty()) {
        key.kind = Key::Kind::Empty;
        return;
    }
    key.kind = Key::Kind::Value;
    // A value of blanks alone is a Value without a number, so one such value makes the column sort
    // as text.
    if (const std::optional<double> number = ParseNumber(value)) {
        key.isNumber = true;
        key.number = *number;
    }
    const std::string_view kept = value.substr(0, kTextKeyBytes);
    // Upper-cased here once, so the comparisons in Finish need only the bytes.
    const std::string upper = UpperAscii(kept);
    std::memcpy(key.text, upper.data(), upper.size());
    key.length = static_cast<std::uint8_t>(upper.size());
    key.cut = value.size() > kTextKeyBytes;
}

void SortPass::Sorter::Finish(const std::stop_token& stop) {
    // At least one value, and no value that is not a number. The values 12, 7 and an empty one
    // sort as 7, 12, empty; with "n/a" among them the column is text, and "12" comes before "7".
    numeric_ =
        std::ranges::any_of(keys_, [](const Key& key) { return key.kind == Key::Kind::Value; }) &&
        std::ranges::all_of(
            keys_, [](const Key& key) { return key.kind != Key::Kind::Value || key.isNumber; });
    order_.resize(keys_.size());
    // Starting in file order is what lets the stable sort leave equal keys in file order.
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
        // Kinds are compared without regard to descending_, so empty and missing values stay last
        // in both directions. Two keys of the same kind without a value count as equal.
        if (left.kind != right.kind || left.kind != Key::Kind::Value) {
            return left.kind < right.kind;
        }
        const std::string_view x = textOf(a);
        const std::string_view y = textOf(b);
        // Descending swaps the operands instead of reversing the result, which would turn equal
        // values out of file order.
        return descending_ ? y < x : x < y;
    });
    BreakTextTies(stop);
}

// The numbers sorted beside their record numbers, which keep equal numbers in file order; the
// records without a number follow in file order.
void SortPass::Sorter::SortNumbers() {
    std::vector<std::pair<double, std::uint32_t>> numbers;
    for (std::uint32_t record = 1; record <= keys_.size(); ++record) {
        if (const Key& key = keys_[record - 1]; key.kind == Key::Kind::Value) {
            // Negated for a descending order, so one ascending sort serves both. The numbers 3, 5,
            // 3 of records 1 to 3 become (-5,2), (-3,1), (-3,3) and give the order 2, 1, 3;
            // sorting down instead would put record 3 before record 1. ParseNumber lets no NaN
            // through, which the comparison relies on.
            numbers.emplace_back(descending_ ? -key.number : key.number, record);
        }
    }
    std::ranges::sort(numbers);
    auto at =
        std::ranges::transform(numbers, order_.begin(), &std::pair<double, std::uint32_t>::second)
            .out;
    // One round per kind, empty before missing, each in file order. A record has exactly one kind,
    // so together with the numbers these rounds fill order_ exactly.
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
void SortPass::Sorter::BreakTextTies(const std::stop_token& stop) {
    if (numeric_) {
        return;
    }
    const auto tiesWith = [this](std::uint32_t a, std::uint32_t b) {
        const Key& left = keys_[a - 1];
        const Key& right = keys_[b - 1];
        // Both keys being cut, all kTextKeyBytes bytes of each are filled, so comparing the full
        // length is right.
        return left.kind == Key::Kind::Value && right.kind == Key::Kind::Value && left.cut &&
               right.cut && std::memcmp(left.text, right.text, kTextKeyBytes) == 0;
    };
    for (auto run = order_.begin(); run != order_.end();) {
        auto end = std::next(run);
        while (end != order_.end() && tiesWith(*run, *end)) {
            ++end;
        }
        if (std::distance(run, end) > 1) {
            // Asked before each run, as reading its values again may take long.
            if (stop.stop_requested()) {
                throw ECancelled();
            }
            // Each value is read once ahead of the sort, so that the comparisons do not go back to
            // the file.
            std::vector<std::pair<std::string, std::uint32_t>> full;
            for (auto at = run; at != end; ++at) {
                full.emplace_back(UpperAscii(FullValue(*at)), *at);
            }
            // The run comes in file order, and a stable sort leaves records whose whole values are
            // equal in it.
            std::ranges::stable_sort(full, [this](const auto& a, const auto& b) {
                return descending_ ? b.first < a.first : a.first < b.first;
            });
            // The same records go back into the same places, so order_ keeps its size and the
            // iterators stay valid.
            std::ranges::transform(full, run, &std::pair<std::string, std::uint32_t>::second);
        }
        run = end;
    }
}

// The value's first line, as the pass's key was taken from it.
std::string SortPass::Sorter::FullValue(std::uint32_t record) {
    if (!column_.property.empty()) {
        const auto value = longValues_.find(record);
        // Only cut keys are asked for, and NoteAnswer kept their values.
        return value == longValues_.end() ? std::string() : value->second;
    }
    if (!tieReader_) {
        tieReader_.emplace(path_);
    }
    const std::vector<RecordRow> rows = tieReader_->Read(index_.get(), record, 1);
    if (rows.empty()) {
        return {};
    }
    const std::string* value = column_.title ? &rows.front().title : nullptr;
    if (const DataField* field = rows.front().Field(column_.field); !column_.title && field) {
        value = &field->value;
    }
    // Cut at the first '\n' to match the key, which saw one line only: "12\nmg" gives "12".
    // Without a '\n' the whole value is taken.
    return value == nullptr ? std::string() : value->substr(0, value->find('\n'));
}
