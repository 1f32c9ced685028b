// Contains, UpperAscii and ParseInteger over tables of cases.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "Errors.h"
#include "text/TextRules.h"

using namespace std::string_literals;

TEST(TextRules, ContainsIsByteExactAndRejectsEmptyTexts) {
    struct Case {
        std::string line;
        std::string text;
        bool expected;
    };
    // An empty text is never found, not even in an empty line, unlike with std::string::find. The
    // s suffix keeps the bytes after a NUL, which a plain literal would drop.
    const Case cases[] = {
        {"abc", "b", true},         {"abc", "abc", true},   {"abc", "abcd", false},
        {"abc", "B", false},        {"abc", "", false},     {"", "", false},
        {"", "a", false},           {"aab", "ab", true}, // overlaps a failed partial match
        {"$$$ $$$$", "$$$$", true}, {"$$$", "$$$$", false}, {"a\0b"s, "\0b"s, true},
        {"\xE4x", "\xE4", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Contains(c.line, c.text), c.expected) << c.line << " / " << c.text;
    }
}

TEST(TextRules, UpperAsciiChangesOnlyAsciiLetters) {
    // The brace follows "z", the backtick precedes "a" and the at sign precedes "A", so a range
    // that is off by one changes one of them.
    EXPECT_EQ(UpperAscii("az{`@AZ09"), "AZ{`@AZ09");
    // Bytes from 0x80 up stay as they are, and the "b" after the NUL is still reached.
    EXPECT_EQ(UpperAscii("\xE4\xFF\x80\0b"s), "\xE4\xFF\x80\0B"s);
    EXPECT_EQ(UpperAscii(""), "");
}

// The share of a file read, as the index and the table's passes report it.
TEST(TextRules, WholePercentRoundsDownAndStaysWithinTheWhole) {
    struct Case {
        std::uint64_t part;
        std::uint64_t whole;
        int percent;
    };
    // 2 of 3 is 66.7 and gives 66. A part beyond the whole stays at 100, and an empty whole counts
    // as fully read instead of dividing by zero. The last case needs more than 32 bits.
    const Case cases[] = {
        {0, 3, 0},
        {1, 3, 33},
        {2, 3, 66},
        {3, 3, 100},
        {5, 3, 100},
        {0, 0, 100},
        {std::uint64_t{1} << 40, std::uint64_t{1} << 41, 50},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(WholePercent(c.part, c.whole), c.percent) << c.part << " of " << c.whole;
    }
}

TEST(TextRules, ContainsUpperAsciiMatchesContainsOfUpperCasedLine) {
    // The texts hold no lower-case ASCII letters, since only the line is upper-cased. The bytes E4
    // and C4 must not match each other.
    const std::string lines[] = {"<dtag_nr>", "> <DTAG_nr> x", "a12b", "\xE4", "\xC4", "aaab", ""};
    const std::string texts[] = {"<DTAG_NR>", "12", "AAB", "\xE4", "\xC4", "", "B"};
    for (const std::string& line : lines) {
        for (const std::string& text : texts) {
            EXPECT_EQ(ContainsUpperAscii(line, text), Contains(UpperAscii(line), text))
                << line << " / " << text;
        }
    }
}

TEST(TextRules, ParseIntegerAcceptsAndRejects) {
    struct Case {
        std::string text;
        std::optional<std::int32_t> value; // nullopt: rejected
    };
    // Decimals reach 2147483647 either side of zero, so -2147483648 is rejected. After "$" come
    // hexadecimal digits for 32 bits, read as a signed number: $FFFFFFFF is -1. Leading zeros do
    // not count towards overflow. Leading blanks pass, but tabs, trailing blanks and a sign
    // together with "$" do not.
    const Case cases[] = {
        {"0", 0},
        {"7", 7},
        {"   42", 42},
        {"+5", 5},
        {"-5", -5},
        {"007", 7},
        {"2147483647", 2147483647},
        {"-2147483647", -2147483647},
        {"-2147483648", std::nullopt},
        {"2147483648", std::nullopt},
        {"99999999999999999999", std::nullopt},
        {"0000000000000000000001", 1},
        {"$10", 16},
        {"$ff", 255},
        {"$7FFFFFFF", 2147483647},
        {"$80000000", -2147483647 - 1},
        {"$FFFFFFFF", -1},
        {"$000000000FF", 255},
        {"$100000000", std::nullopt},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"+", std::nullopt},
        {"-", std::nullopt},
        {"$", std::nullopt},
        {"5 ", std::nullopt},
        {"\t5", std::nullopt},
        {"- 5", std::nullopt},
        {"+-5", std::nullopt},
        {"-$5", std::nullopt},
        {"$-5", std::nullopt},
        {"0x10", std::nullopt},
        {"1.0", std::nullopt},
        {"1e3", std::nullopt},
        {"1,000", std::nullopt},
        {"abc", std::nullopt},
        {"$G", std::nullopt},
        {"1\0"s, std::nullopt},
    };
    for (const Case& c : cases) {
        if (c.value) {
            EXPECT_EQ(ParseInteger(c.text), *c.value) << c.text;
            continue;
        }
        try {
            ParseInteger(c.text);
            // Does not end the test, so the remaining cases still run.
            ADD_FAILURE() << "accepted: " << c.text;
        } catch (const EConvertError& e) {
            EXPECT_EQ(e.Message(), "'" + c.text + "' is not a valid integer value");
        }
    }
}
