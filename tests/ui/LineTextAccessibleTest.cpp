// The line view's accessible text, read and driven through Qt's accessibility API as a screen
// reader does.
#include <QAccessible>
#include <QApplication>
#include <QTest>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "AccessibleEvents.h"
#include "BlockLayout.h"
#include "LineTextAccessible.h"
#include "LineTextView.h"

namespace {

// Holds one shown view and reaches it through the interface Qt finds for it, so the tests can set
// something on one side and check it on the other.
class LineTextAccessibleTest : public ::testing::Test {
protected:
    void SetUp() override {
        view_.resize(300, 200);
        view_.show();
        // Character rectangles and screen points need a window that is really up. A fatal failure
        // here keeps the test's body from running.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view_));
    }

    void Show(const std::vector<std::string>& lines) {
        // A new view already holds one empty line; left in place, it would shift every offset by
        // one.
        view_.Lines().Clear();
        for (const std::string& line : lines) {
            view_.Lines().Append(line);
        }
        view_.Refresh();
    }

    // Qt keeps the interface in its own cache and owns it, so it is asked for on each call and not
    // deleted here.
    QAccessibleInterface& Accessible() { return *QAccessible::queryAccessibleInterface(&view_); }
    QAccessibleTextInterface& Text() { return *Accessible().textInterface(); }

    // The text as the screen shows it, lines joined by LF.
    static QString Joined(const std::vector<std::string>& lines) {
        // The LF stands between lines and not after the last, so the total is the sum of the
        // lengths plus the number of lines less one.
        QStringList shown;
        for (const std::string& line : lines) {
            shown.append(DecodeForScreen(line));
        }
        return shown.join(u'\n');
    }

    LineTextView view_;
};

TEST_F(LineTextAccessibleTest, ReportsTheLineUnderTheCaretAndTheSelectedText) {
    Show({"first line", "second line here", "third"});
    ASSERT_NE(QAccessible::queryAccessibleInterface(&view_), nullptr);
    EXPECT_EQ(Accessible().role(), QAccessible::EditableText);
    EXPECT_TRUE(Accessible().state().readOnly);
    EXPECT_TRUE(Accessible().state().multiLine);
    ASSERT_NE(Accessible().textInterface(), nullptr);

    view_.Select({1, 7}, {1, 11});
    EXPECT_EQ(Text().cursorPosition(), 11 + 11);
    int start = -1;
    int end = -1;
    EXPECT_EQ(Text().textAtOffset(Text().cursorPosition(), QAccessible::LineBoundary, &start, &end),
              "second line here\n");
    // The line's range takes in its LF: 11 + 16 + 1 = 28, which is also where "third" starts.
    EXPECT_EQ(start, 11);
    EXPECT_EQ(end, 28);
    ASSERT_EQ(Text().selectionCount(), 1);
    Text().selection(0, &start, &end);
    EXPECT_EQ(Text().text(start, end), "line");
    // The selection starts at 18, so this asks from inside the word, at 19, and must still get all
    // of it.
    EXPECT_EQ(Text().textAtOffset(start + 1, QAccessible::WordBoundary, &start, &end), "line");
    EXPECT_EQ(Text().textBeforeOffset(11, QAccessible::LineBoundary, &start, &end), "first line\n");
    EXPECT_EQ(Text().textAfterOffset(11, QAccessible::LineBoundary, &start, &end), "third");
    EXPECT_EQ(Text().textAfterOffset(28, QAccessible::LineBoundary, &start, &end), "");
}

// Offsets count the UTF-16 units the screen shows: UTF-8 lines by character, pairs for
// characters beyond U+FFFF, other lines byte for byte; past a few hundred lines too.
TEST_F(LineTextAccessibleTest, OffsetsCountTheCharactersTheScreenShows) {
    std::vector<std::string> lines = {
        "plain", "caf\xC3\xA9 \xE2\x82\xAC 5", "smile \xF0\x9F\x98\x80 now",
        "",      "Latin-1 \xE9t\xE9",          "row\nwith LF",
    };
    // Every seventh line has a two-byte character, so byte counts and screen offsets drift further
    // apart down the text. An offset reckoned in bytes anywhere would show up in the later lines.
    for (int i = 0; i < 600; ++i) {
        lines.push_back("line " + std::to_string(i) + (i % 7 == 0 ? " \xC3\xBC" : ""));
    }
    Show(lines);
    const QString shown = Joined(lines);
    EXPECT_EQ(Text().characterCount(), shown.size());
    EXPECT_EQ(Text().text(0, Text().characterCount()), shown);

    int lineStart = 0;
    for (std::size_t line = 0; line < lines.size(); ++line) {
        const QString text = DecodeForScreen(lines[line]);
        if (line % 97 == 0 || line < 6) {
            SCOPED_TRACE(line);
            Text().setCursorPosition(lineStart);
            EXPECT_EQ(view_.Cursor(), (TextPosition{line, 0}));
            EXPECT_EQ(Text().cursorPosition(), lineStart);
            int start = -1;
            int end = -1;
            const QString paragraph =
                Text().textAtOffset(lineStart, QAccessible::ParagraphBoundary, &start, &end);
            // A paragraph is a whole line of the view, even for the sixth line, which holds an LF
            // of its own. The last line has no LF after it.
            EXPECT_EQ(paragraph, line + 1 < lines.size() ? text + u'\n' : text);
            EXPECT_EQ(start, lineStart);
        }
        // Runs for the lines not sampled too, since every later start builds on it.
        lineStart += int(text.size()) + 1;
    }

    // After the pair of the smile, three bytes past its four.
    Text().setCursorPosition(int(QString::fromUtf8("plain\ncafé € 5\nsmile 😀 n").size()));
    // "smile " is 6 bytes, the smile 4, the space and the n one each: 12 bytes, where the screen
    // counts 10 units.
    EXPECT_EQ(view_.Cursor(), (TextPosition{2, 12}));
}

TEST_F(LineTextAccessibleTest, CaretSelectionAndPlacesSetThroughTheInterfaceReachTheView) {
    Show({"alpha beta", "gamma"});
    Text().setSelection(0, 6, 13);
    EXPECT_EQ(view_.SelectedText(), "beta\nga");
    Text().removeSelection(0);
    EXPECT_EQ(Text().selectionCount(), 0);
    // Removing the selection leaves the caret where the selection ended.
    EXPECT_EQ(view_.Cursor(), (TextPosition{1, 2}));

    // The interface speaks in screen coordinates, so the viewport is mapped to the screen before
    // the two are compared.
    const QRect beta = Text().characterRect(6);
    ASSERT_FALSE(beta.isEmpty());
    EXPECT_TRUE(QRect(view_.viewport()->mapToGlobal(QPoint(0, 0)), view_.viewport()->size())
                    .contains(beta));
    // One pixel inside the left edge is nearer to this character's start than to the next one's.
    EXPECT_EQ(Text().offsetAtPoint(beta.topLeft() + QPoint(1, beta.height() / 2)), 6);
    EXPECT_EQ(Text().offsetAtPoint(view_.viewport()->mapToGlobal(QPoint(-5, -5))), -1);
}

TEST_F(LineTextAccessibleTest, CaretMovesAreAnnounced) {
    Show({"ab", "cd"});
    // Made after the first Show, so the list starts with the key presses.
    const AccessibleEvents events;
    ASSERT_TRUE(QAccessible::isActive());
    view_.setFocus();
    QTest::keyClick(&view_, Qt::Key_Right, Qt::ShiftModifier);
    QTest::keyClick(&view_, Qt::Key_Down, Qt::ShiftModifier);
    Show({"new"});
    EXPECT_EQ(events.CaretsOf(&view_), (std::vector<int>{1, 4, 0}));
}

} // namespace
