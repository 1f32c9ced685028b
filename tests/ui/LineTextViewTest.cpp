// The line view: block splitting, decoding, wrapping, selection and copy, scrolling, zoom.
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "LineBlocks.h"
#include "LineTextView.h"

namespace {

// The view keeps these three bytes as a character of the text; the decoding test below expects
// them in the selection.
const std::string kBom = "\xEF\xBB\xBF";

// Cuts a line into its blocks by walking from offset 0 until there is no next start. Even an empty
// line gives one block, as the first start is always there.
std::vector<std::string> BlocksOf(std::string_view line, std::size_t spacing) {
    std::vector<std::string> blocks;
    std::optional<std::size_t> start = 0;
    while (start) {
        // End and next start are asked for separately because they differ at an LF, which belongs
        // to neither block's text, and are equal at a forced break.
        const std::size_t end = LineBlocks::BlockEndFrom(line, *start, spacing);
        blocks.emplace_back(line.substr(*start, end - *start));
        start = LineBlocks::NextBlockStart(line, *start, spacing);
    }
    return blocks;
}

TEST(LineBlocks, SplitsAtLfAndAtForcedBreaksOnly) {
    struct Case {
        std::string line;
        std::vector<std::string> blocks;
    };
    // Twenty bytes at a spacing of 8 break at 8 and 16, which leaves 8, 8 and 4.
    const std::string x20(20, 'x');
    const std::string e = "\xC3\xA9";
    // Break places are counted from the start of the line, not from the last LF. In "abc", LF and
    // 20 x, the LF at 3 cancels the break at 8, the next comes at 16, and the blocks hold 3, 12
    // and 8 bytes. In the case with the two-byte character, that character covers bytes 7 and 8,
    // so the break at 8 moves back to 7; the next one stays at 16.
    const Case cases[] = {
        {"", {""}},
        {"abc", {"abc"}},
        {"a\nb\n", {"a", "b", ""}},
        {"\n\n", {"", "", ""}},
        {x20, {"xxxxxxxx", "xxxxxxxx", "xxxx"}},
        // An LF in the spacing before an anchor cancels that break.
        {"abc\n" + x20, {"abc", std::string(12, 'x'), std::string(8, 'x')}},
        // A break never cuts a UTF-8 character: it moves back to the character's start.
        {"aaaaaaa" + e + "bbbbbbbb", {"aaaaaaa", e + "bbbbbbb", "b"}},
        {"short\nlines\nnever\nbreak\n", {"short", "lines", "never", "break", ""}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(BlocksOf(c.line, 8), c.blocks) << c.line;
    }
}

TEST(LineBlocks, EveryOffsetFindsTheBlockThatHoldsIt) {
    const std::string lines[] = {
        std::string(50, 'y'),
        "ab\ncd" + std::string(30, 'z') + "\n\nq" + std::string(9, 'r'),
        std::string(7, 'a') + "\xE2\x82\xAC" + std::string(13, 'b') + "\xF0\x9F\x98\x80" + "cc",
    };
    for (const std::string& line : lines) {
        // One entry more than there are bytes, because the place after the last byte belongs to a
        // block too. SIZE_MAX stands for a place the walk did not reach.
        std::vector<std::size_t> owner(line.size() + 1, SIZE_MAX);
        std::optional<std::size_t> start = 0;
        while (start) {
            const std::size_t end = LineBlocks::BlockEndFrom(line, *start, 8);
            // A forced break is both a block's end and the next one's start: the later one owns it.
            for (std::size_t i = *start; i <= end; ++i) {
                owner[i] = *start;
            }
            start = LineBlocks::NextBlockStart(line, *start, 8);
        }
        for (std::size_t offset = 0; offset <= line.size(); ++offset) {
            if (owner[offset] != SIZE_MAX) {
                // BlockStartAt gets just an offset and must agree with the walk from the front;
                // otherwise going up through a line would meet other blocks than going down.
                EXPECT_EQ(LineBlocks::BlockStartAt(line, offset, 8), owner[offset])
                    << line << " @" << offset;
            }
        }
    }
}

TEST(LineBlocks, ValidatesUtf8) {
    struct Case {
        std::string bytes;
        bool valid;
    };
    // The bad ones are, in order: a lead byte without its followers, an overlong form, a
    // surrogate, a value beyond U+10FFFF, a character cut off by the end of the text, and a
    // follower without a lead byte.
    const Case cases[] = {
        {"", true},
        {"plain ascii text, longer than eight bytes", true},
        {"\xC3\xA9t\xC3\xA9", true},
        {"\xF0\x9F\x98\x80", true},
        {kBom + "bom", true},
        {"\xE9t\xE9", false},
        {"\xC0\x80", false},
        {"\xED\xA0\x80", false},
        {"\xF4\x90\x80\x80", false},
        {"abcdefghijklmnop\xE2\x82", false},
        {"\x80", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LineBlocks::IsValidUtf8(c.bytes), c.valid) << c.bytes;
    }
}

// Shows one view of a fixed size and drives it as a user would, by rows, clicks and keys. Rows are
// worked out from the font, so the tests do not depend on which font is installed.
class LineTextViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        view_.resize(300, 200);
        view_.show();
        view_.setFocus();
    }

    void Show(const std::vector<std::string>& lines) {
        view_.Lines().Clear();
        for (const std::string& line : lines) {
            view_.Lines().Append(line);
        }
        // Changes to Lines() are followed by one Refresh, after the last of them. A test further
        // down leaves it out on purpose.
        view_.Refresh();
    }

    int RowHeight() const { return view_.fontMetrics().lineSpacing(); }
    // Lands one pixel below the row's top edge: with rows of 15 pixels, row 2 gives y = 31. This
    // holds because each row is one line spacing high and the first starts at the viewport's top.
    // An x of 290 is near the right edge of the 300-pixel view, past the end of a short row.
    QPoint RowPoint(int row, int x = 1) const { return {x, row * RowHeight() + 1}; }
    // Mouse events go to the viewport, as in every Qt scroll area, while keys go to the view
    // itself.
    void Click(QPoint point, Qt::KeyboardModifiers modifiers = {}) {
        QTest::mouseClick(view_.viewport(), Qt::LeftButton, modifiers, point);
    }
    void Key(Qt::Key key, Qt::KeyboardModifiers modifiers = {}) {
        QTest::keyClick(&view_, key, modifiers);
    }
    QString Copied() {
        // Emptied first, so that a copy that does nothing returns an empty text and not the one
        // from the copy before.
        QApplication::clipboard()->clear();
        Key(Qt::Key_C, Qt::ControlModifier);
        return QApplication::clipboard()->text();
    }

    LineTextView view_;
};

TEST_F(LineTextViewTest, StartsWithOneEmptyLineAndKeepsLinesExact) {
    EXPECT_EQ(view_.Lines().Count(), 1u);
    EXPECT_EQ(view_.Lines().Get(0), "");

    const std::string longLine(5000, 'L');
    Show({"one", "two\nstill two", longLine, ""});
    EXPECT_EQ(view_.Lines().Count(), 4u);
    EXPECT_EQ(view_.Lines().Get(1), "two\nstill two");
    // Get cuts a line at 4096 bytes, while Line returns all 5000 of it.
    EXPECT_EQ(view_.Lines().Get(2), std::string(4096, 'L'));
    EXPECT_EQ(view_.Lines().Line(2), longLine);
    EXPECT_EQ(view_.Lines().Get(3), "");

    // No lines at all is a different state from the one empty line a new view has. Painting,
    // moving to the end and selecting must all cope without a line to stand on.
    Show({});
    EXPECT_EQ(view_.Lines().Count(), 0u);
    view_.grab();
    Key(Qt::Key_End, Qt::ControlModifier);
    Key(Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(view_.SelectedText(), "");
}

TEST_F(LineTextViewTest, LineWithLfBytesShowsAsSeveralRows) {
    Show({"first\nsecond\nthird", "next"});
    // The rows belong to one line, so its offsets run on through the LFs: "second" starts at 6 and
    // "third" at 13. The next line's row comes after all three.
    EXPECT_EQ(view_.PositionAt(RowPoint(1)), (TextPosition{0, 6}));
    EXPECT_EQ(view_.PositionAt(RowPoint(2)), (TextPosition{0, 13}));
    EXPECT_EQ(view_.PositionAt(RowPoint(3)), (TextPosition{1, 0}));

    Click(RowPoint(0, 0));
    // A click right of the text puts the caret at the row's end, and with Shift it extends the
    // selection from the click before.
    Click(RowPoint(2, 290), Qt::ShiftModifier);
    EXPECT_EQ(Copied(), "first\nsecond\nthird");
}

TEST_F(LineTextViewTest, LongLinesWrapAtWordsWithinTheWidth) {
    std::string words;
    for (int i = 0; i < 60; ++i) {
        words += "word" + std::to_string(i) + " ";
    }
    Show({words, "after"});
    const TextPosition second = view_.PositionAt(RowPoint(1));
    ASSERT_EQ(second.line, 0u);
    ASSERT_GT(second.offset, 0u);
    // The space a row breaks at stays at the end of the upper row, so the next row starts with a
    // word.
    EXPECT_EQ(words[second.offset - 1], ' ');
    EXPECT_EQ(words.substr(second.offset, 4), "word");

    // No Refresh follows: the view has to wrap anew by itself when its width changes. Narrower
    // rows hold fewer words, so the second row starts earlier in the line.
    view_.resize(150, 200);
    const TextPosition narrower = view_.PositionAt(RowPoint(1));
    EXPECT_EQ(narrower.line, 0u);
    EXPECT_LT(narrower.offset, second.offset);
    EXPECT_EQ(view_.horizontalScrollBar()->isVisible(), false);
}

TEST_F(LineTextViewTest, ShiftKeysAndMouseSelectAcrossLinesAndCopyAsShown) {
    Show({"alpha", "beta", "gamma"});
    Click(RowPoint(0, 0));
    Key(Qt::Key_Down, Qt::ShiftModifier);
    Key(Qt::Key_Right, Qt::ShiftModifier);
    Key(Qt::Key_Right, Qt::ShiftModifier);
    // Down goes from the start of "alpha" to the start of "beta", and two steps right take in
    // "be".
    EXPECT_EQ(Copied(), "alpha\nbe");

    Key(Qt::Key_End, Qt::ShiftModifier);
    EXPECT_EQ(Copied(), "alpha\nbeta");

    Key(Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(Copied(), "alpha\nbeta\ngamma");

    // Leaves the caret in the last line. The drag has to select from where the button goes down,
    // not from this caret.
    Click(RowPoint(2, 0));
    QTest::mousePress(view_.viewport(), Qt::LeftButton, {}, RowPoint(0, 0));
    QTest::mouseMove(view_.viewport(), RowPoint(1, 290));
    QTest::mouseRelease(view_.viewport(), Qt::LeftButton, {}, RowPoint(1, 290));
    EXPECT_EQ(view_.SelectedText(), "alpha\nbeta");
}

TEST_F(LineTextViewTest, DecodesValidUtf8AsUtf8AndOtherBytesAsLatin1) {
    Show({"\xC3\xA9t\xC3\xA9", "\xE9t\xE9", kBom + "bom \xF0\x9F\x98\x80"});
    Key(Qt::Key_A, Qt::ControlModifier);
    // The middle line is not valid UTF-8 and is read byte by byte, yet shows the same text as the
    // first. Each line is judged by itself, so one bad line does not change how the others are
    // read.
    EXPECT_EQ(view_.SelectedText(),
              QString::fromUtf8("\xC3\xA9t\xC3\xA9\n\xC3\xA9t\xC3\xA9\n\xEF\xBB\xBF"
                                "bom \xF0\x9F\x98\x80"));
}

TEST_F(LineTextViewTest, KeysScrollByRowsAndPagesAndToTheEnd) {
    std::vector<std::string> lines;
    for (int i = 0; i < 1000; ++i) {
        lines.push_back("line " + std::to_string(i));
    }
    Show(lines);
    // Whole rows only; a row cut off at the bottom does not count as part of the page.
    const int rowsPerPage = view_.viewport()->height() / RowHeight();

    Key(Qt::Key_Down);
    // Without Shift, Down moves the page by one row.
    EXPECT_EQ(view_.TopPosition(), (TextPosition{1, 0}));
    Key(Qt::Key_PageDown);
    EXPECT_EQ(view_.TopPosition().line, 1u + rowsPerPage);
    Key(Qt::Key_Home, Qt::ControlModifier);
    EXPECT_EQ(view_.TopPosition(), (TextPosition{0, 0}));
    // An angle of -120 is one notch of a common wheel, turned towards the user. It scrolls by the
    // number of lines set for the application.
    QWheelEvent wheel(QPointF(10, 10), view_.viewport()->mapToGlobal(QPointF(10, 10)), {},
                      QPoint(0, -120), Qt::NoButton, {}, Qt::NoScrollPhase, false);
    QApplication::sendEvent(view_.viewport(), &wheel);
    EXPECT_EQ(view_.TopPosition().line, std::size_t(QApplication::wheelScrollLines()));

    Key(Qt::Key_End, Qt::ControlModifier);
    // The end is reached when the last line stands in the page's last whole row, so the top stops
    // a page short of 1000 and a further Down changes nothing.
    EXPECT_EQ(view_.TopPosition().line, 1000u - rowsPerPage);
    EXPECT_EQ(view_.verticalScrollBar()->value(), view_.verticalScrollBar()->maximum());
    EXPECT_EQ(view_.PositionAt(RowPoint(rowsPerPage - 1)).line, 999u);
    Key(Qt::Key_Down);
    EXPECT_EQ(view_.TopPosition().line, 1000u - rowsPerPage);

    view_.verticalScrollBar()->setValue(view_.verticalScrollBar()->maximum() / 2);
    // Half the scroll bar's range should give half the way down the lines; one line of rounding is
    // allowed.
    EXPECT_NEAR(double(view_.TopPosition().line), (1000.0 - rowsPerPage) / 2, 1.0);
}

TEST_F(LineTextViewTest, HugeLineScrollsToItsEndWithoutLayingOutTheWhole) {
    const std::string huge(4 << 20, 'h');
    Show({"before", huge});
    Key(Qt::Key_End, Qt::ControlModifier);
    const TextPosition top = view_.TopPosition();
    EXPECT_EQ(top.line, 1u);
    // The line has 4,194,304 bytes. The page at its end must start within the last 4096 of them.
    EXPECT_GT(top.offset, huge.size() - 4096);
    view_.grab();

    const int rowsPerPage = view_.viewport()->height() / RowHeight();
    Click(RowPoint(rowsPerPage - 1, 290));
    Key(Qt::Key_Home, Qt::ControlModifier | Qt::ShiftModifier);
    // The click put the caret at the very end, so the selection holds the huge line, the six
    // letters of "before" and one LF.
    EXPECT_EQ(view_.SelectedText().size(), qsizetype(huge.size() + 7));

    Key(Qt::Key_PageUp);
    EXPECT_LT(view_.TopPosition(), top);
}

TEST_F(LineTextViewTest, RowsWalkedDownAreWalkedBackUpThroughForcedBreaks) {
    // Runs without LF longer than a layout piece, LF runs, and two-byte characters across breaks.
    std::string mixed;
    // The runs of 9000 come at 0, 7, 14, 21 and 28, and the fifth takes the text past 40000 bytes,
    // which ends the loop.
    for (int i = 0; mixed.size() < 40000; ++i) {
        mixed += i % 7 == 0 ? std::string(9000, 'z') : "\xC3\xA9t\xC3\xA9 word" + std::to_string(i);
        mixed += i % 5 == 0 ? "\n\n" : " ";
    }
    Show({"head", mixed, "tail"});
    std::vector<TextPosition> down{view_.TopPosition()};
    for (;;) {
        Key(Qt::Key_Down);
        // Down leaves the top unchanged once the last page is reached, and that ends the walk.
        if (view_.TopPosition() == down.back()) {
            break;
        }
        // Each step must go strictly forward, so the loop cannot circle among the same rows.
        ASSERT_GT(view_.TopPosition(), down.back());
        const TextPosition top = view_.TopPosition();
        if (top.line == 1 && top.offset < mixed.size()) {
            // A byte whose top two bits are 10 continues a UTF-8 character, so a row starting
            // there would cut the character in two.
            ASSERT_NE(static_cast<unsigned char>(mixed[top.offset]) & 0xC0, 0x80) << top.offset;
        }
        down.push_back(top);
    }
    // Going up must meet the same rows in reverse. The check comes before the key because the view
    // already stands at the last row of the walk.
    for (auto row = down.rbegin(); row != down.rend(); ++row) {
        ASSERT_EQ(view_.TopPosition(), *row);
        Key(Qt::Key_Up);
    }
    Key(Qt::Key_A, Qt::ControlModifier);
    // Forced breaks exist for the layout alone: the selected text has no LF beyond those in the
    // lines.
    EXPECT_EQ(view_.SelectedText(), "head\n" + QString::fromUtf8(mixed) + "\ntail");
}

TEST_F(LineTextViewTest, LinesChangedBeforeTheRefreshAreShownSafely) {
    std::vector<std::string> lines(500, "a line");
    lines.push_back("ab");
    Show(lines);
    // Puts the selection's end, and then the page, at the bottom of 501 lines, places that are
    // gone once the lines are replaced.
    Key(Qt::Key_End, Qt::ControlModifier | Qt::ShiftModifier);
    Key(Qt::Key_End, Qt::ControlModifier);

    // No Refresh from here on, so the view still has its old places while just one line is left.
    // Painting, extending the selection and selecting all have to bring them back into range.
    view_.Lines().Clear();
    view_.Lines().Append("x");
    view_.grab();
    Key(Qt::Key_Down, Qt::ShiftModifier);
    Key(Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(view_.SelectedText(), "x");

    Show({"ab", "c"});
    Click(RowPoint(0, 290));
    view_.Lines().Clear();
    view_.Lines().Append("a");
    view_.Lines().Append("bc");
    Key(Qt::Key_Left, Qt::ShiftModifier);
    Key(Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(Copied(), "a\nbc");
    EXPECT_EQ(view_.PositionAt(RowPoint(1, 290)), (TextPosition{1, 2}));
}

TEST_F(LineTextViewTest, MarkedLinesComeIntoSightPaintedUntilTheLinesChange) {
    std::vector<std::string> lines;
    for (int i = 0; i < 1000; ++i) {
        lines.push_back("line " + std::to_string(i));
    }
    Show(lines);
    const int rowsPerPage = view_.viewport()->height() / RowHeight();
    // Takes a pixel near the right edge, beyond these short lines, so it shows the row's
    // background or its mark but no letter.
    const auto paintedAt = [&](const QImage& image, int row) {
        return image.pixelColor(view_.viewport()->width() - 3, row * RowHeight() + 2);
    };
    // Taken before any line is marked, as the colour to compare with.
    const QColor background = paintedAt(view_.viewport()->grab().toImage(), 0);

    struct Case {
        std::size_t first;
        std::size_t topLine;
    };
    // Lines in sight stay where they are; others come in at the page's end.
    const Case cases[] = {{3, 0},
                          {500, 502 - std::size_t(rowsPerPage)},
                          {998, 1000 - std::size_t(rowsPerPage)},
                          {10, 10}};
    // The cases share one view, so each starts from the top the one before left. That is why 10
    // comes last: the page is then at the end, and a line above it comes in as the top row.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.first);
        view_.MarkLines(c.first, 2);
        // The second number is the line after the last marked one: marking 2 lines from 3 gives 3
        // and 5.
        EXPECT_EQ(view_.MarkedLines(), std::make_pair(c.first, c.first + 2));
        EXPECT_EQ(view_.TopPosition(), (TextPosition{c.topLine, 0}));
        const QImage image = view_.viewport()->grab().toImage();
        for (int row = 0; row < rowsPerPage; ++row) {
            const std::size_t line = view_.PositionAt(RowPoint(row)).line;
            const bool marked = line == c.first || line == c.first + 1;
            EXPECT_EQ(paintedAt(image, row) != background, marked) << "line " << line;
        }
    }

    Show({"other"});
    // New lines drop the mark, as it named lines by number; two equal numbers mean that nothing is
    // marked.
    EXPECT_EQ(view_.MarkedLines(), std::make_pair(std::size_t{0}, std::size_t{0}));
    EXPECT_EQ(paintedAt(view_.viewport()->grab().toImage(), 0), background);
}

} // namespace

namespace {

// Turns the wheel over the view with Ctrl held, 120 to a notch; a positive angle zooms in.
void CtrlWheel(LineTextView& view, int angle) {
    QWheelEvent wheel(QPointF(10, 10), view.viewport()->mapToGlobal(QPointF(10, 10)), {},
                      QPoint(0, angle), Qt::NoButton, Qt::ControlModifier, Qt::NoScrollPhase,
                      false);
    QApplication::sendEvent(view.viewport(), &wheel);
}

// The window's font is the view's at actual size; every step scales it, and the top line stays.
TEST(LineTextViewZoom, StepsScaleTheWindowsFontAndKeepTheTopLine) {
    QWidget window;
    QFont windowFont = window.font();
    windowFont.setPointSize(10);
    window.setFont(windowFont);
    // Declared after the window, so it is destroyed first and leaves its parent's list. The other
    // way round, the window would try to delete an object on the stack.
    LineTextView view(&window);
    view.resize(300, 200);
    window.show();
    for (int i = 0; i < 400; ++i) {
        view.Lines().Append("line " + std::to_string(i));
    }
    view.Refresh();
    view.MarkLines(150, 1);
    const std::size_t topLine = view.TopPosition().line;
    ASSERT_GT(topLine, 100u);

    // The actions are taken by position: in, out, then actual size.
    QAction* zoomIn = view.ZoomActions()[0];
    QAction* zoomOut = view.ZoomActions()[1];
    QAction* actualSize = view.ZoomActions()[2];
    struct Step {
        std::function<void()> act;
        int zoom;
    };
    // The steps build on each other, so each number is the level reached so far. A wheel angle of
    // 240 is two notches and goes from 1 to 3, -120 goes back to 2, and a level of 100 is held at
    // the largest one allowed.
    const Step steps[] = {
        {[&] { zoomIn->trigger(); }, 1},     {[&] { zoomIn->trigger(); }, 2},
        {[&] { zoomOut->trigger(); }, 1},    {[&] { CtrlWheel(view, 240); }, 3},
        {[&] { CtrlWheel(view, -120); }, 2}, {[&] { actualSize->trigger(); }, 0},
        {[&] { zoomOut->trigger(); }, -1},   {[&] { view.SetZoom(100); }, LineTextView::kMaxZoom},
    };
    for (const Step& step : steps) {
        step.act();
        SCOPED_TRACE(step.zoom);
        EXPECT_EQ(view.Zoom(), step.zoom);
        // Each level multiplies the size by 1.125: level 2 gives 10 * 1.265625, about 12.66
        // points, and level -1 about 8.89.
        EXPECT_NEAR(view.font().pointSizeF(), 10 * std::pow(1.125, step.zoom), 0.01);
        EXPECT_EQ(view.TopPosition().line, topLine);
        // Checks the line found at the top of the page as well, which must agree with TopPosition
        // after the rows have changed height.
        EXPECT_EQ(view.PositionAt(QPoint(1, 1)).line, topLine);
    }
    actualSize->trigger();
    // Actual size must give back the window's own font exactly, not one scaled up and down again
    // with rounding left in it.
    EXPECT_EQ(view.font(), window.font());
}

} // namespace
