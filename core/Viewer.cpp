// The viewing operations over the input file, the record buffer and a line view.
#include "Viewer.h"

#include <algorithm>
#include <limits>
#include <new>
#include <optional>

#include "ByteScan.h"
#include "Errors.h"
#include "TextRules.h"

namespace {

bool IsSeparatorLine(std::string_view line) {
    return Contains(line, RecordSeparator);
}

// Memory exhaustion reaches the user as the family's own failure.
template <typename Operation> void GuardMemory(Operation&& operation) {
    try {
        operation();
    } catch (const std::bad_alloc&) {
        throw EOutOfMemory();
    }
}

constexpr std::string_view kDefaultSkipText = "0";
constexpr std::string_view kDefaultDisplayText = "100";

void ReplaceEmptyText(std::string& text, std::string_view defaultText) {
    if (text.empty()) {
        text.append(defaultText);
    }
}

} // namespace

Viewer::Viewer(std::size_t blockSize) : file_(blockSize) {}

void Viewer::Open(const std::string& path) {
    Close();
    file_.Assign(path);
    file_.Reset();
}

void Viewer::Close() {
    try {
        file_.Close();
    } catch (const Exception&) {
    }
}

void Viewer::ReadNextEntry(LineView& view) {
    const std::int64_t number = NumberOfNextRecord();
    BeginShowing();
    GuardMemory([&] {
        view.Clear();
        while (!file_.AtEnd()) {
            const std::string_view line = file_.ReadLine();
            const bool endsRecord = IsSeparatorLine(line);
            view.Append(line);
            if (endsRecord) {
                break;
            }
        }
    });
    NoteRecordShown(view, number);
}

void Viewer::GotoRecord(LineView& view, std::string_view numberText) {
    BeginShowing();
    GuardMemory([&] {
        view.Clear();
        file_.Reset();
        const std::int64_t wanted = ParseInteger(numberText);
        std::int64_t current = 1;
        while (!file_.AtEnd() && wanted > current) {
            if (!file_.SkipPastLineContaining(RecordSeparator)) {
                break;
            }
            ++current;
        }
        if (current == wanted) {
            nextRecord_ = current;
            ReadNextEntry(view);
        } else if (wanted > current) {
            shown_.kind = ShownState::Kind::FileEnded;
        }
    });
}

void Viewer::FreeRecordBuffer() {
    recordBuffer_.Clear();
}

void Viewer::ReadNextEntryroot1() {
    GuardMemory([&] {
        FreeRecordBuffer();
        while (!file_.AtEnd()) {
            const std::string_view line = file_.ReadLine();
            recordBuffer_.Append(line);
            if (IsSeparatorLine(line)) {
                break;
            }
        }
    });
}

namespace {

// The pairing rule: a line holding the field name is a header, and only the line right after it
// is tested for the content; that value line is never itself taken as a header. findHeader(from)
// gives the first line at or after from that holds the field name, or count.
template <typename FindHeader, typename LineAt>
std::optional<std::size_t> MatchingHeader(std::size_t count, FindHeader findHeader, LineAt lineAt,
                                          std::string_view upperContent) {
    for (std::size_t from = 0;;) {
        const std::size_t header = findHeader(from);
        if (header + 1 >= count) {
            return std::nullopt;
        }
        if (ContainsUpperAscii(lineAt(header + 1), upperContent)) {
            return header;
        }
        from = header + 2;
    }
}

// The lines on show are read as the view's get returns them.
std::optional<std::size_t> MatchingHeader(const LineView& view, std::string_view upperField,
                                          std::string_view upperContent) {
    return MatchingHeader(
        view.Count(), [&](std::size_t from) { return view.FindLine(from, upperField); },
        [&](std::size_t i) { return view.Get(i); }, upperContent);
}

std::optional<std::size_t> MatchingHeader(const PSType& record, std::string_view upperField,
                                          std::string_view upperContent) {
    constexpr std::size_t kWholeLine = std::numeric_limits<std::size_t>::max();
    return MatchingHeader(
        record.Count(),
        [&](std::size_t from) { return record.FindLine(from, upperField, kWholeLine); },
        [&](std::size_t i) { return record.Line(i); }, upperContent);
}

bool CanMatch(InputFile& file, std::string_view upperText) {
    return !upperText.empty() && file.CanBeInLine(upperText);
}

// The record search without splitting the file into lines: the field name is searched over all
// the lines held, and only the lines around a hit are cut out. The pairing rule needs no record
// bounds except one: a header that is itself the separator line has no value line. The lines
// held begin at the current record's start, unless the record grew too long to hold: then only
// its start is marked, and a match reads it again from there. A file that cannot seek back, a
// pipe, keeps the whole record held.
class RecordScan {
public:
    RecordScan(InputFile& file, std::string_view upperField, std::string_view upperContent)
        : file_(file), upperField_(upperField), upperContent_(upperContent),
          holdLimit_(kHeldBlocks * file.BlockSize()), recordStart_(file.MarkReadPosition()) {}

    // Moves the file to the start of the next record that matches; false, with the file at its
    // end, when none does.
    bool SkipToMatchingRecord() {
        if (!CanMatch(file_, upperField_) || !CanMatch(file_, upperContent_)) {
            file_.SkipToEnd();
            return false;
        }
        for (;;) {
            const std::string_view held = file_.Held();
            const std::size_t hit = ByteScan::FindUpperAscii(held.substr(searchFrom_), upperField_);
            Step step = Step::SearchOn;
            if (hit != ByteScan::npos) {
                step = TestHitAt(searchFrom_ + hit);
            } else {
                // A hit may still begin in the last bytes and end in the next block.
                searchFrom_ = std::max(nextHeader_,
                                       held.size() - std::min(held.size(), upperField_.size() - 1));
                DropUnneededLines();
                step = file_.HoldMore() ? Step::SearchOn : Step::FileEnds;
            }
            if (step == Step::Matches) {
                return true;
            }
            if (step == Step::FileEnds) {
                file_.SkipToEnd();
                return false;
            }
        }
    }

private:
    static constexpr std::size_t kHeldBlocks = 8;
    enum class Step { SearchOn, Matches, FileEnds };

    // Applies the pairing rule to the line that holds the field name at offset at.
    Step TestHitAt(std::size_t at) {
        const std::optional<InputFile::HeldLine> header =
            file_.LineHolding(at, upperField_.size(), nextHeader_);
        if (!header) {
            searchFrom_ = at + 1;
            return Step::SearchOn;
        }
        const std::optional<std::size_t> valueStart = file_.NextLineStart(*header);
        if (!valueStart) {
            return Step::FileEnds;
        }
        if (IsSeparatorLine(file_.TextOf(*header))) {
            nextHeader_ = searchFrom_ = *valueStart;
            return Step::SearchOn;
        }
        const InputFile::HeldLine value = file_.LineFrom(*valueStart);
        if (ContainsUpperAscii(file_.TextOf(value), upperContent_)) {
            MoveToRecordStart(header->start);
            return Step::Matches;
        }
        const std::optional<std::size_t> nextStart = file_.NextLineStart(value);
        if (!nextStart) {
            return Step::FileEnds;
        }
        nextHeader_ = searchFrom_ = *nextStart;
        return Step::SearchOn;
    }

    // Lets go of the lines no later match can need: the records that end before the last line
    // end held, or, when the current record grows too long, its lines so far.
    void DropUnneededLines() {
        const std::size_t heldBefore = file_.Held().size();
        const std::size_t lastLineEnd = file_.LastLineEnd();
        if (lastLineEnd == std::string_view::npos) {
            return;
        }
        const std::string_view unsearched =
            file_.Held().substr(separatorFreeEnd_, lastLineEnd - separatorFreeEnd_);
        const std::size_t separator = ByteScan::FindLast(unsearched, RecordSeparator);
        if (separator != ByteScan::npos) {
            file_.DropLinesThrough(separatorFreeEnd_ + separator);
            recordStart_ = file_.MarkReadPosition();
            recordStartDropped_ = false;
        } else if (heldBefore > holdLimit_ && file_.CanReturn()) {
            file_.DropLinesThrough(lastLineEnd);
            recordStartDropped_ = true;
        } else {
            separatorFreeEnd_ = lastLineEnd;
            return;
        }
        separatorFreeEnd_ = 0;
        const std::size_t dropped = heldBefore - file_.Held().size();
        nextHeader_ -= std::min(nextHeader_, dropped);
        searchFrom_ -= std::min(searchFrom_, dropped);
    }

    void MoveToRecordStart(std::size_t headerStart) {
        const std::size_t separator =
            ByteScan::FindLast(file_.Held().substr(0, headerStart), RecordSeparator);
        if (separator != ByteScan::npos) {
            file_.DropLinesThrough(separator);
        } else if (recordStartDropped_) {
            file_.ReturnTo(recordStart_);
        }
    }

    InputFile& file_;
    std::string_view upperField_;
    std::string_view upperContent_;
    std::size_t holdLimit_;
    // Offsets into the lines held: the start of the next line that may be a header; where the
    // field name search goes on; the end of a stretch known to hold no separator.
    std::size_t nextHeader_ = 0;
    std::size_t searchFrom_ = 0;
    std::size_t separatorFreeEnd_ = 0;
    InputFile::Mark recordStart_;
    bool recordStartDropped_ = false;
};

} // namespace

void Viewer::FindEntry(LineView& view, std::string_view fieldNameText, std::string_view contentText,
                       bool fromStart) {
    const std::int64_t recordOnShow = shown_.kind == ShownState::Kind::Record ? shown_.record : 0;
    const std::optional<std::uint64_t> positionBefore =
        file_.IsOpen() ? std::optional(file_.MarkReadPosition().offset) : std::nullopt;
    BeginShowing();
    std::optional<std::size_t> matchedHeader;
    try {
        matchedHeader = FindEntryGuarded(view, fieldNameText, contentText, fromStart);
    } catch (const Exception&) {
        // A record left half loaded, too large for memory or cancelled, is dropped, so that the
        // memory serves the next command.
        FreeRecordBuffer();
        throw;
    }
    const bool stayedOnShow =
        !fromStart && file_.IsOpen() && positionBefore == file_.MarkReadPosition().offset;
    NoteSearchEnded(matchedHeader, recordOnShow, stayedOnShow);
}

// Only a record that matches is loaded from the file; the records before it are scanned in the
// window, record 1 included. The lines on show are tested where they stand.
std::optional<std::size_t> Viewer::FindEntryGuarded(LineView& view, std::string_view fieldNameText,
                                                    std::string_view contentText, bool fromStart) {
    std::optional<std::size_t> matchedHeader;
    GuardMemory([&] {
        FreeRecordBuffer();
        const std::string upperField = UpperAscii(fieldNameText);
        const std::string upperContent = UpperAscii(contentText);
        if (fromStart) {
            file_.Reset();
            // The first read fails, if at all, before the view is cleared, as loading record 1
            // would.
            file_.AtEnd();
        } else if (view.Count() == 0) {
            view.Clear();
            return;
        } else if ((matchedHeader = MatchingHeader(view, upperField, upperContent))) {
            // Shown again as the search read them.
            view.CutLinesToGetLength();
            return;
        }
        view.Clear();
        if (RecordScan(file_, upperField, upperContent).SkipToMatchingRecord()) {
            ReadNextEntryroot1();
            matchedHeader = MatchingHeader(recordBuffer_, upperField, upperContent);
            ShowRecordBuffer(view);
        }
    });
    return matchedHeader;
}

void Viewer::ShowRecordBuffer(LineView& view) {
    view.TakeLines(recordBuffer_);
}

void Viewer::ReadNextText(LineView& view, std::string& skipText, std::string& displayText) {
    BeginShowing();
    GuardMemory([&] {
        view.Clear();
        ReplaceEmptyText(skipText, kDefaultSkipText);
        ReplaceEmptyText(displayText, kDefaultDisplayText);
        const std::int32_t skip = ParseInteger(skipText);
        const std::int32_t display = ParseInteger(displayText);
        file_.Reset();
        file_.SkipLines(skip);
        for (std::int32_t shown = 0; !file_.AtEnd() && shown < display; ++shown) {
            view.Append(file_.ReadLine());
        }
    });
    NoteLinesShown(view, skipText, displayText);
}

// What is on show, kept beside the operations: the file's position at its first byte is record
// 1 whoever rewound it; elsewhere only a record reached by counting has a known number.

std::int64_t Viewer::NumberOfNextRecord() const {
    if (file_.IsOpen()) {
        const InputFile::Mark position = file_.MarkReadPosition();
        if (position.offset == 0 && !position.lineFeedOwed) {
            return 1;
        }
    }
    return nextRecord_;
}

void Viewer::BeginShowing() {
    shown_ = {};
    nextRecord_ = 0;
}

void Viewer::NoteRecordShown(const LineView& view, std::int64_t number) {
    if (view.Count() == 0) {
        shown_.kind = ShownState::Kind::FileEnded;
        return;
    }
    shown_.kind = ShownState::Kind::Record;
    shown_.record = number;
    nextRecord_ = number > 0 ? number + 1 : 0;
}

// A search counts no records on its way, so only the record on show keeps its number.
void Viewer::NoteSearchEnded(std::optional<std::size_t> matchedHeader, std::int64_t recordOnShow,
                             bool stayedOnShow) {
    if (!matchedHeader) {
        shown_.kind = ShownState::Kind::NoRecordFound;
        return;
    }
    shown_.kind = ShownState::Kind::Record;
    if (stayedOnShow) {
        shown_.record = recordOnShow;
        nextRecord_ = recordOnShow > 0 ? recordOnShow + 1 : 0;
    }
    shown_.matchedHeader = matchedHeader;
}

void Viewer::NoteLinesShown(const LineView& view, std::string_view skipText,
                            std::string_view displayText) {
    const auto count = static_cast<std::int64_t>(view.Count());
    if (count == 0) {
        if (ParseInteger(displayText) > 0) {
            shown_.kind = ShownState::Kind::FileEnded;
        }
        return;
    }
    shown_.kind = ShownState::Kind::Lines;
    shown_.firstLine = std::max<std::int64_t>(ParseInteger(skipText), 0) + 1;
    shown_.lastLine = shown_.firstLine + count - 1;
}
