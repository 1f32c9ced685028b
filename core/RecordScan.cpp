// The record search over the lines the input file holds: hits of the field name, the pairing
// rule around each, and letting go of the records passed.
#include "RecordScan.h"

#include <algorithm>
#include <cassert>

#include "ByteScan.h"
#include "TextRules.h"

bool IsSeparatorLine(std::string_view line) {
    return Contains(line, RecordSeparator);
}

RecordScan::RecordScan(InputFile& file, std::string_view upperField, std::string_view upperContent,
                       std::uint64_t limit)
    : file_(file), upperField_(upperField), upperContent_(upperContent),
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

// Applies the pairing rule to the line that holds the field name at offset at.
RecordScan::Step RecordScan::TestHitAt(std::size_t at) {
    const std::optional<HeldLine> header = LineHolding(at, upperField_.size(), nextHeader_);
    if (!header) {
        searchFrom_ = at + 1;
        return Step::SearchOn;
    }
    const std::optional<std::size_t> valueStart = NextLineStart(*header);
    if (!valueStart) {
        return Step::FileEnds;
    }
    if (IsSeparatorLine(TextOf(*header))) {
        nextHeader_ = searchFrom_ = *valueStart;
        return Step::SearchOn;
    }
    const HeldLine value = LineFrom(*valueStart);
    if (ContainsUpperAscii(TextOf(value), upperContent_)) {
        MoveToRecordStart(header->start);
        return Step::Matches;
    }
    const std::optional<std::size_t> nextStart = NextLineStart(value);
    if (!nextStart) {
        return Step::FileEnds;
    }
    nextHeader_ = searchFrom_ = *nextStart;
    return Step::SearchOn;
}

// Lets go of the lines no later match can need: the records that end before the last line end
// held, or, when the current record grows too long, its lines so far.
void RecordScan::DropUnneededLines() {
    const std::size_t heldBefore = file_.Held().size();
    const std::size_t lastLineEnd = file_.FindLastLineEnd(file_.Held());
    if (lastLineEnd == std::string_view::npos) {
        return;
    }
    const std::string_view unsearched =
        file_.Held().substr(separatorFreeEnd_, lastLineEnd - separatorFreeEnd_);
    const std::size_t separator = ByteScan::FindLast(unsearched, RecordSeparator);
    if (separator != ByteScan::npos) {
        DropLinesThrough(separatorFreeEnd_ + separator);
        recordStart_ = file_.MarkReadPosition();
        recordStartDropped_ = false;
    } else if (heldBefore > holdLimit_ && file_.CanReturn()) {
        DropLinesThrough(lastLineEnd);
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

void RecordScan::MoveToRecordStart(std::size_t headerStart) {
    const std::size_t separator =
        ByteScan::FindLast(file_.Held().substr(0, headerStart), RecordSeparator);
    if (separator != ByteScan::npos) {
        DropLinesThrough(separator);
    } else if (recordStartDropped_) {
        file_.ReturnTo(recordStart_);
    }
}

// Lets go of the lines held up to the first line end at or after offset at, which must be held.
void RecordScan::DropLinesThrough(std::size_t at) {
    const std::size_t lineEnd = file_.FindLineEnd(file_.Held(), at);
    assert(lineEnd < file_.Held().size() && "the line end to drop through must be held");
    file_.ConsumeThroughLineEnd(lineEnd);
}

std::string_view RecordScan::TextOf(const HeldLine& line) const {
    return file_.Held().substr(line.start, line.end - line.start);
}

// The line that holds the length bytes found at offset at, given a line start at or before it,
// read on to its end; none when those bytes begin with the LF of a CR LF line end.
std::optional<RecordScan::HeldLine> RecordScan::LineHolding(std::size_t at, std::size_t length,
                                                            std::size_t knownLineStart) {
    const std::size_t start = LineStartOf(at, knownLineStart);
    if (at < start) {
        return std::nullopt;
    }
    return HeldLine{start, ReachLineEnd(at + length)};
}

// None when the file ends with line.
std::optional<std::size_t> RecordScan::NextLineStart(const HeldLine& line) {
    if (line.end == file_.Held().size()) {
        return std::nullopt;
    }
    const std::size_t next = file_.LineStartAfter(line.end);
    if (!Reaches(next)) {
        return std::nullopt;
    }
    return next;
}

RecordScan::HeldLine RecordScan::LineFrom(std::size_t start) {
    return {start, ReachLineEnd(start)};
}

std::size_t RecordScan::LineStartOf(std::size_t at, std::size_t knownLineStart) {
    const std::string_view before = file_.Held().substr(knownLineStart, at - knownLineStart);
    const std::size_t lineEnd = file_.FindLastLineEnd(before);
    return lineEnd == std::string_view::npos ? knownLineStart
                                             : file_.LineStartAfter(knownLineStart + lineEnd);
}

std::size_t RecordScan::ReachLineEnd(std::size_t from) {
    for (;;) {
        const std::string_view held = file_.Held();
        const std::size_t lineEnd = file_.FindLineEnd(held, from);
        if (lineEnd < held.size()) {
            return lineEnd;
        }
        from = std::max(from, held.size());
        if (!file_.ReadMore()) {
            return file_.Held().size();
        }
    }
}

bool RecordScan::Reaches(std::size_t offset) {
    while (offset >= file_.Held().size()) {
        if (!file_.ReadMore()) {
            return false;
        }
    }
    return true;
}
