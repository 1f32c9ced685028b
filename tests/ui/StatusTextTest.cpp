// The status line's texts from what is on show, without a window.
#include <gtest/gtest.h>

#include <QString>
#include <string>

#include "StatusText.h"

namespace {

using Kind = ShownState::Kind;

ShownState Shown(Kind kind, std::int64_t record = 0, std::optional<std::size_t> matched = {}) {
    ShownState shown;
    shown.kind = kind;
    shown.record = record;
    shown.matchedHeader = matched;
    return shown;
}

ShownState LinesShown(std::int64_t first, std::int64_t last) {
    ShownState shown = Shown(Kind::Lines);
    shown.firstLine = first;
    shown.lastLine = last;
    return shown;
}

TEST(StatusText, TellsWhatIsOnShowAndTheFilesSize) {
    struct Case {
        const char* name;
        StatusFacts facts;
        const char* text;
        const char* size;
    };
    const Case cases[] = {
        {"record by number", {true, Shown(Kind::Record, 6), {}, 81}, "Record 6", "81 bytes"},
        {"record of a counted file",
         {true, Shown(Kind::Record, 6), 460801, 1'500'000'000},
         "Record 6 of 460,801",
         "1.5 GB"},
        {"found by a search", {true, Shown(Kind::Record, 0, 1), 3, 81}, "Record found", "81 bytes"},
        {"after a found record", {true, Shown(Kind::Record), 3, 81}, "Next record", "81 bytes"},
        {"no match", {true, Shown(Kind::NoRecordFound), 3, 81}, "No record found", "81 bytes"},
        {"lines", {true, LinesShown(1001, 1100), {}, 81}, "Lines 1,001 to 1,100", "81 bytes"},
        {"file ended", {true, Shown(Kind::FileEnded), 3, 81}, "End of file", "81 bytes"},
        {"a failed command", {true, Shown(Kind::Nothing), 3, 81}, "", "81 bytes"},
        {"a pipe", {true, Shown(Kind::Record, 2), {}, {}}, "Record 2", ""},
        {"no file open", {false, Shown(Kind::Record, 2), 3, 81}, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const StatusLine line = StatusText(c.facts);
        EXPECT_EQ(line.text.toStdString(), c.text);
        EXPECT_EQ(line.size.toStdString(), c.size);
    }
}

} // namespace
