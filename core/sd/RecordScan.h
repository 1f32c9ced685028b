// The record search over the bytes the input file lends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>

#include "text/InputFile.h"
#include "text/LineView.h"

// The record search without splitting the file into lines: the field name is searched over all
// the lines held, and only the lines around a hit are cut out. The pairing rule needs no record
// bounds except one: a header that is itself the separator line has no value line. The lines
// held begin at the current record's start, unless the record grew too long to hold: then only
// its start is marked, and a match reads it again from there. Where the file cannot return to
// the start, a pipe, the record's lines let go of are kept for the view instead. A line too long
// to hold is passed, noting only which of the texts it holds.
class RecordScan {
public:
    static constexpr std::uint64_t kNoLimit = std::numeric_limits<std::uint64_t>::max();

    // Both texts upper-cased by UpperAscii; they must outlive the scan. record is started for
    // the view the match is shown in. A scan with a limit, the file offset of a record start,
    // looks at the records before it only.
    RecordScan(InputFile& file, std::string_view upperField, std::string_view upperContent,
               LinesForView& record, std::uint64_t limit = kNoLimit);

    // Moves the file to the start of the next record that matches; false, with the file at its
    // end, when none does. False too when the next match is not before the limit: the file then
    // stands somewhere before the end. Where the file cannot return to a record's start, the
    // record's lines before the file's position are in record, and the file may stand after the
    // record's end.
    bool SkipToMatchingRecord();
    // After a match: the file stands after the matching record.
    bool MatchEndedRecord() const { return matchEndedRecord_; }

private:
    static constexpr std::size_t kHeldBlocks = 8;
    enum class Step { SearchOn, Matches, FileEnds };

    // A line examined: held, its bytes are [start, end), end being where its line end begins, or
    // the size of the bytes held when the file ends first; or passed, with what it held.
    struct Line {
        std::size_t start = 0;
        std::size_t end = 0;
        bool passed = false;
        bool holdsField = false;
        bool holdsContent = false;
        bool holdsSeparator = false;
    };

    bool CanMatch(std::string_view upperText);
    bool PassesLimit(std::size_t at) const;
    Step TestHitAt(std::size_t at);
    Step TestHeader(const Line& header);
    Step ReadOn();
    void DropUnneededLines();
    void MoveToRecordStart(std::size_t headerStart);
    std::size_t DropLinesThrough(std::size_t at);
    void LetGoBefore(std::size_t lineStart);
    void NoteLetGo(std::size_t dropped);
    bool HoldsUnsearched() const;
    void KeepForView(std::size_t lineStart);
    void StartRecordHere();

    Line Examine(std::size_t start, std::size_t from);
    bool MustPass(std::size_t& start);
    Line Pass();
    bool HoldsSeparator(const Line& line) const;
    bool HoldsContent(const Line& line) const;
    std::string_view TextOf(const Line& line) const;
    std::size_t LastLineStart();
    std::optional<std::size_t> NextLineStart(const Line& line);
    std::size_t LineStartOf(std::size_t at, std::size_t knownLineStart);
    bool Reaches(std::size_t offset);

    InputFile& file_;
    std::string_view upperField_;
    std::string_view upperContent_;
    LinesForView& record_;
    std::size_t holdLimit_;
    std::uint64_t limit_;
    // Offsets into the lines held: the start of the next line that may be a header; where the
    // field name search goes on; the end of a stretch known to hold no separator.
    std::size_t nextHeader_ = 0;
    std::size_t searchFrom_ = 0;
    std::size_t separatorFreeEnd_ = 0;
    // How often lines were let go from the front of the lines held, so that an offset taken before
    // can be told to have moved.
    std::size_t frontMoves_ = 0;
    InputFile::Mark recordStart_;
    bool recordStartDropped_ = false;
    bool matchEndedRecord_ = false;
};
