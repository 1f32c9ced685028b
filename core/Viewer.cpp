// The viewing operations over the input file, the record buffer and a line view.
#include "Viewer.h"

#include <algorithm>
#include <limits>
#include <new>
#include <optional>

#include "Errors.h"
#include "RecordScan.h"
#include "TextRules.h"

// Memory exhaustion reaches the user as the family's own failure. Whatever the end, the file gives
// back the memory a long line made it take.
template <typename Operation> void Viewer::Guarded(Operation&& operation) {
    try {
        operation();
    } catch (const std::bad_alloc&) {
        file_.GiveBackSpareRoom();
        throw EOutOfMemory();
    } catch (...) {
        file_.GiveBackSpareRoom();
        throw;
    }
    file_.GiveBackSpareRoom();
}

namespace {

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
    Guarded([&] {
        view.Clear();
        while (!file_.AtEnd()) {
            const std::string_view line = NextLineFor(view);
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
    Guarded([&] {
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
        } else {
            shown_.kind = ShownState::Kind::NoSuchRecord;
            shown_.record = wanted;
        }
    });
}

void Viewer::FreeRecordBuffer() {
    recordBuffer_.Clear();
}

// A line the view cannot take is never held whole, and the record's end is then found by the scan
// that "Go!" uses, from that line on.
void Viewer::ReadNextEntryroot1() {
    Guarded([&] {
        while (!file_.AtEnd()) {
            if (recordBuffer_.Refused() || file_.NextLineLongerThan(recordBuffer_.LongestTaken())) {
                recordBuffer_.AppendRefused();
                file_.SkipPastLineContaining(RecordSeparator);
                return;
            }
            const std::string_view line = file_.ReadLine();
            recordBuffer_.Append(line);
            if (IsSeparatorLine(line)) {
                return;
            }
        }
    });
}

// A line longer than the view can take is passed without being held whole, and handed on as the
// line every view refuses: the view refuses it where it would have refused the line.
std::string_view Viewer::NextLineFor(const LineView& view) {
    return file_.ReadLineUpTo(LineView::LongestLineIn(view.TextRoom()))
        .value_or(LineView::kRefusedLine);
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

std::optional<std::size_t> MatchingHeader(const LineStore& record, std::string_view upperField,
                                          std::string_view upperContent) {
    constexpr std::size_t kWholeLine = std::numeric_limits<std::size_t>::max();
    return MatchingHeader(
        record.Count(),
        [&](std::size_t from) { return record.FindLine(from, upperField, kWholeLine); },
        [&](std::size_t i) { return record.Line(i); }, upperContent);
}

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
    Guarded([&] {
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
        recordBuffer_.Start(view.TextRoom());
        RecordScan scan(file_, upperField, upperContent, recordBuffer_);
        if (scan.SkipToMatchingRecord()) {
            if (!scan.MatchEndedRecord()) {
                ReadNextEntryroot1();
            }
            matchedHeader = MatchingHeader(recordBuffer_.Lines(), upperField, upperContent);
            ShowRecordBuffer(view);
        }
    });
    return matchedHeader;
}

void Viewer::ShowRecordBuffer(LineView& view) {
    view.TakeLines(recordBuffer_.Lines());
}

void Viewer::ReadNextText(LineView& view, std::string& skipText, std::string& displayText) {
    BeginShowing();
    Guarded([&] {
        view.Clear();
        ReplaceEmptyText(skipText, kDefaultSkipText);
        ReplaceEmptyText(displayText, kDefaultDisplayText);
        const std::int32_t skip = ParseInteger(skipText);
        const std::int32_t display = ParseInteger(displayText);
        file_.Reset();
        file_.SkipLines(skip);
        for (std::int32_t shown = 0; !file_.AtEnd() && shown < display; ++shown) {
            view.Append(NextLineFor(view));
        }
    });
    NoteLinesShown(view, skipText, displayText);
}

// What is on show, kept beside the operations: the file's position at its first byte is record
// 1 whoever rewound it; elsewhere only a record reached by counting has a known number. A pipe or
// a device may have been read by another before: its records have no numbers.

std::int64_t Viewer::NumberOfNextRecord() const {
    if (file_.IsOpen() && !file_.CanReturn()) {
        return 0;
    }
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
        shown_.kind = ParseInteger(displayText) > 0 ? ShownState::Kind::FileEnded
                                                    : ShownState::Kind::NoLinesAsked;
        return;
    }
    shown_.kind = ShownState::Kind::Lines;
    shown_.firstLine = std::max<std::int64_t>(ParseInteger(skipText), 0) + 1;
    shown_.lastLine = shown_.firstLine + count - 1;
}
