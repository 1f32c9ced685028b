// The viewing operations over the input file, the record buffer and a line view.
#include "Viewer.h"

#include <algorithm>
#include <functional>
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

Viewer::Viewer(std::size_t blockSize, std::uint64_t landmarkSpacing)
    : file_(blockSize), indexer_(landmarkSpacing) {}

void Viewer::Open(const std::string& path) {
    Close();
    file_.Assign(path);
    file_.Reset();
}

void Viewer::Close() {
    counting_.reset();
    StopIndexing();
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
        if (const std::optional<RecordLandmark> last = FindLastRecord(file_, index.get())) {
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

// Every command that reads from the file's start rewinds here.
void Viewer::Rewind() {
    file_.Reset();
    FollowFileChanges();
}

// A file that changed since its pass began is indexed anew; until that pass is done the commands
// read as without an index.
void Viewer::FollowFileChanges() {
    if (!indexing_) {
        return;
    }
    const std::shared_ptr<const RecordIndex> index = indexer_.Index();
    const std::optional<FileIdentity> identity = file_.Identity();
    if (index && identity == index->Identity()) {
        return;
    }
    indexer_.Stop();
    if (!identity) {
        return;
    }
    try {
        indexer_.Start(file_.Path(), file_.BlockSize());
    } catch (const Exception&) {
        // A file the pass cannot open is read as without an index.
    }
}

void Viewer::SetIndexProgress(RecordIndexer::Progress onProgress) {
    indexer_.SetProgress(std::move(onProgress));
}

void Viewer::StartIndexing() {
    indexing_ = true;
    FollowFileChanges();
}

void Viewer::StopIndexing() {
    indexing_ = false;
    indexer_.Stop();
}

std::shared_ptr<const RecordIndex> Viewer::Index() const {
    std::shared_ptr<const RecordIndex> index = indexer_.Index();
    if (index && file_.Identity() == index->Identity()) {
        return index;
    }
    return nullptr;
}

std::optional<std::int64_t> Viewer::RecordTotal() const {
    const std::shared_ptr<const RecordIndex> index = Index();
    return index ? index->Total() : std::nullopt;
}

Viewer::IndexStatus Viewer::IndexState() const {
    const std::shared_ptr<const RecordIndex> index = Index();
    if (!index) {
        return {};
    }
    IndexStatus status{index->Total(), std::nullopt, std::nullopt};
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
    std::shared_ptr<const RecordIndex> index = Index();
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
    Search(view, fieldNameText, contentText,
           fromStart ? SearchFrom::Start : SearchFrom::LinesOnShow);
}

void Viewer::FindNext(LineView& view, std::string_view fieldNameText,
                      std::string_view contentText) {
    Search(view, fieldNameText, contentText, SearchFrom::AfterLinesOnShow);
}

void Viewer::Search(LineView& view, std::string_view fieldNameText, std::string_view contentText,
                    SearchFrom from) {
    const ShownState before = shown_;
    const std::optional<std::uint64_t> startBefore = recordOnShowStart_;
    const std::optional<std::uint64_t> positionBefore =
        file_.IsOpen() ? std::optional(file_.MarkReadPosition().offset) : std::nullopt;
    BeginShowing();
    std::optional<Match> match;
    try {
        match = SearchGuarded(view, fieldNameText, contentText, from);
    } catch (const Exception&) {
        // A record left half loaded, too large for memory or cancelled, is dropped, so that the
        // memory serves the next command.
        FreeRecordBuffer();
        throw;
    }
    const bool stayedOnShow = from == SearchFrom::LinesOnShow && file_.IsOpen() &&
                              positionBefore == file_.MarkReadPosition().offset;
    NoteSearchEnded(match, before, startBefore, stayedOnShow);
}

// Only a record that matches is loaded from the file; the records before it are scanned in the
// window, record 1 included. The lines on show are tested where they stand.
std::optional<Viewer::Match> Viewer::SearchGuarded(LineView& view, std::string_view fieldNameText,
                                                   std::string_view contentText, SearchFrom from) {
    std::optional<Match> match;
    Guarded([&] {
        FreeRecordBuffer();
        const std::string upperField = UpperAscii(fieldNameText);
        const std::string upperContent = UpperAscii(contentText);
        if (from == SearchFrom::Start) {
            Rewind();
            // The first read fails, if at all, before the view is cleared, as loading record 1
            // would.
            file_.AtEnd();
        } else if (from == SearchFrom::LinesOnShow) {
            if (view.Count() == 0) {
                view.Clear();
                return;
            }
            if (const std::optional<std::size_t> header =
                    MatchingHeader(view, upperField, upperContent)) {
                // Shown again as the search read them.
                view.CutLinesToGetLength();
                match = Match{*header, std::nullopt};
                return;
            }
        }
        view.Clear();
        recordBuffer_.Start(view.TextRoom());
        RecordScan scan(file_, upperField, upperContent, recordBuffer_);
        if (scan.SkipToMatchingRecord()) {
            match = ShowMatchingRecord(view, upperField, upperContent, scan.MatchEndedRecord());
        }
    });
    return match;
}

// The file stands at the start of a record that matches, or where it cannot return, somewhere
// in it or after it (recordEnded), the lines before in the record buffer.
std::optional<Viewer::Match> Viewer::ShowMatchingRecord(LineView& view, std::string_view upperField,
                                                        std::string_view upperContent,
                                                        bool recordEnded) {
    const std::optional<std::uint64_t> start = file_.AtEnd() || !file_.CanReturn()
                                                   ? std::nullopt
                                                   : std::optional(file_.MarkReadPosition().offset);
    if (!recordEnded) {
        ReadNextEntryroot1();
    }
    const std::optional<std::size_t> header =
        MatchingHeader(recordBuffer_.Lines(), upperField, upperContent);
    ShowRecordBuffer(view);
    return header ? std::optional(Match{*header, start}) : std::nullopt;
}

void Viewer::FindPrevious(LineView& view, std::string_view fieldNameText,
                          std::string_view contentText) {
    const ShownState before = shown_;
    const std::optional<std::uint64_t> startBefore = recordOnShowStart_;
    const std::int64_t nextBefore = nextRecord_;
    const std::uint64_t limit = before.kind == ShownState::Kind::Record && startBefore
                                    ? *startBefore
                                    : RecordScan::kNoLimit;
    BeginShowing();
    std::optional<Match> match;
    bool found = false;
    try {
        Guarded([&] {
            FreeRecordBuffer();
            const std::string upperField = UpperAscii(fieldNameText);
            const std::string upperContent = UpperAscii(contentText);
            const InputFile::Mark position = file_.MarkReadPosition();
            const std::optional<std::uint64_t> start =
                LastMatchBefore(limit, upperField, upperContent);
            if (!start) {
                file_.ReturnTo(position);
                return;
            }
            found = true;
            view.Clear();
            recordBuffer_.Start(view.TextRoom());
            file_.ReturnTo({*start, false});
            match = ShowMatchingRecord(view, upperField, upperContent);
        });
    } catch (const Exception&) {
        FreeRecordBuffer();
        throw;
    }
    if (!found) {
        shown_ = before;
        shown_.note = ShownState::Note::NoMatchBefore;
        recordOnShowStart_ = startBefore;
        nextRecord_ = nextBefore;
        return;
    }
    NoteSearchEnded(match, before, startBefore, false);
}

// Searches back in stretches that begin at landmarks, each about twice as long as the one after
// it: a match near the record on show is found soon, and a search through the whole file reads
// it about twice.
std::optional<std::uint64_t> Viewer::LastMatchBefore(std::uint64_t limit,
                                                     std::string_view upperField,
                                                     std::string_view upperContent) {
    constexpr std::uint64_t kFirstStretch = std::uint64_t{256} * 1024;
    const std::shared_ptr<const RecordIndex> index = Index();
    std::uint64_t end = limit;
    for (std::uint64_t stretch = kFirstStretch;; stretch *= 2) {
        const RecordLandmark from =
            index ? index->LandmarkAt(end - std::min(end, stretch)) : RecordLandmark{};
        if (const std::optional<std::uint64_t> start =
                LastMatchIn(from, end, index.get(), upperField, upperContent)) {
            return start;
        }
        if (from.offset == 0) {
            return std::nullopt;
        }
        end = from.offset;
    }
}

// The start of the last matching record that starts at or after from and before limit.
std::optional<std::uint64_t> Viewer::LastMatchIn(RecordLandmark from, std::uint64_t limit,
                                                 const RecordIndex* index,
                                                 std::string_view upperField,
                                                 std::string_view upperContent) {
    PlaceAtLandmark(file_, index, from);
    std::optional<std::uint64_t> last;
    while (
        RecordScan(file_, upperField, upperContent, recordBuffer_, limit).SkipToMatchingRecord() &&
        !file_.AtEnd()) {
        last = file_.MarkReadPosition().offset;
        if (!file_.SkipPastLineContaining(RecordSeparator)) {
            break;
        }
    }
    return last;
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
