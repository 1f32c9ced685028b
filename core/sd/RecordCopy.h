// A record's bytes as they stand in the file, line ends and separator line included, copied
// without holding more of a long line than a block.
#pragma once

#include <string>

#include "io/OutputSinks.h"
#include "text/InputFile.h"

struct CopiedRecord {
    bool copiedAny = false;
    // Whether a separator line ended the record; else the file ended first.
    bool separated = false;
    // The line end of the record's last whole line; empty where it had none.
    std::string lastLineEnd;
    // Whether bytes of a line without its end came last.
    bool endsInsideLine = false;
};

// Copies the record that starts at file's read position to out and leaves the file at the next
// record's start.
CopiedRecord CopyRecord(InputFile& file, ByteSink& out);

// What a record that the file ended without a separator line gets, so that a file written of
// such records holds whole records: its last line's end where that is missing, and a separator
// line, each ended as the record's lines are, or as the file's style has them.
std::string ClosingOf(const CopiedRecord& record, bool lineFeedEnds);
