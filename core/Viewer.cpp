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

} // namespace

Viewer::Viewer(std::size_t blockSize) : file_(blockSize) {}

Viewer::~Viewer() {
    FreeRecordBuffer();
}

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

void Viewer::AppendToRecordBuffer(std::string_view line) {
    auto* node = new PSType{std::string(line), nullptr};
    if (tail_ == nullptr) {
        head_ = node;
    } else {
        tail_->next = node;
    }
    tail_ = node;
}

void Viewer::FreeRecordBuffer() {
    PSType* node = head_;
    while (node != nullptr) {
        PSType* next = node->next;
        delete node;
        node = next;
    }
    head_ = tail_ = nullptr;
}

void Viewer::ReadNextEntryroot1() {
    GuardMemory([&] {
        FreeRecordBuffer();
        while (!file_.AtEnd()) {
            const std::string_view line = file_.ReadLine();
            AppendToRecordBuffer(line);
            if (IsSeparatorLine(line)) {
                break;
            }
        }
    });
}

namespace {

// The pairing rule: a line holding the field name is a header, and only the line right after it
// is tested for the content; that value line is never itself taken as a header.
bool RecordMatches(const PSType* head, std::string_view upperField, std::string_view upperContent) {
    const PSType* line = head;
    while (line != nullptr) {
        if (!ContainsUpperAscii(line->text, upperField)) {
            line = line->next;
            continue;
        }
        const PSType* value = line->next;
        if (value == nullptr) {
            return false;
        }
        if (ContainsUpperAscii(value->text, upperContent)) {
            return true;
        }
        line = value->next;
    }
    return false;
}

bool CanMatch(std::string_view upperText) {
    return !upperText.empty() && InputFile::CanBeInLine(upperText);
}

// Drops the records that end before the window's last line end; returns how many bytes went.
// [0, separatorFreeEnd) is known to hold no separator, so a long record is searched once.
std::size_t DropEndedRecords(InputFile& file, std::size_t& separatorFreeEnd) {
    const std::string_view window = file.Window();
    const std::size_t lastLineEnd = InputFile::FindLastLineEnd(window);
    if (lastLineEnd == std::string_view::npos) {
        return 0;
    }
    const std::string_view unsearched =
        window.substr(separatorFreeEnd, lastLineEnd - separatorFreeEnd);
    const std::size_t separator = ByteScan::FindLast(unsearched, RecordSeparator);
    if (separator == ByteScan::npos) {
        separatorFreeEnd = lastLineEnd;
        return 0;
    }
    file.ConsumeThroughLineEnd(InputFile::FindLineEnd(window, separatorFreeEnd + separator));
    separatorFreeEnd = 0;
    return window.size() - file.Window().size();
}

// Moves the file to the start of the record that holds the line starting at window offset
// lineStart.
void MoveToRecordOf(InputFile& file, std::size_t lineStart) {
    const std::string_view window = file.Window();
    const std::size_t separator = ByteScan::FindLast(window.substr(0, lineStart), RecordSeparator);
    if (separator != ByteScan::npos) {
        file.ConsumeThroughLineEnd(InputFile::FindLineEnd(window, separator));
    }
}

// The record search without splitting the file into lines: the field name is searched over the
// whole window, and only the lines around a hit are cut out. The window begins at the current
// record's start. The pairing rule needs no record bounds except one: a header that is itself the
// separator line has no value line. Returns false, with the file at its end, when no record
// matches; otherwise the file stands at the start of the matching record.
bool SkipToMatchingRecord(InputFile& file, std::string_view upperField,
                          std::string_view upperContent) {
    if (!CanMatch(upperField) || !CanMatch(upperContent)) {
        file.SkipToEnd();
        return false;
    }
    std::size_t nextHeader = 0;
    std::size_t searchFrom = 0;
    std::size_t separatorFreeEnd = 0;
    for (;;) {
        const std::string_view window = file.Window();
        const std::size_t hit = ByteScan::FindUpperAscii(window.substr(searchFrom), upperField);
        if (hit == ByteScan::npos) {
            // A hit may still begin in the last bytes and end in the next block.
            searchFrom = std::max(nextHeader,
                                  window.size() - std::min(window.size(), upperField.size() - 1));
            const std::size_t dropped = DropEndedRecords(file, separatorFreeEnd);
            nextHeader -= std::min(nextHeader, dropped);
            searchFrom -= std::min(searchFrom, dropped);
            if (!file.ReadMore()) {
                file.SkipToEnd();
                return false;
            }
            continue;
        }
        const std::size_t at = searchFrom + hit;
        const std::size_t headerStart = file.LineStartOf(at, nextHeader);
        if (at < headerStart) {
            // The hit began with the LF of a line end.
            searchFrom = at + 1;
            continue;
        }
        const std::size_t headerEnd = file.ReachLineEnd(at + upperField.size());
        if (headerEnd == file.Window().size()) {
            file.SkipToEnd();
            return false;
        }
        const std::size_t valueStart = file.LineStartAfter(headerEnd);
        if (!file.Reaches(valueStart)) {
            file.SkipToEnd();
            return false;
        }
        if (IsSeparatorLine(file.Window().substr(headerStart, headerEnd - headerStart))) {
            nextHeader = searchFrom = valueStart;
            continue;
        }
        const std::size_t valueEnd = file.ReachLineEnd(valueStart);
        if (ContainsUpperAscii(file.Window().substr(valueStart, valueEnd - valueStart),
                               upperContent)) {
            MoveToRecordOf(file, headerStart);
            return true;
        }
        if (valueEnd == file.Window().size()) {
            file.SkipToEnd();
            return false;
        }
        nextHeader = searchFrom = file.LineStartAfter(valueEnd);
    }
}

} // namespace

void Viewer::FindEntry(LineView& view, std::string_view fieldNameText, std::string_view contentText,
                       bool fromStart) {
    GuardMemory([&] {
        if (fromStart) {
            file_.Reset();
            ReadNextEntryroot1();
        } else {
            FreeRecordBuffer();
            const std::size_t count = view.Count();
            for (std::size_t i = 0; i < count; ++i) {
                AppendToRecordBuffer(view.Get(i));
            }
        }
        view.Clear();
        const std::string upperField = UpperAscii(fieldNameText);
        const std::string upperContent = UpperAscii(contentText);
        if (head_ == nullptr) {
            return;
        }
        if (!RecordMatches(head_, upperField, upperContent)) {
            // Only a record that matches is loaded from the file.
            FreeRecordBuffer();
            if (!SkipToMatchingRecord(file_, upperField, upperContent)) {
                return;
            }
            ReadNextEntryroot1();
        }
        for (const PSType* line = head_; line != nullptr; line = line->next) {
            view.Append(line->text);
        }
    });
}

void Viewer::ReadNextText(LineView& view, std::string& skipText, std::string& displayText) {
    GuardMemory([&] {
        view.Clear();
        if (skipText.empty()) {
            skipText = "0";
        }
        if (displayText.empty()) {
            displayText = "100";
        }
        const std::int32_t skip = ParseInteger(skipText);
        const std::int32_t display = ParseInteger(displayText);
        file_.Reset();
        file_.SkipLines(skip);
        for (std::int32_t shown = 0; !file_.AtEnd() && shown < display; ++shown) {
            view.Append(file_.ReadLine());
        }
    });
}
