// Row navigation without a widget, and the scroll bar's value mapping.
#include <QApplication>
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "RowNavigator.h"
#include "ScrollMap.h"

namespace {

// Checks RowNavigator on lines kept in a MemoryLineView, and ScrollMap's turning of text positions
// into scroll bar values and back. The fixture builds one navigator over one lines object and
// refills that object for each text, so the navigator has to forget the former text before it is
// asked again; Show does so and then sets the frame. The row and character tests walk the text one
// way and hold the result against the walk back or against positions worked out from the bytes.
// The ScrollMap tests use no fixture, as a map is made from a line count alone.
class RowNavigatorTest : public ::testing::Test {
protected:
    // The default width is far more than the short test lines take, so their rows break only at LF
    // bytes and line ends; tests of wrapping pass a small width.
    void Show(const std::vector<std::string>& lines, qreal width = 100000) {
        lines_.Clear();
        for (const std::string& line : lines) {
            lines_.Append(line);
        }
        rows_.Forget();
        rows_.SetFrame(QApplication::font(), width, 16);
    }

    // Starts at {0, 0}, which is a row even of an empty text, and follows NextRow until it returns
    // nothing, so the list holds at least one row.
    std::vector<TextPosition> RowsDown() const {
        std::vector<TextPosition> rows{{}};
        while (const auto next = rows_.NextRow(rows.back())) {
            rows.push_back(*next);
        }
        return rows;
    }

    // Stands before rows_, since members are initialised in the order of their declaration and
    // rows_ is built from it.
    MemoryLineView lines_;
    RowNavigator rows_{lines_};
};

// In "first\nsecond" the LF is byte 5, so the second row starts at byte 6 and the first one ends
// at {0, 5}, before the LF. The empty line still makes a row of its own.
TEST_F(RowNavigatorTest, RowsStartAtLfBytesAndLinesAndEndBeforeTheNext) {
    Show({"first\nsecond", "", "third"});
    const std::vector<TextPosition> rows{{0, 0}, {0, 6}, {1, 0}, {2, 0}};
    EXPECT_EQ(RowsDown(), rows);
    EXPECT_EQ(rows_.RowStartOf({0, 9}), (TextPosition{0, 6}));
    EXPECT_EQ(rows_.RowEndOf({0, 2}), (TextPosition{0, 5}));
    EXPECT_EQ(rows_.RowEndOf({0, 6}), (TextPosition{0, 12}));
    EXPECT_EQ(rows_.EndPosition(), (TextPosition{2, 5}));
    EXPECT_EQ(rows_.PreviousRow({2, 0}), (TextPosition{1, 0}));
    EXPECT_EQ(rows_.PreviousRow({1, 0}), (TextPosition{0, 6}));
    EXPECT_EQ(rows_.PreviousRow({0, 0}), std::nullopt);
    // A move past either end stops at the outermost row. Going down, that is the start of the last
    // row, {2, 0}, not the end of the text, {2, 5}.
    EXPECT_EQ(rows_.MoveRows({0, 6}, 100), (TextPosition{2, 0}));
    EXPECT_EQ(rows_.MoveRows({2, 0}, -2), (TextPosition{0, 6}));
    EXPECT_EQ(rows_.MoveRows({0, 6}, -100), (TextPosition{0, 0}));

    // A text without lines still has the one position {0, 0}, and every question about it must
    // answer without reading a line.
    Show({});
    EXPECT_EQ(rows_.EndPosition(), (TextPosition{}));
    EXPECT_EQ(rows_.RowStartOf({}), (TextPosition{}));
    EXPECT_EQ(rows_.NextRow({}), std::nullopt);
    EXPECT_EQ(rows_.PreviousRow({}), std::nullopt);
    EXPECT_EQ(rows_.AtXInRow({}, 50), (TextPosition{}));
}

TEST_F(RowNavigatorTest, WrappedRowsWalkedDownAreWalkedBackUp) {
    std::string words;
    for (int i = 0; i < 40; ++i) {
        // An LF follows word0, word9, word18, word27 and word36, so this line has rows ended by LF
        // as well as rows ended by the frame's width.
        words += "word" + std::to_string(i) + (i % 9 == 0 ? "\n" : " ");
    }
    // Forced breaks inside a run without LF, one of them beside a two-byte character.
    const std::string run = std::string(8191, 'z') + "\xC3\xA9" + std::string(9000, 'y');
    Show({"head", words, run, "tail"}, 120);
    const std::vector<TextPosition> down = RowsDown();
    // The loop below proves something only when the narrow frame really has wrapped the text into
    // many rows.
    ASSERT_GT(down.size(), 20u);
    for (std::size_t k = 1; k < down.size(); ++k) {
        ASSERT_LT(down[k - 1], down[k]);
        EXPECT_EQ(rows_.RowStartOf(down[k]), down[k]);
        EXPECT_EQ(rows_.PreviousRow(down[k]), down[k - 1]) << k;
        if (down[k].line == 2) {
            EXPECT_NE(static_cast<unsigned char>(run[down[k].offset]) & 0xC0, 0x80);
        }
    }
    // With n rows, n - 1 steps lead from the first to the last. The way back asks for n steps, one
    // more than there are, and must stop at the start.
    EXPECT_EQ(rows_.MoveRows({}, long(down.size()) - 1), down.back());
    EXPECT_EQ(rows_.MoveRows(down.back(), -long(down.size())), (TextPosition{}));

    // A narrower frame lays out anew: the same text takes more rows.
    rows_.SetFrame(QApplication::font(), 60, 16);
    EXPECT_GT(RowsDown().size(), down.size());
}

TEST_F(RowNavigatorTest, CharactersStepOverWholeCharactersLfBytesAndLineEnds) {
    // 4100 two-byte characters make 8200 bytes; a three-byte character and one ASCII byte bring
    // the line to 8204.
    const std::string longUtf8 = [] {
        std::string s;
        while (s.size() < 8200) {
            s += "\xC3\xA9";
        }
        return s + "\xE2\x82\xAC!";
    }();
    // The third line is not valid UTF-8, so each of its bytes counts as a character. In the first
    // line the places are 0, 1, 3, 4 and 7: the letter, the two-byte character, the LF, the
    // three-byte character and the line's end.
    const std::vector<std::string> lines{"a\xC3\xA9\n\xE2\x82\xAC", "", "\xE9t\xE9", longUtf8};
    Show(lines, 300);
    std::vector<TextPosition> expected;
    for (std::size_t line = 0; line < lines.size(); ++line) {
        const bool utf8 = line != 2;
        // The offset runs up to and including the size, because the end of a line is a place apart
        // from the start of the next one; an empty line thus gives one place.
        for (std::size_t offset = 0; offset <= lines[line].size(); ++offset) {
            if (offset == lines[line].size() || !utf8 ||
                (static_cast<unsigned char>(lines[line][offset]) & 0xC0) != 0x80) {
                expected.push_back({line, offset});
            }
        }
    }
    std::vector<TextPosition> forward{{}};
    // NextCharacter has no empty answer: at the end it returns the position it was given, and that
    // ends the walk. PreviousCharacter does the same at the start.
    for (TextPosition p = rows_.NextCharacter({}); p != forward.back();
         p = rows_.NextCharacter(p)) {
        forward.push_back(p);
    }
    EXPECT_EQ(forward, expected);
    std::vector<TextPosition> backward{rows_.EndPosition()};
    for (TextPosition p = rows_.PreviousCharacter(backward.back()); p != backward.back();
         p = rows_.PreviousCharacter(p)) {
        backward.push_back(p);
    }
    EXPECT_EQ(std::vector<TextPosition>(backward.rbegin(), backward.rend()), expected);

    // Every character place is found again from its row and its x.
    for (const TextPosition& p : expected) {
        // The row must be given along with the x, since in a wrapped line the same x occurs in
        // several rows.
        ASSERT_EQ(rows_.AtXInRow(rows_.RowStartOf(p), rows_.XOf(p)), p);
    }
}

TEST_F(RowNavigatorTest, ForgetDropsWhatWasLearntOfALongLine) {
    Show({std::string(5000, 'a') + "\xC3\xA9"});
    EXPECT_TRUE(rows_.IsUtf8(0));
    lines_.Clear();
    lines_.Append(std::string(5000, 'a') + "\xE9");
    rows_.Forget();
    EXPECT_FALSE(rows_.IsUtf8(0));
}

TEST(ScrollMap, StepsPerLineKeepEveryValueWithinAnInt) {
    struct Case {
        std::size_t lineCount;
        int stepsPerLine;
    };
    // The expected steps are INT_MAX / (lines + 1), at most 65536 and at least 1. For 32766 lines
    // the division gives 65538, which is cut to 65536; for 32767 lines it gives 65535, the first
    // count below the cap.
    const Case cases[] = {
        {0, 1 << 16},
        {1, 1 << 16},
        {32766, 1 << 16},
        {32767, INT_MAX / 32768},
        {100000, INT_MAX / 100001},
        {std::size_t(INT_MAX) - 1, 1},
        {std::size_t(INT_MAX) * 4, 1},
    };
    for (const Case& c : cases) {
        const ScrollMap map(c.lineCount);
        EXPECT_EQ(map.StepsPerLine(), c.stepsPerLine) << c.lineCount;
        // Without lines there is no last line, and from INT_MAX lines on the last one has no value
        // of its own within an int.
        if (c.lineCount > 0 && c.lineCount < INT_MAX) {
            const std::size_t last = c.lineCount - 1;
            // Byte 7 of 7 is the end of the last line, so this is the largest value in the text;
            // an overflow would show as a negative number.
            EXPECT_GE(map.ValueOf({last, 7}, 7), 0) << c.lineCount;
            EXPECT_EQ(map.LineAt(map.ValueOf({last, 0}, 7)), last);
        }
    }
    EXPECT_EQ(ScrollMap(10).StepsOfRows(40), 40 * (1 << 16));
    // 2^20 rows of 2^16 steps would be 2^36, which is held at INT_MAX.
    EXPECT_EQ(ScrollMap(10).StepsOfRows(1L << 20), INT_MAX);
}

TEST(ScrollMap, ValuesSplitEachLineOverItsBytes) {
    const ScrollMap map(1000);
    const int steps = map.StepsPerLine();
    EXPECT_EQ(map.ValueOf({3, 0}, 100), 3 * steps);
    EXPECT_EQ(map.ValueOf({3, 50}, 100), 3 * steps + steps / 2);
    // An empty line has no bytes to divide by and maps to its first step.
    EXPECT_EQ(map.ValueOf({3, 0}, 0), 3 * steps);
    EXPECT_EQ(map.LineAt(3 * steps + steps / 2), 3u);
    EXPECT_EQ(map.OffsetAt(3 * steps + steps / 2, 100), 50u);
    EXPECT_EQ(map.OffsetAt(3 * steps + steps - 1, 100), 99u);
    EXPECT_EQ(map.LineAt(-5), 0u);
    EXPECT_EQ(map.OffsetAt(-5, 100), 0u);
}

} // namespace
