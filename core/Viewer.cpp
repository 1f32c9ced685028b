// The viewing operations over the input file, the record buffer and a line view.
#include "Viewer.h"

#include <new>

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
        while (head_ != nullptr) {
            if (RecordMatches(head_, upperField, upperContent)) {
                for (const PSType* line = head_; line != nullptr; line = line->next) {
                    view.Append(line->text);
                }
                return;
            }
            ReadNextEntryroot1();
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
