// The record search of "Find!", forward from the start or from the lines on show, and back.
#include "view/Viewer.h"

#include <algorithm>
#include <limits>

#include "Errors.h"
#include "sd/FindRule.h"
#include "sd/RecordScan.h"
#include "sd/SdGrammar.h"
#include "text/TextRules.h"

namespace {

// The lines on show are read as the view's get returns them.
std::optional<std::size_t> MatchingHeader(const LineView& view, std::string_view upperField,
                                          std::string_view upperContent) {
    return FindRule::MatchingHeader(
        view.Count(), [&](std::size_t from) { return view.FindLine(from, upperField); },
        [&](std::size_t i) { return view.Get(i); }, upperContent);
}

std::optional<std::size_t> MatchingHeader(const LineStore& record, std::string_view upperField,
                                          std::string_view upperContent) {
    constexpr std::size_t kWholeLine = std::numeric_limits<std::size_t>::max();
    return FindRule::MatchingHeader(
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

// Find Next that finds nothing more leaves the record on show and the file where they were.
void Viewer::Search(LineView& view, std::string_view fieldNameText, std::string_view contentText,
                    SearchFrom from) {
    const ShownState before = shown_;
    const std::optional<std::uint64_t> startBefore = recordOnShowStart_;
    const std::int64_t nextBefore = nextRecord_;
    const std::optional<std::uint64_t> positionBefore =
        file_.IsOpen() ? std::optional(file_.MarkReadPosition().offset) : std::nullopt;
    BeginShowing();
    std::optional<Match> match;
    bool kept = false;
    try {
        match = SearchGuarded(view, fieldNameText, contentText, from, kept);
    } catch (const Exception&) {
        // A record left half loaded, too large for memory or cancelled, is dropped, so that the
        // memory serves the next command.
        FreeRecordBuffer();
        throw;
    }
    if (kept) {
        shown_ = before;
        shown_.note = ShownState::Note::NoMatchAfter;
        recordOnShowStart_ = startBefore;
        nextRecord_ = nextBefore;
        return;
    }
    const bool stayedOnShow = from == SearchFrom::LinesOnShow && file_.IsOpen() &&
                              positionBefore == file_.MarkReadPosition().offset;
    NoteSearchEnded(match, before, startBefore, stayedOnShow);
}

// Only a record that matches is loaded from the file; the records before it are scanned in the
// window, record 1 included. The lines on show are tested where they stand. Searching after them,
// the view is cleared only for a match; with none it keeps its lines, and the file returns where
// it can (kept).
std::optional<Viewer::Match> Viewer::SearchGuarded(LineView& view, std::string_view fieldNameText,
                                                   std::string_view contentText, SearchFrom from,
                                                   bool& kept) {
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
        const bool keepOnShow = from == SearchFrom::AfterLinesOnShow;
        const InputFile::Mark position = file_.MarkReadPosition();
        if (!keepOnShow) {
            view.Clear();
        }
        recordBuffer_.Start(view.RoomWhenCleared());
        RecordScan scan(file_, upperField, upperContent, recordBuffer_);
        if (scan.SkipToMatchingRecord()) {
            view.Clear();
            match = ShowMatchingRecord(view, upperField, upperContent, scan.MatchEndedRecord());
        } else if (keepOnShow) {
            kept = true;
            FreeRecordBuffer();
            if (file_.CanReturn()) {
                file_.ReturnTo(position);
            }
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
