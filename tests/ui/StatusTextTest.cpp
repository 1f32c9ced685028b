// The status line's texts from what is on show, without a window.
#include <gtest/gtest.h>

#include <QString>
#include <string>

#include "StatusText.h"

namespace {

using Kind = ShownState::Kind;

// The defaults describe a record without a number or a match: record 0 with matched empty reads
// "Next record", while record 0 with a matched header reads "Record found". Only a record other
// than 0 is told by its number.
ShownState Shown(Kind kind, std::int64_t record = 0, std::optional<std::size_t> matched = {}) {
    ShownState shown;
    shown.kind = kind;
    shown.record = record;
    shown.matchedHeader = matched;
    return shown;
}

// The message goes in without a full stop. The status text puts "Stopped: " before it and a full
// stop after it, so "File not found" becomes "Stopped: File not found."
CommandOutcome Failed(std::string message) {
    return {CommandOutcome::Kind::Failed, std::move(message)};
}

// No message is given, because the text of a cancelled command comes from the bytes read and the
// file's size, as far as these are known.
CommandOutcome Cancelled() {
    return {CommandOutcome::Kind::Cancelled, {}};
}

ShownState LinesShown(std::int64_t first, std::int64_t last) {
    ShownState shown = Shown(Kind::Lines);
    shown.firstLine = first;
    shown.lastLine = last;
    return shown;
}

// Takes the state by value and returns the changed copy, so it can wrap Shown(...) inside a table
// row.
ShownState Noted(ShownState shown, ShownState::Note note) {
    shown.note = note;
    return shown;
}

// Each row goes through one StatusText call, and all three parts of its line are compared, so a
// row also proves which parts stay empty. With no file open everything is empty, even though the
// row has a record, a total and an index percentage.
TEST(StatusText, TellsWhatIsOnShowAndTheFilesSize) {
    using Note = ShownState::Note;
    struct Case {
        const char* name;
        StatusFacts facts;
        const char* text;
        const char* size;
        // Rows that leave this out still check it: they expect no progress text.
        const char* progress = "";
    };
    // The facts are filled by position: file open, state on show, record total, file size, index
    // percentage, outcome, bytes read, compression, content size, lines on show. A new member in
    // between would shift the rows. Percentages are cut, not rounded, and end at 100: 87 of 200
    // bytes is 43.5, told as 43 %, and 300 of 200 is told as 100 %. Sizes are divided by powers of
    // 1024 and rounded to two places: 1,500,000,000 / 1,073,741,824 gives 1.40 GiB. A pipe has no
    // size, so its cancelling is told without a percentage.
    const Case cases[] = {
        {"record by number", {true, Shown(Kind::Record, 6), {}, 81, {}}, "Record 6", "81 bytes"},
        {"record of an indexed file",
         {true, Shown(Kind::Record, 6), 460801, 1'500'000'000, {}},
         "Record 6 of 460,801",
         "1.40 GiB"},
        {"while the index is built",
         {true, Shown(Kind::Record, 6), {}, 81, 43},
         "Record 6",
         "81 bytes",
         "Indexing 43 %"},
        {"found, numbered by the index",
         {true, Shown(Kind::Record, 2, 1), 3, 81, {}},
         "Record 2 of 3",
         "81 bytes"},
        {"found without an index",
         {true, Shown(Kind::Record, 0, 1), {}, 81, {}},
         "Record found",
         "81 bytes"},
        {"after a found record", {true, Shown(Kind::Record), 3, 81, {}}, "Next record", "81 bytes"},
        {"no match", {true, Shown(Kind::NoRecordFound), 3, 81, {}}, "No record found", "81 bytes"},
        {"nothing before record 1",
         {true, Noted(Shown(Kind::Record, 1), Note::NoRecordBefore), 3, 81, {}},
         "No record before record 1",
         "81 bytes"},
        {"no match before the record on show",
         {true, Noted(Shown(Kind::Record, 12, 4), Note::NoMatchBefore), 30, 81, {}},
         "No match before record 12",
         "81 bytes"},
        {"no match after the record on show",
         {true, Noted(Shown(Kind::Record, 1234), Note::NoMatchAfter), 3000, 81, {}},
         "No match after record 1,234",
         "81 bytes"},
        {"no match before a record without a number",
         {true, Noted(Shown(Kind::Record), Note::NoMatchBefore), {}, 81, {}},
         "No match before this record",
         "81 bytes"},
        {"no match at all",
         {true, Noted(Shown(Kind::FileEnded), Note::NoMatchBefore), 3, 81, {}},
         "No record found",
         "81 bytes"},
        {"lines", {true, LinesShown(1001, 1100), {}, 81, {}}, "Lines 1,001 to 1,100", "81 bytes"},
        {"file ended", {true, Shown(Kind::FileEnded), {}, 81, {}}, "End of file", "81 bytes"},
        {"file ended, indexed",
         {true, Shown(Kind::FileEnded), 302716, 81, {}},
         "End of file: 302,716 records",
         "81 bytes"},
        {"file of one record ended",
         {true, Shown(Kind::FileEnded), 1, 81, {}},
         "End of file: 1 record",
         "81 bytes"},
        {"Go! 0",
         {true, Shown(Kind::NoSuchRecord, 0), 3, 81, {}},
         "No record 0: records are numbered from 1",
         "81 bytes"},
        {"Go! -5",
         {true, Shown(Kind::NoSuchRecord, -5), 3, 81, {}},
         "No record -5: records are numbered from 1",
         "81 bytes"},
        {"no lines asked for",
         {true, Shown(Kind::NoLinesAsked), {}, 81, {}},
         "No lines asked for",
         "81 bytes"},
        {"a failed command",
         {true, Shown(Kind::Nothing), 3, 81, {}, Failed("'abc' is not a valid integer value")},
         "Stopped: 'abc' is not a valid integer value.",
         "81 bytes"},
        {"a failed open",
         {false, Shown(Kind::Nothing), {}, {}, {}, Failed("File not found")},
         "Stopped: File not found.",
         ""},
        {"cancelled",
         {true, Shown(Kind::Nothing), {}, 200, {}, Cancelled(), 87},
         "Cancelled at 43 %",
         "200 bytes"},
        {"cancelled after the read-ahead passed the size",
         {true, {}, {}, 200, {}, Cancelled(), 300},
         "Cancelled at 100 %",
         "200 bytes"},
        {"a full view",
         {true,
          {},
          3,
          81,
          {},
          Failed("RichEdit line insertion error"),
          81,
          Compression::None,
          {},
          40'000'000},
         "Stopped: RichEdit line insertion error. (40,000,000 lines on show)",
         "81 bytes"},
        {"cancelled with one line on show",
         {true, {}, {}, 200, {}, Cancelled(), 120, Compression::None, {}, 1},
         "Cancelled at 60 % (1 line on show)",
         "200 bytes"},
        {"a pipe cancelled",
         {true, Shown(Kind::Lines), {}, {}, {}, Cancelled(), 87},
         "Cancelled",
         ""},
        {"a pipe", {true, Shown(Kind::Record, 0), {}, {}, {}}, "Next record", ""},
        {"no file open", {false, Shown(Kind::Record, 2), 3, 81, 5}, "", "", ""},
        {"a compressed file",
         {true, Shown(Kind::Record, 6), {}, 160'000'000, {}, {}, 0, Compression::Gzip},
         "Record 6",
         "152.59 MiB gzip"},
        {"a compressed file read to its end",
         {true, Shown(Kind::FileEnded), {}, 81, {}, {}, 81, Compression::Xz, 1'100'000'000},
         "End of file",
         "81 bytes xz, 1.02 GiB content"},
        {"a compressed file cancelled",
         {true, {}, {}, 200, {}, Cancelled(), 50, Compression::Zstd},
         "Cancelled at 25 %",
         "200 bytes zstd"},
    };
    for (const Case& c : cases) {
        // Names the row in each failure below, since the rows share the same three checks.
        SCOPED_TRACE(c.name);
        const StatusLine line = StatusText(c.facts);
        EXPECT_EQ(line.text.toStdString(), c.text);
        EXPECT_EQ(line.size.toStdString(), c.size);
        EXPECT_EQ(line.progress.toStdString(), c.progress);
    }
}

// The record a writer still writes is told beside the total that counts it.
TEST(StatusText, TellsOfTheLastRecordBeingWritten) {
    struct Case {
        ShownState shown;
        const char* text;
    };
    // With 5 records, of which the fifth is still being written, the remark is short when record 5
    // itself is on show and names the record otherwise. Lines are told without a total, so they
    // get no remark.
    const Case cases[] = {
        {Shown(Kind::Record, 5), "Record 5 of 5 (being written)"},
        {Shown(Kind::Record, 2), "Record 2 of 5 (record 5 being written)"},
        {Shown(Kind::FileEnded), "End of file: 5 records (record 5 being written)"},
        {LinesShown(1, 2), "Lines 1 to 2"},
    };
    for (const Case& c : cases) {
        // Set by member name rather than by position, so everything not named keeps its default:
        // no size, no outcome and no index percentage.
        StatusFacts facts;
        facts.fileOpen = true;
        facts.shown = c.shown;
        facts.recordTotal = 5;
        // Equal to the total, because the record being written is counted in it.
        facts.recordBeingWritten = 5;
        EXPECT_EQ(StatusText(facts).text.toStdString(), c.text);
    }
}

} // namespace
