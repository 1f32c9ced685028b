// The viewing operations on small SD and text fixtures: what the view shows and where the file
// stands afterwards (seen through the next operation), with every error on the way.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "Errors.h"
#include "TempDir.h"
#include "TestText.h"
#include "view/Viewer.h"

using namespace std::string_literals;
using Lines = std::vector<std::string>;

namespace {

// Reads through Get, which cuts a line to 4096 bytes, where ViewLines takes the whole line.
Lines Shown(const MemoryLineView& view) {
    Lines lines;
    for (std::size_t i = 0; i < view.Count(); ++i) {
        lines.emplace_back(view.Get(i));
    }
    return lines;
}

// Three records of two lines; the field <dtag_nr> holds 1, 2 and 3.
const std::string kThreeRecords = "r1\r\n> <dtag_nr>\r\n1\r\n$$$$\r\n"
                                  "r2\r\n> <dtag_nr>\r\n2\r\n$$$$\r\n"
                                  "r3\r\n> <dtag_nr>\r\n3\r\n$$$$\r\n";
// A record as shown includes its separator line, and its lines carry no line ends.
const Lines kRecord1 = {"r1", "> <dtag_nr>", "1", "$$$$"};
const Lines kRecord2 = {"r2", "> <dtag_nr>", "2", "$$$$"};
const Lines kRecord3 = {"r3", "> <dtag_nr>", "3", "$$$$"};

// Each helper runs one viewer command on the shared view and returns what the view then holds.
// Open replaces the viewer but leaves the view alone, so lines from an earlier command stay until
// a command clears them. The default block of 3 bytes makes lines and CR LF pairs straddle reads.
class ViewerTest : public ::testing::Test {
protected:
    // Opens bytes as the input file, as the open commands do.
    void Open(const std::string& bytes, std::size_t blockSize = 3) {
        viewer_ = std::make_unique<Viewer>(blockSize);
        viewer_->File().Assign(dir_.Write("input", bytes));
        viewer_->File().Reset();
    }
    Lines Next() {
        viewer_->ReadNextEntry(view_);
        return Shown(view_);
    }
    Lines Goto(const std::string& number) {
        viewer_->GotoRecord(view_, number);
        return Shown(view_);
    }
    Lines Find(const std::string& field, const std::string& content, bool fromStart = true) {
        viewer_->FindEntry(view_, field, content, fromStart);
        return Shown(view_);
    }
    // Taken by value because ReadNextText gets them by reference and fills in defaults; this lets
    // callers pass literals.
    Lines Text(std::string skip, std::string display) {
        viewer_->ReadNextText(view_, skip, display);
        return Shown(view_);
    }

    // Declared before the viewer, so the folder is destroyed after it.
    TempDir dir_;
    // Starts without a file, for the tests that run commands before any Open.
    std::unique_ptr<Viewer> viewer_ = std::make_unique<Viewer>();
    MemoryLineView view_;
};

} // namespace

// Reading past the last record gives an empty view each time, not an error.
TEST_F(ViewerTest, NextRecordStepsThroughRecordsThenShowsNothing) {
    Open(kThreeRecords);
    EXPECT_EQ(Next(), kRecord1);
    EXPECT_EQ(Next(), kRecord2);
    EXPECT_EQ(Next(), kRecord3);
    EXPECT_EQ(Next(), Lines{});
    EXPECT_EQ(Next(), Lines{});
}

TEST_F(ViewerTest, RecordShapes) {
    struct Case {
        std::string bytes;
        Lines first;
        Lines second;
    };
    // A line ends the record if "$$$$" occurs anywhere in it, so "x$$$$y" does and "$$$" does not.
    // In the last case the file's first line ends in CR LF, so the lone LF stays inside the line,
    // and "b\n$$$$" is one line that ends the record.
    const Case cases[] = {
        {"a\r\nb", {"a", "b"}, {}},
        {"a\r\nx$$$$y\r\nb\r\n$$$$ \r\n", {"a", "x$$$$y"}, {"b", "$$$$ "}},
        {"a\r\n$$$\r\nb", {"a", "$$$", "b"}, {}},
        {"", {}, {}},
        {"a\nb\n$$$$\nc\n", {"a", "b", "$$$$"}, {"c"}},
        {"a\r\nb\n$$$$\r\nc", {"a", "b\n$$$$"}, {"c"}},
    };
    for (const Case& c : cases) {
        Open(c.bytes);
        EXPECT_EQ(Next(), c.first) << c.bytes;
        EXPECT_EQ(Next(), c.second) << c.bytes;
    }
}

TEST_F(ViewerTest, GotoShowsRecordNAndNextGoesOnFromThere) {
    const std::string withTail = "a\r\n$$$$\r\nb\r\n$$$$\r\nc\r\nd";
    struct Case {
        std::string bytes;
        std::string number;
        Lines shown;
        Lines next;
    };
    // Lines after the last separator count as a record, but the end of the file right after a
    // separator does not. Numbers below 1 show nothing and leave the file at its start, while a
    // number past the last record leaves it at the end. Two separators in one line end only one
    // record, so "c" begins record 2 in the last case.
    const Case cases[] = {
        {kThreeRecords, "1", kRecord1, kRecord2},
        {kThreeRecords, "2", kRecord2, kRecord3},
        {kThreeRecords, "  +3", kRecord3, {}},
        {kThreeRecords, "4", {}, {}},
        {kThreeRecords, "0", {}, kRecord1},
        {kThreeRecords, "-3", {}, kRecord1},
        {kThreeRecords, "$2", kRecord2, kRecord3},
        {withTail, "3", {"c", "d"}, {}},
        {"a\r\n$$$$\r\nb\r\n$$$$\r\n", "3", {}, {}},
        {"", "1", {}, {}},
        {"a$$$$b$$$$\r\nc\r\n$$$$", "2", {"c", "$$$$"}, {}},
    };
    for (const Case& c : cases) {
        Open(c.bytes);
        EXPECT_EQ(Goto(c.number), c.shown) << c.bytes << " #" << c.number;
        EXPECT_EQ(Next(), c.next) << c.bytes << " #" << c.number;
    }
}

TEST_F(ViewerTest, GotoWithBadNumberLeavesViewEmptyAndFileRewound) {
    Open(kThreeRecords);
    // Two records are read first, so that getting record 1 afterwards proves that the file was
    // rewound before the number was refused.
    Next();
    Next();
    try {
        Goto("abc");
        ADD_FAILURE() << "accepted";
    } catch (const EConvertError& e) {
        EXPECT_EQ(e.Message(), "'abc' is not a valid integer value");
    }
    EXPECT_EQ(Shown(view_), Lines{});
    EXPECT_EQ(Next(), kRecord1);
}

TEST_F(ViewerTest, CommandsBeforeAnyFileFailWithTheirCodes) {
    view_.Append("shown");
    // Gives the code of the error the command throws, or 0 if it throws none.
    const auto codeOf = [](auto&& command) {
        try {
            command();
        } catch (const EInOutError& e) {
            return e.Code();
        }
        return 0;
    };
    // Next reads on without opening the file, so it reports a file that is not open. Goto opens
    // the file from its start and so reports the absent name instead.
    EXPECT_EQ(codeOf([&] { Next(); }), kFileNotOpenForInput);
    EXPECT_EQ(Shown(view_), Lines{});
    view_.Append("shown");
    EXPECT_EQ(codeOf([&] { Goto("1"); }), kFileNotAssigned);
    EXPECT_EQ(Shown(view_), Lines{});
    view_.Append("shown");
    EXPECT_EQ(codeOf([&] { Find("<dtag_nr>", "1"); }), kFileNotAssigned);
    EXPECT_EQ(Shown(view_), Lines{"shown"}); // fails before the view is cleared
    EXPECT_EQ(codeOf([&] { Text("0", "100"); }), kFileNotAssigned);
    // From the view's one empty line: nothing matches, then the next record cannot be read.
    view_.Append("");
    // The appended line matters: on a view without lines this search would return without reading
    // anything.
    EXPECT_EQ(codeOf([&] { Find("<dtag_nr>", "1", false); }), kFileNotOpenForInput);
    EXPECT_EQ(Shown(view_), Lines{});
}

TEST_F(ViewerTest, FindFromStartShowsFirstMatchAndNextGoesOn) {
    const std::string fields =
        "a\r\n> <DTAG_nr>\r\nxa12by\r\n$$$$\r\n"                 // 12 in A12B
        "b\r\n> <dtag_nr>\r\n9\r\n> <dtag_nr>\r\n77\r\n$$$$\r\n" // second header
        "c\r\n<dtag_nr>\r\n<dtag_nr>\r\nq\r\n$$$$\r\n"           // value line is no header
        "d\r\n\xe4\r\nv\r\n$$$$\r\n"                             // ä keeps its case
        "e\r\nkey\r\n$$$$ 5\r\n"                                 // separator as value line
        "f\r\nlast\r\n$$$$ key\r\n";                             // header as last line
    struct Case {
        std::string field;
        std::string content;
        Lines shown;
        Lines next;
    };
    // Field and content match as parts of a line, with ASCII case ignored. The line after a
    // matching header is its value and is not tried as a header itself: in record "c" the second
    // "<dtag_nr>" is the value, so "<DTAG" is found and "Q" is not. A value must lie in the
    // header's own record, hence nothing for "$$$$" with "b". An empty field or content matches
    // nothing.
    const Case cases[] = {
        {"<dtag_nr>",
         "12",
         {"a", "> <DTAG_nr>", "xa12by", "$$$$"},
         {"b", "> <dtag_nr>", "9", "> <dtag_nr>", "77", "$$$$"}},
        {"<DTAG_NR>",
         "77",
         {"b", "> <dtag_nr>", "9", "> <dtag_nr>", "77", "$$$$"},
         {"c", "<dtag_nr>", "<dtag_nr>", "q", "$$$$"}},
        {"<dtag_nr>", "Q", {}, {}},
        {"<dtag_nr>",
         "<DTAG",
         {"c", "<dtag_nr>", "<dtag_nr>", "q", "$$$$"},
         {"d", "\xe4", "v", "$$$$"}},
        {"\xc4", "V", {}, {}},
        {"\xe4", "V", {"d", "\xe4", "v", "$$$$"}, {"e", "key", "$$$$ 5"}},
        {"KEY", "5", {"e", "key", "$$$$ 5"}, {"f", "last", "$$$$ key"}},
        {"$$$$", "", {}, {}},
        {"$$$$", "b", {}, {}},
        {"", "a", {}, {}},
        {"<dtag_nr>", "", {}, {}},
        {"last", "KEY", {"f", "last", "$$$$ key"}, {}},
    };
    // With blocks of 1 and 4 bytes, headers, separators and line ends are split between reads; the
    // result must not depend on that.
    for (std::size_t blockSize : {std::size_t{1}, std::size_t{4}, InputFile::kDefaultBlockSize}) {
        for (const Case& c : cases) {
            Open(fields, blockSize);
            EXPECT_EQ(Find(c.field, c.content), c.shown) << c.field << " / " << c.content;
            // A failed search has read the whole file, so an empty result is followed by an empty
            // record.
            EXPECT_EQ(Next(), c.next) << c.field << " / " << c.content;
        }
    }
}

TEST_F(ViewerTest, FindFromHereSearchesTheViewFirstThenTheFile) {
    Open(kThreeRecords);
    EXPECT_EQ(Goto("2"), kRecord2);
    // The record on show matches again without moving the file.
    EXPECT_EQ(Find("<DTAG_NR>", "2", false), kRecord2);
    EXPECT_EQ(Find("<DTAG_NR>", "2", false), kRecord2);
    // No match on show: the search goes on from the file's position.
    EXPECT_EQ(Find("<DTAG_NR>", "3", false), kRecord3);
    EXPECT_EQ(Next(), Lines{});
    // Nothing found: empty view, file at its end.
    Goto("1");
    // The content has to occur in the value, not the other way round, so "2x" does not match the
    // value "2".
    EXPECT_EQ(Find("<dtag_nr>", "2x", false), Lines{});
    EXPECT_EQ(Next(), Lines{});
}

TEST_F(ViewerTest, FindFromHereOnEmptyViewReadsNothing) {
    Open(kThreeRecords);
    view_.Clear();
    EXPECT_EQ(Find("<dtag_nr>", "1", false), Lines{});
    // Record 1 still comes next, so the search did not move the file.
    EXPECT_EQ(Next(), kRecord1);
}

TEST_F(ViewerTest, FindFromHereSearchesATextWindowThenTheFollowingRecords) {
    Open("x\r\n<f>\r\nno\r\n$$$$\r\n<f>\r\nyes\r\n$$$$\r\n<f>\r\nyes\r\n$$$$\r\n");
    // The window stops before the first separator. The search therefore reads that lone "$$$$" as
    // a record of its own, finds no match in it and goes on to the next one.
    EXPECT_EQ(Text("1", "2"), (Lines{"<f>", "no"}));
    EXPECT_EQ(Find("<F>", "YES", false), (Lines{"<f>", "yes", "$$$$"}));
    EXPECT_EQ(Next(), (Lines{"<f>", "yes", "$$$$"}));
}

TEST_F(ViewerTest, FindFromHereUsesLinesCutTo4096) {
    const std::string longValue = std::string(4096, 'v') + "TAIL";
    Open("a\r\n");
    view_.Clear();
    view_.Append("<f>");
    view_.Append(longValue);
    // "TAIL" starts at byte 4097, beyond the part that is searched. The search then runs through
    // the file without a match and leaves the view empty, so both lines are appended again.
    EXPECT_EQ(Find("<f>", "TAIL", false), Lines{});
    view_.Append("<f>");
    view_.Append(longValue);
    EXPECT_EQ(Find("<f>", "vvv", false), (Lines{"<f>", longValue.substr(0, 4096)}));
}

TEST_F(ViewerTest, TextWindow) {
    std::string tenLines;
    for (int i = 1; i <= 10; ++i) {
        tenLines += "L" + std::to_string(i) + "\r\n";
    }
    struct Case {
        std::string skip;
        std::string display;
        Lines shown;
        Lines next; // what "Next Record" then shows: where the file stands
    };
    // Skip is applied from the start of the file, and a negative skip counts as 0. It takes effect
    // even when no lines are asked for: "8" with "-1" shows nothing, yet L9 comes next. Empty
    // texts stand for 0 and 100.
    const Case cases[] = {
        {"3", "100", {"L4", "L5", "L6", "L7", "L8", "L9", "L10"}, {}},
        {"0", "0", {}, {"L1", "L2", "L3", "L4", "L5", "L6", "L7", "L8", "L9", "L10"}},
        {"-5", "2", {"L1", "L2"}, {"L3", "L4", "L5", "L6", "L7", "L8", "L9", "L10"}},
        {"8", "-1", {}, {"L9", "L10"}},
        {"11", "5", {}, {}},
        {"", "", {"L1", "L2", "L3", "L4", "L5", "L6", "L7", "L8", "L9", "L10"}, {}},
    };
    for (const Case& c : cases) {
        Open(tenLines);
        EXPECT_EQ(Text(c.skip, c.display), c.shown) << c.skip << " " << c.display;
        // The ten lines hold no separator, so the next record is everything the window left
        // unread.
        EXPECT_EQ(Next(), c.next) << c.skip << " " << c.display;
    }
}

TEST_F(ViewerTest, TextWindowFillsDefaultsAndReportsTheSkipTextFirst) {
    Open("a\r\nb\r\n");
    std::string skip;
    std::string display;
    // Called directly, not through Text, because the defaults are written back into these two
    // strings.
    viewer_->ReadNextText(view_, skip, display);
    EXPECT_EQ(skip, "0");
    EXPECT_EQ(display, "100");

    Next(); // the file now stands after "a"
    view_.Append("kept?");
    // Both texts are bad; the message names only "x", so skip is parsed before display.
    std::string badSkip = "x";
    std::string badDisplay = "y";
    try {
        viewer_->ReadNextText(view_, badSkip, badDisplay);
        ADD_FAILURE() << "accepted";
    } catch (const EConvertError& e) {
        EXPECT_EQ(e.Message(), "'x' is not a valid integer value");
    }
    // The view is cleared even though the command fails.
    EXPECT_EQ(Shown(view_), Lines{});
    EXPECT_EQ(Next(), Lines{}); // not rewound: still at the end after "a", "b"
    std::string blanks = " ";
    // Only an empty text gets the default; a blank one is an error.
    EXPECT_THROW(viewer_->ReadNextText(view_, blanks, display), EConvertError);
}

TEST_F(ViewerTest, RefusedLineEndsTheCommandAfterThatLine) {
    // The s suffix carries the text past its NUL, and that NUL is what makes the view refuse the
    // second line.
    Open("a\r\nb\0c\r\nd\r\n$$$$\r\ne\r\n"s);
    try {
        Next();
        ADD_FAILURE() << "accepted";
    } catch (const EOutOfResources& e) {
        EXPECT_EQ(e.Message(), "RichEdit line insertion error");
    }
    EXPECT_EQ(Shown(view_), Lines{"a"});
    // The refused line has already been read, so the next record starts at "d" and does not meet
    // it again.
    EXPECT_EQ(Next(), (Lines{"d", "$$$$"}));
}

namespace {

// Puts back the CR LF that reading removed, so that lines can be compared with the file's bytes.
std::string JoinedLines(const Lines& lines) {
    std::string text;
    for (const std::string& line : lines) {
        text += line + "\r\n";
    }
    return text;
}

} // namespace

// A command cancelled through the read observer ends where reading stopped: the view keeps what
// it had shown, and the file reads on from there, nothing skipped and nothing read twice.
TEST_F(ViewerTest, CancelledCommandsEndWhereReadingStopped) {
    Lines lines;
    for (int i = 1; i <= 30; ++i) {
        const std::string n = std::to_string(i);
        lines.insert(lines.end(), {"r" + n, "<f>", "v" + n, "$$$$"});
    }
    const std::string bytes = JoinedLines(lines);
    struct Case {
        std::string what;
        std::function<void(Viewer&, MemoryLineView&)> command;
        // True where each line read goes into the view. The other two commands pass over earlier
        // records without keeping them, so for them the view and the unread rest make up only the
        // tail of the file.
        bool showsAllItRead;
    };
    const Case cases[] = {
        {"Go!", [](Viewer& v, MemoryLineView& view) { v.GotoRecord(view, "30"); }, false},
        {"Find!", [](Viewer& v, MemoryLineView& view) { v.FindEntry(view, "<F>", "V30", true); },
         false},
        {"Display Text",
         [](Viewer& v, MemoryLineView& view) {
             std::string skip = "0";
             std::string display = "1000";
             v.ReadNextText(view, skip, display);
         },
         true},
    };
    for (const Case& c : cases) {
        // Read 1 stops the command before it has got anywhere. The file has 612 bytes, or 39
        // blocks of 16, so read 20 falls about halfway.
        for (const int cancelAt : {1, 20}) {
            SCOPED_TRACE(c.what + " cancelled at read " + std::to_string(cancelAt));
            Open(bytes, 16);
            int reads = 0;
            // Set after Open, so that only the command's own reads are counted.
            viewer_->File().SetReadObserver([&](std::uint64_t offset, std::uint64_t size) {
                EXPECT_EQ(size, bytes.size());
                EXPECT_LE(offset, size);
                if (++reads == cancelAt) {
                    throw ECancelled();
                }
            });
            EXPECT_THROW(c.command(*viewer_, view_), ECancelled);
            // The observer refers to locals of this round, while the viewer outlives them. It also
            // has no part in reading the rest.
            viewer_->File().SetReadObserver(nullptr);
            Lines rest;
            while (!viewer_->File().AtEnd()) {
                rest.emplace_back(viewer_->File().ReadLine());
            }
            const std::string shownThenRest = JoinedLines(Shown(view_)) + JoinedLines(rest);
            if (c.showsAllItRead) {
                EXPECT_EQ(shownThenRest, bytes);
            } else {
                // A line lost or read twice where the command stopped would break this match with
                // the end of the file.
                EXPECT_TRUE(bytes.ends_with(shownThenRest)) << shownThenRest;
            }
            // Cancelled at read 1, the rest may be the whole file, hence the one byte of slack. By
            // read 20 the command must have moved on.
            EXPECT_LT(JoinedLines(rest).size(), cancelAt == 1 ? bytes.size() + 1 : bytes.size());
            EXPECT_FALSE(rest.empty());
        }
    }
}

// The sample ships with LF line ends, as most SD files on this platform do.
TEST_F(ViewerTest, SampleSdFileReadsAsTheSameRecordsWithLfAndCrLfLineEnds) {
    const std::string lineFeeds = ReadWholeFile(SDVIEW_TEST_DATA "/cdk2.sdf");
    // Any CR already present would make the two forms differ in more than their line ends.
    ASSERT_EQ(lineFeeds.find('\r'), std::string::npos);
    std::string crLineFeeds;
    for (char c : lineFeeds) {
        crLineFeeds += c == '\n' ? std::string("\r\n") : std::string(1, c);
    }
    std::vector<Lines> recordsByForm[2];
    Lines lastByGoto[2];
    Lines foundLast[2];
    for (int form = 0; form < 2; ++form) {
        Open(form == 0 ? lineFeeds : crLineFeeds, InputFile::kDefaultBlockSize);
        // A record has at least one line, so an empty result means the end of the file.
        for (Lines record = Next(); !record.empty(); record = Next()) {
            recordsByForm[form].push_back(record);
        }
        // The loop has left the file at its end; Goto and the search after it both begin again
        // from the start.
        lastByGoto[form] = Goto("47");
        foundLast[form] = Find("> <ID>", "zinc03831630");
    }
    // Ends the test on a wrong count, so front and back below are not called on an empty list.
    ASSERT_EQ(recordsByForm[0].size(), 47u);
    EXPECT_EQ(recordsByForm[0], recordsByForm[1]);
    EXPECT_EQ(recordsByForm[0].front().front(), "ZINC03814457");
    EXPECT_EQ(recordsByForm[0].back().back(), "$$$$");
    EXPECT_EQ(lastByGoto[0], recordsByForm[0].back());
    // The CR LF results are held against the LF records, which ties the two forms together.
    EXPECT_EQ(lastByGoto[1], recordsByForm[0].back());
    EXPECT_EQ(foundLast[0], recordsByForm[0].back());
    EXPECT_EQ(foundLast[1], recordsByForm[0].back());
}

// A text file with LF line ends, an empty line and a last line without its line end.
TEST_F(ViewerTest, LfTextFileShowsTheWindowOfLinesAfterTheSkip) {
    // Only assigned, not opened: ReadNextText opens the file itself and counts its skip from the
    // start on each call.
    viewer_->File().Assign(SDVIEW_TEST_DATA "/lines-lf.txt");
    EXPECT_EQ(Text("1", "4"), (Lines{"two", "", "four, after an empty line", "\tfive, indented"}));
    EXPECT_EQ(Text("10", ""), (Lines{"eleven", "twelve, with no line end"}));
    // The file has twelve lines, so a skip of 12 leaves none to show.
    EXPECT_EQ(Text("12", "100"), Lines{});
}

namespace {

// Turns the state into one short text, so that a step can be compared, and a failure read, at a
// glance. A record is the one kind that leaves the switch, since its text has optional parts.
std::string Described(const ShownState& shown) {
    switch (shown.kind) {
    case ShownState::Kind::Nothing:
        return "nothing";
    case ShownState::Kind::NoRecordFound:
        return "no record found";
    case ShownState::Kind::NoSuchRecord:
        return "no record " + std::to_string(shown.record);
    case ShownState::Kind::NoLinesAsked:
        return "no lines asked for";
    case ShownState::Kind::FileEnded:
        return "end of file";
    case ShownState::Kind::Lines:
        return "lines " + std::to_string(shown.firstLine) + "-" + std::to_string(shown.lastLine);
    case ShownState::Kind::Record:
        break;
    }
    // A number of 0 or less means that the record's place in the file is not known, written as
    // "?".
    std::string text = "record " + (shown.record > 0 ? std::to_string(shown.record) : "?");
    if (shown.matchedHeader) {
        text += " header " + std::to_string(*shown.matchedHeader);
    }
    return text;
}

} // namespace

TEST_F(ViewerTest, ShownStateFollowsEachOperation) {
    const std::string twoHeaders = "b\r\n> <dtag_nr>\r\n9\r\n> <dtag_nr>\r\n77\r\n$$$$\r\n";
    struct Step {
        std::function<void()> operation;
        std::string shown;
    };
    // Expects the operation to throw and keeps the exception from ending the test, so that the
    // state it leaves can be checked too.
    const auto failing = [](std::function<void()> operation) {
        return [operation] { EXPECT_THROW(operation(), Exception); };
    };
    // The steps build on each other and must keep their order. Reading on from a known place keeps
    // the record number. A search from the start or a text window that skips lines loses it, and
    // later records show "?" until a command such as Goto sets it again. A window reports the
    // lines it really shows: the file has 12 lines, so skipping 10 and asking for 5 gives 11-12.
    const Step steps[] = {
        {[&] { Open(kThreeRecords); }, "nothing"},
        {[&] { Next(); }, "record 1"},
        {[&] { Next(); }, "record 2"},
        {[&] { Find("<DTAG_NR>", "2", false); }, "record 2 header 1"},
        {[&] { Next(); }, "record 3"},
        {[&] { Next(); }, "end of file"},
        {[&] { Goto("2"); }, "record 2"},
        {[&] { Goto("9"); }, "end of file"},
        {[&] { Goto("0"); }, "no record 0"},
        {[&] { Goto("-7"); }, "no record -7"},
        {[&] { Next(); }, "record 1"},
        {[&] { Find("<dtag_nr>", "2"); }, "record ? header 1"},
        {[&] { Next(); }, "record ?"},
        {[&] { Find("<dtag_nr>", "1", false); }, "no record found"},
        {failing([&] { Goto("abc"); }), "nothing"},
        {[&] { Text("1", "2"); }, "lines 2-3"},
        {[&] { Next(); }, "record ?"},
        {[&] { Text("-5", "1"); }, "lines 1-1"},
        {[&] { Text("10", "5"); }, "lines 11-12"},
        {[&] { Text("12", "5"); }, "end of file"},
        {[&] { Text("0", "0"); }, "no lines asked for"},
        {[&] { Text("0", "-2"); }, "no lines asked for"},
        {[&] { Next(); }, "record 1"},
        {[&] { Open(twoHeaders); }, "nothing"},
        {[&] { Find("<dtag_nr>", "77"); }, "record ? header 3"},
        {[&] { Find("<dtag_nr>", "7", false); }, "record ? header 3"},
    };
    for (const Step& step : steps) {
        step.operation();
        // The pointer difference is the step's index, counted from 0.
        EXPECT_EQ(Described(viewer_->Shown()), step.shown) << "step " << (&step - steps);
    }
}
