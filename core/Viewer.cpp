// The viewing operations over the input file, the record buffer and a line view.
#include "Viewer.h"

#include <algorithm>
#include <new>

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

void Viewer::ReadNextEntry(LineView& view) {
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
}

void Viewer::GotoRecord(LineView& view, std::string_view numberText) {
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
            ReadNextEntry(view);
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
// is tested for the content; that value line is never itself taken as a header. The lines are
// read as the view's get returns them.
bool RecordMatches(const LineView& lines, std::string_view upperField,
                   std::string_view upperContent) {
    const std::size_t count = lines.Count();
    for (std::size_t from = 0;;) {
        const std::size_t header = lines.FindLine(from, upperField);
        if (header + 1 >= count) {
            return false;
        }
        if (ContainsUpperAscii(lines.Get(header + 1), upperContent)) {
            return true;
        }
        from = header + 2;
    }
}

bool CanMatch(std::string_view upperText) {
    return !upperText.empty() && InputFile::CanBeInLine(upperText);
}

// The record search without splitting the file into lines: the field name is searched over the
// whole window, and only the lines around a hit are cut out. The pairing rule needs no record
// bounds except one: a header that is itself the separator line has no value line. The window
// begins at the current record's start, unless the record grew too long to hold: then only its
// start is marked, and a match reads it again from there. A file that cannot seek back, a pipe,
// keeps the whole record in the window.
class RecordScan {
public:
    RecordScan(InputFile& file, std::string_view upperField, std::string_view upperContent)
        : file_(file), upperField_(upperField), upperContent_(upperContent),
          holdLimit_(kHeldBlocks * file.BlockSize()), recordStart_(file.MarkReadPosition()) {}

    // Moves the file to the start of the next record that matches; false, with the file at its
    // end, when none does.
    bool SkipToMatchingRecord() {
        if (!CanMatch(upperField_) || !CanMatch(upperContent_)) {
            file_.SkipToEnd();
            return false;
        }
        for (;;) {
            const std::string_view window = file_.Window();
            const std::size_t hit =
                ByteScan::FindUpperAscii(window.substr(searchFrom_), upperField_);
            Step step = Step::SearchOn;
            if (hit != ByteScan::npos) {
                step = TestHitAt(searchFrom_ + hit);
            } else {
                // A hit may still begin in the last bytes and end in the next block.
                searchFrom_ = std::max(
                    nextHeader_, window.size() - std::min(window.size(), upperField_.size() - 1));
                DropUnneededLines();
                step = file_.ReadMore() ? Step::SearchOn : Step::FileEnds;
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

    // Applies the pairing rule to the line that holds the field name at window offset at.
    Step TestHitAt(std::size_t at) {
        const std::size_t headerStart = file_.LineStartOf(at, nextHeader_);
        if (at < headerStart) {
            // The hit began with the LF of a line end.
            searchFrom_ = at + 1;
            return Step::SearchOn;
        }
        const std::size_t headerEnd = file_.ReachLineEnd(at + upperField_.size());
        if (headerEnd == file_.Window().size()) {
            return Step::FileEnds;
        }
        const std::size_t valueStart = file_.LineStartAfter(headerEnd);
        if (!file_.Reaches(valueStart)) {
            return Step::FileEnds;
        }
        if (IsSeparatorLine(file_.Window().substr(headerStart, headerEnd - headerStart))) {
            nextHeader_ = searchFrom_ = valueStart;
            return Step::SearchOn;
        }
        const std::size_t valueEnd = file_.ReachLineEnd(valueStart);
        const std::string_view value = file_.Window().substr(valueStart, valueEnd - valueStart);
        if (ContainsUpperAscii(value, upperContent_)) {
            MoveToRecordStart(headerStart);
            return Step::Matches;
        }
        if (valueEnd == file_.Window().size()) {
            return Step::FileEnds;
        }
        nextHeader_ = searchFrom_ = file_.LineStartAfter(valueEnd);
        return Step::SearchOn;
    }

    // Lets go of the lines no later match can need: the records that end before the window's
    // last line end, or, when the current record grows too long, its lines so far.
    void DropUnneededLines() {
        const std::string_view window = file_.Window();
        const std::size_t lastLineEnd = InputFile::FindLastLineEnd(window);
        if (lastLineEnd == std::string_view::npos) {
            return;
        }
        const std::string_view unsearched =
            window.substr(separatorFreeEnd_, lastLineEnd - separatorFreeEnd_);
        const std::size_t separator = ByteScan::FindLast(unsearched, RecordSeparator);
        if (separator != ByteScan::npos) {
            file_.ConsumeThroughLineEnd(
                InputFile::FindLineEnd(window, separatorFreeEnd_ + separator));
            recordStart_ = file_.MarkReadPosition();
            recordStartDropped_ = false;
        } else if (window.size() > holdLimit_ && file_.CanReturn()) {
            file_.ConsumeThroughLineEnd(lastLineEnd);
            recordStartDropped_ = true;
        } else {
            separatorFreeEnd_ = lastLineEnd;
            return;
        }
        separatorFreeEnd_ = 0;
        const std::size_t dropped = window.size() - file_.Window().size();
        nextHeader_ -= std::min(nextHeader_, dropped);
        searchFrom_ -= std::min(searchFrom_, dropped);
    }

    void MoveToRecordStart(std::size_t headerStart) {
        const std::string_view window = file_.Window();
        const std::size_t separator =
            ByteScan::FindLast(window.substr(0, headerStart), RecordSeparator);
        if (separator != ByteScan::npos) {
            file_.ConsumeThroughLineEnd(InputFile::FindLineEnd(window, separator));
        } else if (recordStartDropped_) {
            file_.ReturnTo(recordStart_);
        }
    }

    InputFile& file_;
    std::string_view upperField_;
    std::string_view upperContent_;
    std::size_t holdLimit_;
    // Window offsets: the start of the next line that may be a header; where the field name
    // search goes on; the end of a stretch known to hold no separator.
    std::size_t nextHeader_ = 0;
    std::size_t searchFrom_ = 0;
    std::size_t separatorFreeEnd_ = 0;
    InputFile::Mark recordStart_;
    bool recordStartDropped_ = false;
};

} // namespace

void Viewer::FindEntry(LineView& view, std::string_view fieldNameText, std::string_view contentText,
                       bool fromStart) {
    try {
        FindEntryGuarded(view, fieldNameText, contentText, fromStart);
    } catch (const Exception&) {
        // A record left half loaded, too large for memory or cancelled, is dropped, so that the
        // memory serves the next command.
        FreeRecordBuffer();
        throw;
    }
}

// Only a record that matches is loaded from the file; the records before it are scanned in the
// window, record 1 included. The lines on show are tested where they stand.
void Viewer::FindEntryGuarded(LineView& view, std::string_view fieldNameText,
                              std::string_view contentText, bool fromStart) {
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
        } else if (RecordMatches(view, upperField, upperContent)) {
            // Shown again as the search read them.
            view.CutLinesToGetLength();
            return;
        }
        view.Clear();
        if (RecordScan(file_, upperField, upperContent).SkipToMatchingRecord()) {
            ReadNextEntryroot1();
            ShowRecordBuffer(view);
        }
    });
}

void Viewer::ShowRecordBuffer(LineView& view) {
    view.TakeLines(recordBuffer_);
}

void Viewer::ReadNextText(LineView& view, std::string& skipText, std::string& displayText) {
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
}
