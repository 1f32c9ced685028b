// The moves among records as "Go!" makes them: by number, to the first, the one before, the last.
#include "view/Viewer.h"

#include "sd/RecordScan.h"
#include "text/TextRules.h"

void Viewer::GotoRecord(LineView& view, std::string_view numberText) {
    GoTo(view, [&] { return std::int64_t{ParseInteger(numberText)}; });
}

void Viewer::FirstRecord(LineView& view) {
    GoTo(view, [] { return std::int64_t{1}; });
}

void Viewer::PreviousRecord(LineView& view) {
    const ShownState before = shown_;
    const std::optional<std::uint64_t> start = recordOnShowStart_;
    if (before.kind == ShownState::Kind::Record &&
        (before.record == 1 || start == std::uint64_t{0})) {
        shown_.note = ShownState::Note::NoRecordBefore;
        return;
    }
    const std::optional<std::uint64_t> limit =
        start || !file_.IsOpen() ? start : std::optional(file_.MarkReadPosition().offset);
    GoTo(view, [&] { return RecordBefore(before, limit); });
}

void Viewer::LastRecord(LineView& view) {
    ShowLast(view, &FindLastRecord);
}

void Viewer::NewestRecord(LineView& view) {
    ShowLast(view, &FindLastCompleteRecord);
}

void Viewer::ShowLast(LineView& view, const FindLast& find) {
    BeginShowing();
    Guarded([&] {
        view.Clear();
        Rewind();
        if (const std::shared_ptr<const RecordIndex> running = Index();
            running && !running->Ended()) {
            running->WaitForEnd(file_.Observer());
        }
        // The file may have changed while the pass ran.
        const std::shared_ptr<const RecordIndex> index = Index();
        if (const std::optional<RecordLandmark> last = find(file_, index.get())) {
            file_.ReturnTo({last->offset, false});
            nextRecord_ = last->record;
            ReadNextEntry(view);
        } else {
            shown_.kind = ShownState::Kind::FileEnded;
        }
    });
}

void Viewer::GoTo(LineView& view, const std::function<std::int64_t()>& wanted) {
    BeginShowing();
    Guarded([&] {
        view.Clear();
        Rewind();
        ShowRecordNumbered(view, wanted());
    });
}

// Through the index where it holds, else counting from the file's start: the same records.
void Viewer::ShowRecordNumbered(LineView& view, std::int64_t wanted) {
    const std::shared_ptr<const RecordIndex> index = Index();
    const std::int64_t current = SkipToRecord(file_, index.get(), wanted);
    if (current == wanted) {
        nextRecord_ = current;
        ReadNextEntry(view);
    } else if (wanted > current) {
        shown_.kind = ShownState::Kind::FileEnded;
    } else {
        shown_.kind = ShownState::Kind::NoSuchRecord;
        shown_.record = wanted;
    }
}

// The number of the record before the one on show, or, with none on show, of the last record
// that starts before limit; counted where it is not known. None where nothing stood before.
std::int64_t Viewer::RecordBefore(const ShownState& before,
                                  std::optional<std::uint64_t> recordStart) {
    if (before.kind == ShownState::Kind::Record && before.record > 0) {
        return before.record - 1;
    }
    if (!recordStart) {
        return 0;
    }
    const std::shared_ptr<const RecordIndex> index = Index();
    return CountRecordsBefore(file_, index.get(), *recordStart).count;
}
