// The record search over the lines the input file holds: hits of the field name, the pairing
// rule around each, letting go of the records passed, and passing lines too long to hold.
#include "sd/RecordScan.h"

#include <algorithm>
#include <cassert>
#include <vector>

#include "io/ByteScan.h"
#include "sd/FindRule.h"
#include "sd/SdGrammar.h"
#include "text/LineEnds.h"

RecordScan::RecordScan(InputFile& file, std::string_view upperField, std::string_view upperContent,
                       LinesForView& record, std::uint64_t limit)
    : file_(file), upperField_(upperField), upperContent_(upperContent), record_(record),
      holdLimit_(kHeldBlocks * file.BlockSize()), limit_(limit),
      recordStart_(file.MarkReadPosition()) {}

bool RecordScan::CanMatch(std::string_view upperText) {
    return !upperText.empty() && file_.CanBeInLine(upperText);
}

// The line of a hit at or past the limit belongs to a record that starts there or later.
bool RecordScan::PassesLimit(std::size_t at) const {
    return limit_ != kNoLimit && file_.MarkReadPosition().offset + at >= limit_;
}

bool RecordScan::SkipToMatchingRecord() {
    if (!CanMatch(upperField_) || !CanMatch(upperContent_)) {
        if (limit_ == kNoLimit) {
            file_.SkipToEnd();
        }
        return false;
    }
    for (;;) {
        const std::string_view held = file_.Held();
        // Find!'s header rule over every line held at once: any line that holds the field name.
        const std::size_t hit = ByteScan::FindUpperAscii(held.substr(searchFrom_), upperField_);
        Step step = Step::SearchOn;
        if (hit != ByteScan::npos) {
            if (PassesLimit(searchFrom_ + hit)) {
                return false;
            }
            step = TestHitAt(searchFrom_ + hit);
        } else {
            // A hit may still begin in the last bytes and end in the next block.
            searchFrom_ =
                std::max(nextHeader_, held.size() - std::min(held.size(), upperField_.size() - 1));
            if (PassesLimit(searchFrom_)) {
                return false;
            }
            DropUnneededLines();
            step = HoldsUnsearched() ? Step::SearchOn : ReadOn();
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

// Applies the pairing rule to the line that holds the field name at offset at.
RecordScan::Step RecordScan::TestHitAt(std::size_t at) {
    const std::size_t start = LineStartOf(at, nextHeader_);
    // The hit begins with the LF of a CR LF line end.
    if (at < start) {
        searchFrom_ = at + 1;
        return Step::SearchOn;
    }
    return TestHeader(Examine(start, at + upperField_.size()));
}

// A header's value line is tested, unless the header is the separator line that ends its record.
RecordScan::Step RecordScan::TestHeader(const Line& header) {
    const std::optional<std::size_t> valueStart = NextLineStart(header);
    if (!valueStart) {
        return Step::FileEnds;
    }
    if (HoldsSeparator(header)) {
        if (header.passed) {
            StartRecordHere();
        }
        nextHeader_ = searchFrom_ = *valueStart;
        return Step::SearchOn;
    }
    const std::size_t movesBefore = frontMoves_;
    const Line value = Examine(*valueStart, *valueStart);
    if (HoldsContent(value)) {
        const bool headerHeld = !header.passed && frontMoves_ == movesBefore;
        MoveToRecordStart(headerHeld ? header.start : 0);
        matchEndedRecord_ = value.passed && value.holdsSeparator && !file_.CanReturn();
        return Step::Matches;
    }
    if (value.passed && value.holdsSeparator) {
        StartRecordHere();
    }
    const std::optional<std::size_t> nextStart = NextLineStart(value);
    if (!nextStart) {
        return Step::FileEnds;
    }
    nextHeader_ = searchFrom_ = *nextStart;
    return Step::SearchOn;
}

// Reads another block behind the lines held, unless the line they end in has grown too long to
// hold: that line, which may be a header, is passed instead.
RecordScan::Step RecordScan::ReadOn() {
    std::size_t start = LastLineStart();
    if (!MustPass(start)) {
        return file_.ReadMore() ? Step::SearchOn : Step::FileEnds;
    }
    const Line line = Pass();
    if (line.holdsField) {
        return TestHeader(line);
    }
    if (line.holdsSeparator) {
        StartRecordHere();
    }
    return Reaches(0) ? Step::SearchOn : Step::FileEnds;
}

// Lets go of the lines no later match can need: the records that end before the last line end
// held, or, when the current record grows too long, its lines so far.
void RecordScan::DropUnneededLines() {
    const std::size_t lastLineEnd = LineEnds::FindLast(file_.Held(), file_.LineFeedEnds());
    if (lastLineEnd == std::string_view::npos) {
        return;
    }
    const std::string_view unsearched =
        file_.Held().substr(separatorFreeEnd_, lastLineEnd - separatorFreeEnd_);
    const std::size_t separator = ByteScan::FindLast(unsearched, RecordSeparator);
    std::size_t dropped = 0;
    if (separator != ByteScan::npos) {
        dropped = DropLinesThrough(separatorFreeEnd_ + separator);
        StartRecordHere();
    } else if (file_.Held().size() > holdLimit_) {
        KeepForView(lastLineEnd);
        dropped = DropLinesThrough(lastLineEnd);
        recordStartDropped_ = true;
    } else {
        separatorFreeEnd_ = lastLineEnd;
        return;
    }
    NoteLetGo(dropped);
}

// Lets go of the lines held before the line that starts at lineStart: the records that end there
// are done with, and the current record's lines are marked or kept for the view.
void RecordScan::LetGoBefore(std::size_t lineStart) {
    if (lineStart == 0) {
        return;
    }
    std::size_t dropped = 0;
    const std::size_t separator =
        ByteScan::FindLast(file_.Held().substr(0, lineStart), RecordSeparator);
    if (separator != ByteScan::npos) {
        dropped = DropLinesThrough(separator);
        StartRecordHere();
    }
    const std::size_t rest = lineStart - dropped;
    if (rest > 0) {
        const std::size_t lastLineEnd =
            LineEnds::FindLast(file_.Held().substr(0, rest), file_.LineFeedEnds());
        KeepForView(lastLineEnd);
        dropped += DropLinesThrough(lastLineEnd);
        recordStartDropped_ = true;
    }
    NoteLetGo(dropped);
}

// The offsets into the lines held follow the bytes let go from their front.
void RecordScan::NoteLetGo(std::size_t dropped) {
    nextHeader_ -= std::min(nextHeader_, dropped);
    searchFrom_ -= std::min(searchFrom_, dropped);
    separatorFreeEnd_ = 0;
    ++frontMoves_;
}

// Bytes held past where the search stands that may hold the field name: keeping lines for the
// view reads on where a CR ends the bytes held, to learn whether an LF pairs with it.
bool RecordScan::HoldsUnsearched() const {
    const std::size_t held = file_.Held().size();
    return searchFrom_ < held && held - searchFrom_ >= upperField_.size();
}

// Where the file cannot return to the record's start, the record's lines up to the line end at
// lastLineEnd are kept for the view before they are let go.
void RecordScan::KeepForView(std::size_t lastLineEnd) {
    if (file_.CanReturn()) {
        return;
    }
    for (std::size_t start = 0;;) {
        const std::size_t end = LineEnds::FindFirst(file_.Held(), start, file_.LineFeedEnds());
        record_.Append(file_.Held().substr(start, end - start));
        start = file_.LineStartAfter(end);
        if (start > lastLineEnd) {
            return;
        }
    }
}

void RecordScan::StartRecordHere() {
    recordStart_ = file_.MarkReadPosition();
    recordStartDropped_ = false;
    record_.Clear();
}

void RecordScan::MoveToRecordStart(std::size_t headerStart) {
    const std::size_t separator =
        ByteScan::FindLast(file_.Held().substr(0, headerStart), RecordSeparator);
    if (separator != ByteScan::npos) {
        DropLinesThrough(separator);
        record_.Clear();
    } else if (recordStartDropped_ && file_.CanReturn()) {
        file_.ReturnTo(recordStart_);
    }
}

// Lets go of the lines held up to the first line end at or after offset at, which must be held;
// returns how many bytes were let go.
std::size_t RecordScan::DropLinesThrough(std::size_t at) {
    const std::size_t heldBefore = file_.Held().size();
    const std::size_t lineEnd = LineEnds::FindFirst(file_.Held(), at, file_.LineFeedEnds());
    assert(lineEnd < heldBefore && "the line end to drop through must be held");
    file_.ConsumeThroughLineEnd(lineEnd);
    return heldBefore - file_.Held().size();
}

// The line that starts at start, read on from from to its end; passed where it grows too long.
RecordScan::Line RecordScan::Examine(std::size_t start, std::size_t from) {
    for (;;) {
        const std::string_view held = file_.Held();
        const std::size_t lineEnd = LineEnds::FindFirst(held, from, file_.LineFeedEnds());
        if (lineEnd < held.size()) {
            return {start, lineEnd};
        }
        const std::size_t startBefore = start;
        if (MustPass(start)) {
            return Pass();
        }
        from = std::max(from, held.size()) - (startBefore - start);
        if (!file_.ReadMore()) {
            return {start, file_.Held().size()};
        }
    }
}

// A line held without its end so far that has grown past the hold limit: the lines before it are
// let go, and start becomes 0. It is then passed where the file can return to it, and where it
// cannot, once it is longer than the view could take.
bool RecordScan::MustPass(std::size_t& start) {
    if (file_.Held().size() - start <= holdLimit_) {
        return false;
    }
    LetGoBefore(start);
    start = 0;
    return file_.CanReturn() || file_.Held().size() > record_.LongestTaken();
}

// Passes the line that the lines held begin with, noting which texts it holds.
RecordScan::Line RecordScan::Pass() {
    if (!file_.CanReturn()) {
        record_.AppendRefused();
    }
    const std::vector<bool> holds = file_.PassLine({upperField_, upperContent_, RecordSeparator});
    recordStartDropped_ = true;
    nextHeader_ = searchFrom_ = separatorFreeEnd_ = 0;
    ++frontMoves_;
    Line line;
    line.passed = true;
    line.holdsField = holds[0];
    line.holdsContent = holds[1];
    line.holdsSeparator = holds[2];
    return line;
}

bool RecordScan::HoldsSeparator(const Line& line) const {
    return line.passed ? line.holdsSeparator : IsSeparatorLine(TextOf(line));
}

bool RecordScan::HoldsContent(const Line& line) const {
    return line.passed ? line.holdsContent : FindRule::ValueMatches(TextOf(line), upperContent_);
}

std::string_view RecordScan::TextOf(const Line& line) const {
    return file_.Held().substr(line.start, line.end - line.start);
}

// The start of the line the bytes held end in: a header it may be.
std::size_t RecordScan::LastLineStart() {
    const std::string_view held = file_.Held();
    const std::size_t lineEnd = LineEnds::FindLast(held.substr(nextHeader_), file_.LineFeedEnds());
    if (lineEnd == std::string_view::npos) {
        return nextHeader_;
    }
    const std::size_t at = nextHeader_ + lineEnd;
    return at + 1 < held.size() ? file_.LineStartAfter(at) : held.size();
}

// None when the file ends with line.
std::optional<std::size_t> RecordScan::NextLineStart(const Line& line) {
    if (line.passed) {
        return Reaches(0) ? std::optional<std::size_t>(0) : std::nullopt;
    }
    if (line.end == file_.Held().size()) {
        return std::nullopt;
    }
    const std::size_t next = file_.LineStartAfter(line.end);
    if (!Reaches(next)) {
        return std::nullopt;
    }
    return next;
}

std::size_t RecordScan::LineStartOf(std::size_t at, std::size_t knownLineStart) {
    const std::string_view before = file_.Held().substr(knownLineStart, at - knownLineStart);
    const std::size_t lineEnd = LineEnds::FindLast(before, file_.LineFeedEnds());
    return lineEnd == std::string_view::npos ? knownLineStart
                                             : file_.LineStartAfter(knownLineStart + lineEnd);
}

bool RecordScan::Reaches(std::size_t offset) {
    while (offset >= file_.Held().size()) {
        if (!file_.ReadMore()) {
            return false;
        }
    }
    return true;
}
