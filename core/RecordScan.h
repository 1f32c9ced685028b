// The record rules: the separator line that ends a record, and the record search over the bytes
// the input file lends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>

#include "InputFile.h"

inline constexpr std::string_view RecordSeparator = "$$$$";

// True for a line that ends a record.
bool IsSeparatorLine(std::string_view line);

// The record search without splitting the file into lines: the field name is searched over all
// the lines held, and only the lines around a hit are cut out. The pairing rule needs no record
// bounds except one: a header that is itself the separator line has no value line. The lines
// held begin at the current record's start, unless the record grew too long to hold: then only
// its start is marked, and a match reads it again from there. A file that cannot seek back, a
// pipe, keeps the whole record held.
class RecordScan {
public:
    static constexpr std::uint64_t kNoLimit = std::numeric_limits<std::uint64_t>::max();

    // Both texts upper-cased by UpperAscii; they must outlive the scan. A scan with a limit, the
    // file offset of a record start, looks at the records before it only.
    RecordScan(InputFile& file, std::string_view upperField, std::string_view upperContent,
               std::uint64_t limit = kNoLimit);

    // Moves the file to the start of the next record that matches; false, with the file at its
    // end, when none does. False too when the next match is not before the limit: the file then
    // stands somewhere before the end.
    bool SkipToMatchingRecord();

private:
    static constexpr std::size_t kHeldBlocks = 8;
    enum class Step { SearchOn, Matches, FileEnds };

    // A line held: its bytes are [start, end); end is where its line end begins, or the size of
    // the bytes held when the file ends first.
    struct HeldLine {
        std::size_t start;
        std::size_t end;
    };

    bool CanMatch(std::string_view upperText);
    bool PassesLimit(std::size_t at) const;
    Step TestHitAt(std::size_t at);
    void DropUnneededLines();
    void MoveToRecordStart(std::size_t headerStart);
    void DropLinesThrough(std::size_t at);

    std::string_view TextOf(const HeldLine& line) const;
    std::optional<HeldLine> LineHolding(std::size_t at, std::size_t length,
                                        std::size_t knownLineStart);
    std::optional<std::size_t> NextLineStart(const HeldLine& line);
    HeldLine LineFrom(std::size_t start);
    std::size_t LineStartOf(std::size_t at, std::size_t knownLineStart);
    std::size_t ReachLineEnd(std::size_t from);
    bool Reaches(std::size_t offset);

    InputFile& file_;
    std::string_view upperField_;
    std::string_view upperContent_;
    std::size_t holdLimit_;
    std::uint64_t limit_;
    // Offsets into the lines held: the start of the next line that may be a header; where the
    // field name search goes on; the end of a stretch known to hold no separator.
    std::size_t nextHeader_ = 0;
    std::size_t searchFrom_ = 0;
    std::size_t separatorFreeEnd_ = 0;
    InputFile::Mark recordStart_;
    bool recordStartDropped_ = false;
};
