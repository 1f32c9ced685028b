// The viewing operations that read on from where the file stands: the next record, the text
// window, and what is on show after each operation.
#include "view/Viewer.h"

#include <algorithm>
#include <functional>
#include <new>
#include <optional>

#include "Errors.h"
#include "sd/SdGrammar.h"
#include "text/TextRules.h"

void Viewer::Guarded(const std::function<void()>& operation) {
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

Viewer::Viewer(std::size_t blockSize, std::uint64_t landmarkSpacing)
    : file_(blockSize), index_(landmarkSpacing) {}

void Viewer::Open(const std::string& path) {
    Close();
    file_.Assign(path);
    file_.Reset();
    LearnVersion();
}

// Commands may ask the system; between them, the window learns of the file only from its watch.
void Viewer::LearnVersion() {
    known_ = file_.Identity();
}

void Viewer::Close() {
    counting_.reset();
    StopIndexing();
    known_.reset();
    try {
        file_.Close();
    } catch (const Exception&) {
    }
}

void Viewer::ReadNextEntry(LineView& view) {
    const std::int64_t number = NumberOfNextRecord();
    BeginShowing();
    std::optional<std::uint64_t> start;
    Guarded([&] {
        view.Clear();
        while (!file_.AtEnd()) {
            if (!start) {
                start = file_.MarkReadPosition().offset;
            }
            const std::string_view line = NextLineFor(view);
            const bool endsRecord = IsSeparatorLine(line);
            view.Append(line);
            if (endsRecord) {
                break;
            }
        }
    });
    NoteRecordShown(view, number, start);
}

// Every command that reads from the file's start rewinds here.
void Viewer::Rewind() {
    file_.Reset();
    LearnVersion();
    index_.Follow(file_, known_);
}

void Viewer::SetIndexProgress(RecordIndexer::Progress onProgress) {
    index_.SetProgress(std::move(onProgress));
}

void Viewer::StartIndexing() {
    LearnVersion();
    index_.Start(file_, known_);
}

void Viewer::IndexGrownFile(const std::optional<FileIdentity>& now) {
    known_ = now;
    index_.Grow(file_, known_);
}

void Viewer::IndexGrownMeanwhile() {
    index_.GrowIfGrownMeanwhile(file_, known_);
}

void Viewer::ForgetVersion() {
    known_.reset();
}

void Viewer::StopIndexing() {
    index_.Stop();
}

std::shared_ptr<const RecordIndex> Viewer::Index() const {
    return index_.For(file_.Identity());
}

std::shared_ptr<const RecordIndex> Viewer::IndexAsKnown() const {
    return index_.For(known_);
}

std::optional<std::int64_t> Viewer::RecordTotal() const {
    const std::shared_ptr<const RecordIndex> index = Index();
    return index ? index->Total() : std::nullopt;
}

Viewer::IndexStatus Viewer::IndexState() const {
    const std::shared_ptr<const RecordIndex> index = IndexAsKnown();
    if (!index) {
        return {};
    }
    IndexStatus status{index->Total(), std::nullopt, std::nullopt, index->RecordBeingWritten()};
    if (!index->Ended()) {
        status.percent = index->PercentRead();
    }
    if (const std::exception_ptr failure = index->Failure()) {
        status.failure = MessageOf(failure);
    }
    return status;
}

std::shared_ptr<const RecordIndex> Viewer::IndexToNumberOnShow() const {
    if (shown_.kind != ShownState::Kind::Record || shown_.record > 0 || !recordOnShowStart_) {
        return nullptr;
    }
    std::shared_ptr<const RecordIndex> index = IndexAsKnown();
    return index && index->Covers(*recordOnShowStart_) ? index : nullptr;
}

// Counting from the landmark before the record's start reads less than a landmark spacing
// and a block once the pass has passed it; the file then returns to where it stood.
void Viewer::NumberRecordOnShow() {
    if (!file_.CanReturn()) {
        return;
    }
    const std::shared_ptr<const RecordIndex> index = IndexToNumberOnShow();
    if (!index) {
        return;
    }
    const InputFile::Mark position = file_.MarkReadPosition();
    std::optional<RecordsBefore> before;
    try {
        before = CountRecordsBefore(file_, index.get(), *recordOnShowStart_);
    } catch (const Exception&) {
        // A number that cannot be read is not shown.
    }
    file_.ReturnTo(position);
    if (before && before->atRecordStart) {
        shown_.record = before->count + 1;
        nextRecord_ = shown_.record + 1;
    }
}

void Viewer::CountRecordOnShow(std::function<void()> onCounted) {
    const std::shared_ptr<const RecordIndex> index = IndexToNumberOnShow();
    if (!index || (counting_ && counting_->Start() == *recordOnShowStart_)) {
        return;
    }
    counting_ = std::make_unique<RecordNumberPass>(
        file_.Path(), index, *recordOnShowStart_, file_.BlockSize(),
        RecordPass::Notices{nullptr, std::move(onCounted)});
}

bool Viewer::TakeRecordNumber() {
    if (!counting_ || !counting_->Ended()) {
        return false;
    }
    const std::optional<std::int64_t> number = counting_->Number();
    const bool onShow = shown_.kind == ShownState::Kind::Record && shown_.record == 0 &&
                        recordOnShowStart_ == counting_->Start();
    counting_.reset();
    if (!number || !onShow) {
        return false;
    }
    shown_.record = *number;
    nextRecord_ = *number + 1;
    return true;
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
        // Asked in this order, a pipe is never waited on for a line past the last one shown.
        for (std::int32_t shown = 0; shown < display && !file_.AtEnd(); ++shown) {
            view.Append(NextLineFor(view));
        }
    });
    NoteLinesShown(view, skipText, displayText);
}

// The tail holds the lines before where it stopped: wherever the file stands elsewhere, as after
// another command, it starts again.
void Viewer::FollowText(LineView& view, std::string& displayText) {
    const ShownState before = shown_;
    BeginShowing();
    Guarded([&] {
        ReplaceEmptyText(displayText, kDefaultDisplayText);
        const std::int32_t count = ParseInteger(displayText);
        const bool readsOn = tailStop_ && file_.IsOpen() && count == tail_.Count() &&
                             file_.MarkReadPosition().offset == tailStop_->offset &&
                             file_.MarkReadPosition().lineFeedOwed == tailStop_->lineFeedOwed;
        if (!readsOn) {
            StartTail(view, before, count);
        }
        tail_.ReadOn(file_, LineView::LongestLineIn(view.RoomWhenCleared()));
        tailStop_ = file_.MarkReadPosition();
        view.Clear();
        tail_.Show(view);
    });
    if (view.Count() == 0) {
        shown_.kind =
            tail_.Count() > 0 ? ShownState::Kind::FileEnded : ShownState::Kind::NoLinesAsked;
        return;
    }
    shown_.kind = ShownState::Kind::Lines;
    shown_.firstLine = tail_.FirstLineShown();
    shown_.lastLine = tail_.LastLineShown();
}

// The lines of a pipe already read are gone, but for those on show, which end where it stands.
void Viewer::StartTail(const LineView& view, const ShownState& before, std::int32_t count) {
    if (!file_.IsOpen() || file_.CanReturn() || file_.ReadOffset() == 0) {
        file_.Reset();
        tail_.Start(count);
        return;
    }
    const bool linesOnShow = before.kind == ShownState::Kind::Lines;
    tail_.Start(count, linesOnShow ? before.firstLine - 1 : 0);
    for (std::size_t i = 0; linesOnShow && i < view.Count(); ++i) {
        tail_.Keep(view.Get(i));
    }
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
    LearnVersion();
    shown_ = {};
    nextRecord_ = 0;
    recordOnShowStart_.reset();
}

void Viewer::NoteRecordShown(const LineView& view, std::int64_t number,
                             std::optional<std::uint64_t> start) {
    if (view.Count() == 0) {
        shown_.kind = ShownState::Kind::FileEnded;
        return;
    }
    shown_.kind = ShownState::Kind::Record;
    shown_.record = number;
    nextRecord_ = number > 0 ? number + 1 : 0;
    recordOnShowStart_ = start;
    NumberRecordOnShow();
}

// A search counts no records on its way: the record on show keeps its number, and a record
// found gets one from the index.
void Viewer::NoteSearchEnded(const std::optional<Match>& match, const ShownState& before,
                             std::optional<std::uint64_t> startBefore, bool stayedOnShow) {
    if (!match) {
        shown_.kind = ShownState::Kind::NoRecordFound;
        return;
    }
    shown_.kind = ShownState::Kind::Record;
    shown_.matchedHeader = match->header;
    if (stayedOnShow) {
        const std::int64_t recordOnShow =
            before.kind == ShownState::Kind::Record ? before.record : 0;
        shown_.record = recordOnShow;
        nextRecord_ = recordOnShow > 0 ? recordOnShow + 1 : 0;
        recordOnShowStart_ = startBefore;
        return;
    }
    recordOnShowStart_ = match->start;
    NumberRecordOnShow();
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
