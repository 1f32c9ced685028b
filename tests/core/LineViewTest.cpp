// The in-memory line view: count, the 4096-byte cut, NUL and capacity refusals.
#include <gtest/gtest.h>

#include <string>

#include "Errors.h"
#include "LineView.h"

using namespace std::string_literals;

TEST(MemoryLineView, CountAndGetAfterClearAndAppends) {
    MemoryLineView view;
    view.Append("old");
    view.Clear();
    EXPECT_EQ(view.Count(), 0u);
    const std::string longLine(5000, 'y');
    view.Append("");
    view.Append("\xE4\n\x01");
    view.Append(longLine);
    ASSERT_EQ(view.Count(), 3u);
    EXPECT_EQ(view.Get(0), "");
    EXPECT_EQ(view.Get(1), "\xE4\n\x01");
    EXPECT_EQ(view.Get(2), longLine.substr(0, 4096));
    EXPECT_EQ(view.Line(2), longLine);
}

TEST(MemoryLineView, RefusedLinesLeaveTheLinesBefore) {
    MemoryLineView view(10); // "abc" costs 5, "de" 4: one more character fits
    view.Append("abc");
    view.Append("de");
    const std::string refused[] = {"xy", "a\0b"s};
    for (const std::string& line : refused) {
        try {
            view.Append(line);
            ADD_FAILURE() << "accepted";
        } catch (const EOutOfResources& e) {
            EXPECT_EQ(e.Message(), "RichEdit line insertion error");
        }
    }
    ASSERT_EQ(view.Count(), 2u);
    EXPECT_EQ(view.Get(1), "de");
    EXPECT_THROW(view.Append("\0"s), EOutOfResources);
    view.Clear();
    view.Append("12345678"); // exactly the capacity
    EXPECT_THROW(view.Append(""), EOutOfResources);
}
