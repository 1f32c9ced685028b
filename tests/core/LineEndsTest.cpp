// The line-end rules as pure functions of the style, apart from any reader.
#include <gtest/gtest.h>

#include <optional>
#include <string_view>

#include "text/LineEnds.h"

namespace {

constexpr std::size_t npos = std::string_view::npos;
// The flag says whether a line feed ends a line. With false only a carriage return does and a line
// feed is plain text; with true either character ends one.
constexpr bool kCrStyle = false;
constexpr bool kLfStyle = true;

} // namespace

TEST(LineEnds, FirstAndLastLineEndByStyle) {
    struct Case {
        std::string_view text;
        bool lineFeedEnds;
        std::size_t from;
        std::size_t first;
        std::size_t last;
    };
    // The two searches report a miss differently: FindFirst gives the text's size, FindLast gives
    // npos. A start past the end also gives the size, so from 5 in a text of 3 characters yields
    // 3.
    const Case cases[] = {
        {"", kLfStyle, 0, 0, npos},     {"ab", kCrStyle, 0, 2, npos},
        {"a\nb", kCrStyle, 0, 3, npos}, {"a\nb", kLfStyle, 0, 1, 1},
        {"a\rb\nc", kCrStyle, 0, 1, 1}, {"a\rb\nc", kLfStyle, 0, 1, 3},
        {"a\nb\rc", kLfStyle, 0, 1, 3}, {"a\r\n", kCrStyle, 0, 1, 1},
        {"a\r\n", kLfStyle, 0, 1, 2},   {"a\rb\rc", kCrStyle, 2, 3, 3},
        {"a\rb", kCrStyle, 5, 3, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LineEnds::FindFirst(c.text, c.from, c.lineFeedEnds), c.first) << c.text;
        EXPECT_EQ(LineEnds::FindLast(c.text, c.lineFeedEnds), c.last) << c.text;
    }
}

// One LF directly after a CR belongs to it, also where only the next bytes can tell.
TEST(LineEnds, ACarriageReturnTakesOneLineFeed) {
    struct Case {
        std::string_view text;
        std::size_t lineEnd;
        std::size_t next;
        bool awaitsLineFeed;
    };
    // The next line may start at the text's size. For "a\r" that is 2, and the flag is true
    // because a line feed could still follow in later bytes; "a\n" is complete as it stands.
    const Case cases[] = {
        {"a\r\nb", 1, 3, false}, {"a\r\n\nb", 1, 3, false}, {"a\rb", 1, 2, false},
        {"a\r\rb", 1, 2, false}, {"a\n\nb", 1, 2, false},   {"a\r", 1, 2, true},
        {"a\n", 1, 2, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LineEnds::StartAfter(c.text, c.lineEnd), c.next) << c.text;
        EXPECT_EQ(LineEnds::AwaitsLineFeed(c.text, c.lineEnd), c.awaitsLineFeed) << c.text;
    }
}

TEST(LineEnds, TheFirstLineEndDecidesTheStyleAndWhatALineCanHold) {
    EXPECT_EQ(LineEnds::DecideStyle("abc"), std::nullopt);
    EXPECT_EQ(LineEnds::DecideStyle("ab\ncd\r"), std::optional(kLfStyle));
    EXPECT_EQ(LineEnds::DecideStyle("ab\r\ncd\n"), std::optional(kCrStyle));

    struct Case {
        std::string_view text;
        bool inCrStyle;
        bool inLfStyle;
    };
    // A carriage return and the byte 1A are refused in both styles, a line feed only where it
    // would end the line. Empty text passes.
    const Case cases[] = {
        {"ab", true, true},      {"a\nb", true, false}, {"a\rb", false, false},
        {"a\x1a", false, false}, {"", true, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LineEnds::CanBeInLine(c.text, kCrStyle), c.inCrStyle) << c.text;
        EXPECT_EQ(LineEnds::CanBeInLine(c.text, kLfStyle), c.inLfStyle) << c.text;
    }
}
