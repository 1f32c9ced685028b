// Following a growing file: the last lines as each line ends, the newest complete record, and a
// pipe read on without waiting for its writer.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "TempDir.h"
#include "TestText.h"
#include "view/Viewer.h"

namespace {

using Lines = std::vector<std::string>;

Lines FollowText(Viewer& viewer, MemoryLineView& view, std::string display) {
    viewer.FollowText(view, display);
    return ViewLines(view);
}

void Append(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::app) << bytes;
}

// Each step appends its bytes and follows again: a line is shown once, whole, however its bytes
// and its line end arrive.
TEST(Follow, TheTextTailShowsTheLastLinesAsEachLineEnds) {
    struct Step {
        std::string appended;
        Lines shown;
    };
    struct Case {
        const char* name;
        std::string start;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        {"whole lines", "a\nb\nc\nd\n", {{"", {"b", "c", "d"}}, {"e\nf\n", {"d", "e", "f"}}}},
        {"half a line, then the rest",
         "a\nb\nc",
         {{"", {"a", "b", "c"}}, {"d", {"a", "b", "cd"}}, {"e\nf\n", {"b", "cde", "f"}}}},
        {"a last line without its line end", "a\nb", {{"", {"a", "b"}}, {"\n", {"a", "b"}}}},
        {"a CR LF split across appends",
         "a\r\nb\r",
         {{"", {"a", "b"}}, {"\nc\r\n", {"a", "b", "c"}}, {"\r\n", {"b", "c", ""}}}},
        {"CR line ends, an LF as a byte",
         "a\rb\r",
         {{"", {"a", "b"}}, {"c\nd\r", {"a", "b", "c\nd"}}}},
        {"an empty file", "", {{"", {}}, {"a\n", {"a"}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TempDir dir;
        const std::string path = dir.Write("log.txt", c.start);
        Viewer viewer(3);
        viewer.Open(path);
        MemoryLineView view;
        for (const Step& step : c.steps) {
            SCOPED_TRACE(step.appended);
            Append(path, step.appended);
            EXPECT_EQ(FollowText(viewer, view, "3"), step.shown);
        }
    }
}

// The numbers on show count every line from the file's start; another command between two looks
// leaves the file elsewhere, and the tail starts again from the file's start.
TEST(Follow, TheTextTailNumbersItsLinesAndStartsAgainAfterAnotherCommand) {
    const TempDir dir;
    const std::string path = dir.Write("log.txt", "1\n2\n3\n4\n5\n");
    Viewer viewer;
    viewer.Open(path);
    MemoryLineView view;
    EXPECT_EQ(FollowText(viewer, view, "2"), (Lines{"4", "5"}));
    EXPECT_EQ(viewer.Shown().firstLine, 4);
    EXPECT_EQ(viewer.Shown().lastLine, 5);
    std::string skip = "0";
    std::string display = "1";
    viewer.ReadNextText(view, skip, display);
    Append(path, "6\n7");
    EXPECT_EQ(FollowText(viewer, view, "2"), (Lines{"6", "7"}));
    EXPECT_EQ(viewer.Shown().firstLine, 6);
    EXPECT_EQ(viewer.Shown().lastLine, 7);
    EXPECT_EQ(FollowText(viewer, view, "0"), Lines{});
    EXPECT_EQ(viewer.Shown().kind, ShownState::Kind::NoLinesAsked);
}

// A pipe has no file to read again: its tail goes on from the lines on show, and a look while its
// writer is silent returns at once with what came.
TEST(Follow, APipesTailReadsOnWithoutWaitingForItsWriter) {
    const TempDir dir;
    const std::string fifo = dir.Path("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    const int holder = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    const int writer = ::open(fifo.c_str(), O_WRONLY);
    ASSERT_GE(writer, 0);
    const auto write = [&](const std::string& bytes) {
        ASSERT_EQ(::write(writer, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    };
    write("1\n2\n3\n");
    Viewer viewer;
    viewer.Open(fifo);
    ::close(holder);
    MemoryLineView view;
    std::string skip = "0";
    std::string display = "2";
    viewer.ReadNextText(view, skip, display);
    ASSERT_EQ(ViewLines(view), (Lines{"1", "2"}));
    EXPECT_EQ(FollowText(viewer, view, "2"), (Lines{"2", "3"}));
    EXPECT_EQ(viewer.Shown().lastLine, 3);
    write("4\n5");
    EXPECT_EQ(FollowText(viewer, view, "2"), (Lines{"4", "5"}));
    write("\n6\n");
    EXPECT_EQ(FollowText(viewer, view, "2"), (Lines{"5", "6"}));
    EXPECT_EQ(viewer.Shown().lastLine, 6);
    ::close(writer);
    EXPECT_EQ(FollowText(viewer, view, "2"), (Lines{"5", "6"}));
}

// The newest record is the last whose separator was written: one still being written is not.
TEST(Follow, TheNewestRecordIsTheLastWithItsSeparator) {
    struct Case {
        const char* name;
        std::string bytes;
        Lines shown;
        std::int64_t number;
    };
    const Case cases[] = {
        {"ended", "a\n$$$$\nb\n$$$$\n", {"b", "$$$$"}, 2},
        {"one being written", "a\n$$$$\nb\n$$$$\nc\nM  E", {"b", "$$$$"}, 2},
        {"its separator's line end to come", "a\n$$$$\nb\n$$$$", {"b", "$$$$"}, 2},
        {"none complete", "a\nM  END\n", {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TempDir dir;
        const std::string path = dir.Write("grow.sdf", c.bytes);
        // Landmarks at every record: the last one may stand at the record being written.
        Viewer viewer(4, 1);
        viewer.Open(path);
        viewer.StartIndexing();
        MemoryLineView view;
        viewer.NewestRecord(view);
        EXPECT_EQ(ViewLines(view), c.shown);
        EXPECT_EQ(viewer.Shown().record, c.number);
    }
}

} // namespace
