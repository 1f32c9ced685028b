// The in-memory line view: count, the 4096-byte cut, NUL and capacity refusals.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Errors.h"
#include "text/LineView.h"
#include "text/TextRules.h"

using namespace std::string_literals;

TEST(MemoryLineView, CountAndGetAfterClearAndAppends) {
    MemoryLineView view;
    view.Append("old");
    view.Clear();
    EXPECT_EQ(view.Count(), 0u);
    const std::string longLine(5000, 'y');
    view.Append("");
    view.Append("\xE4\n\x01");
    // This line is over the cut on purpose: Get shows its first 4096 bytes, while Line still
    // returns all 5000.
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
    // A line costs its length plus 2, so 9 of the 10 are used by now and "xy" would need 4 more.
    // The loop goes on after the first refusal, which shows that a refused line takes up nothing.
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
    // Even an empty line costs 2, so a view filled to the last byte refuses it.
    EXPECT_THROW(view.Append(""), EOutOfResources);
}

namespace {

// Lengths that cross the index's groups and chunks, with empty lines and lines too long for
// 16 bits among them.
std::vector<std::string> MixedLines() {
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < 70'000; ++i) {
        // Eight of the lines are long, between 65,535 and 65,541 bytes, so they lie on both sides
        // of the 16-bit limit. For example, i = 59,843 gives 65,535 and i = 19,951 gives 65,536.
        // The others have 0 to 22 bytes, and each i divisible by 23 gives an empty line.
        const std::size_t length = i % 9973 == 5 ? 65'535 + i % 7 : (i * 7919) % 23;
        lines.emplace_back(length, static_cast<char>('a' + i % 26));
    }
    return lines;
}

} // namespace

TEST(LineStore, EveryLineComesBackInAnyOrderAndCutsInPlace) {
    const std::vector<std::string> lines = MixedLines();
    LineStore store;
    for (const std::string& line : lines) {
        store.Append(line);
    }
    ASSERT_EQ(store.Count(), lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        ASSERT_EQ(store.Line(i), lines[i]) << i;
    }
    for (std::size_t i = lines.size(); i-- > 0;) {
        ASSERT_EQ(store.Line(i), lines[i]) << i;
    }
    // The step shares no factor with 70,000, so j visits every line exactly once while jumping far
    // each time: 0, 40,503, 11,006 and so on. A change to the number of lines has to keep that
    // property.
    for (std::size_t i = 0, j = 0; i < lines.size(); ++i, j = (j + 40'503) % lines.size()) {
        ASSERT_EQ(store.Line(j), lines[j]) << j;
    }
    // The larger cut must come first, because the second one works on lines already cut. At 65,536
    // only the six lines above that length change; at 5 nearly all the longer ones do.
    for (const std::size_t cut : {std::size_t{65'536}, std::size_t{5}}) {
        store.CutLines(cut);
        for (std::size_t i = 0; i < lines.size(); ++i) {
            ASSERT_EQ(store.Line(i), std::string_view(lines[i]).substr(0, cut)) << cut << " " << i;
        }
    }
    store.Clear();
    EXPECT_EQ(store.Count(), 0u);
    store.Append("again");
    EXPECT_EQ(store.Line(0), "again");
}

TEST(MemoryLineView, TakesLinesWholeOrFailsAtTheSameLineAsAppend) {
    struct Case {
        std::string what;
        std::size_t capacity;
        std::vector<std::string> lines;
        std::vector<std::string> shown;
        bool refused;
    };
    // With 2 added per line the three lines cost 4, 3 and 2. A capacity of 9 is filled exactly,
    // and 8 fails at the empty line. The capacity of 100 leaves the NUL as the only reason to
    // refuse.
    const Case cases[] = {
        {"all fit", 9, {"ab", "c", ""}, {"ab", "c", ""}, false},
        {"capacity ends at the third line", 8, {"ab", "c", ""}, {"ab", "c"}, true},
        {"a NUL in the second line", 100, {"ab", "c\0d"s, ""}, {"ab"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LineStore store;
        for (const std::string& line : c.lines) {
            store.Append(line);
        }
        MemoryLineView view(c.capacity);
        bool refused = false;
        try {
            view.TakeLines(store);
        } catch (const EOutOfResources&) {
            refused = true;
        }
        EXPECT_EQ(refused, c.refused);
        std::vector<std::string> shown;
        for (std::size_t i = 0; i < view.Count(); ++i) {
            shown.emplace_back(view.Line(i));
        }
        EXPECT_EQ(shown, c.shown);
    }
}

// The view's one search over its whole store finds the same line as testing each line's get.
TEST(MemoryLineView, FindLineAgreesWithTestingEachLinesGet) {
    // The key takes bytes 4094 to 4096, and Get ends after byte 4095, so just "ke" is visible and
    // this line must not match "KEY". It does match "XK", whose two letters lie at 4093 and 4094.
    std::string keyAcrossTheCut(5000, 'x');
    keyAcrossTheCut.replace(4094, 3, "key");
    std::string keyPastTheCut(5000, 'x');
    keyPastTheCut.replace(4100, 3, "key");
    // Neighbouring lines spell a needle only when joined: "ab" and "cd" for "BC", "k" and "ey" for
    // "KEY". A search across the whole store must not report such a match.
    const std::vector<std::string> lines = {
        "ab", "cd", "", keyAcrossTheCut, keyPastTheCut, "", "xkEy", "k", "ey", "KEY", "a"};
    MemoryLineView view;
    for (const std::string& line : lines) {
        view.Append(line);
    }
    for (const std::string needle : {"KEY", "BC", "XK", "A", "XX", "EYX"}) {
        // The start may equal the number of lines. Then, as after any search without a match, the
        // expected result is that number.
        for (std::size_t from = 0; from <= lines.size(); ++from) {
            std::size_t expected = from;
            while (expected < lines.size() &&
                   !ContainsUpperAscii(std::string_view(lines[expected]).substr(0, 4096), needle)) {
                ++expected;
            }
            EXPECT_EQ(view.FindLine(from, needle), expected) << needle << " from " << from;
        }
    }
}
