// Saving the table: the cell rules of CSV and TSV, whole values in the chosen order, and a save
// that ends early leaving no file behind.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "Errors.h"
#include "TempDir.h"
#include "TestText.h"
#include "sd/TableExport.h"

namespace {

using Records = std::vector<std::int64_t>;

// Ignores the count it is given, for the saves below whose outcome does not depend on progress.
const SaveProgress kNoProgress = [](std::int64_t) {};

// Two records: the first's value runs over two lines and holds the characters the formats quote,
// the second lacks the field "b" and holds a value longer than the table's cells keep.
std::string TwoRecords(const std::string& longValue) {
    // The first title itself holds a comma and quotes, so the title column has to follow the cell
    // rules as well as the fields.
    return "first, \"one\"\r\n\r\n\r\n  0  0\r\nM  END\r\n"
           "> <a>\r\n-1.5\tx\r\nsecond line\r\n\r\n"
           "> <b>\r\n-3\r\n\r\n$$$$\r\n"
           "second\r\n\r\n\r\n  0  0\r\nM  END\r\n> <a>\r\n" +
           longValue + "\r\n\r\n$$$$\r\n";
}

TEST(TableExport, CsvQuotesOnlyTheValuesThatNeedIt) {
    struct Case {
        std::string value;
        std::string expected;
    };
    // A comma, a quote, a CR or an LF puts the value in quotes; a tab or a NUL does not. Quotes
    // inside are doubled, so a lone quote becomes four: one pair around it and the doubled one
    // within. The NUL case passes its length, 8, because a plain literal would end at the NUL.
    const std::vector<Case> cases{
        {"", ""},
        {"-1.5", "-1.5"},
        {"plain text", "plain text"},
        {"a,b", "\"a,b\""},
        {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {"\"", "\"\"\"\""},
        {"two\nlines", "\"two\nlines\""},
        {"cr\ronly", "\"cr\ronly\""},
        {"tab\tstays", "tab\tstays"},
        {std::string("nul\0byte", 8), std::string("nul\0byte", 8)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CsvCell(c.value), c.expected) << c.value;
    }
}

TEST(TableExport, TsvTurnsTabsAndLineEndsIntoSpaces) {
    // Each tab, CR and LF becomes one space of its own, so the CR LF after "b" leaves two spaces.
    EXPECT_EQ(TsvCell("a\tb\r\nc\nd\re"), "a b  c d e");
    EXPECT_EQ(TsvCell("-2,\"x\""), "-2,\"x\"");
}

TEST(TableExport, SavesTheChosenRecordsInTheirOrderWithWholeValues) {
    const TempDir dir;
    // Three times the kept length, so a save fed from the table's shortened cells would fail the
    // comparison.
    const std::string longValue(RecordRowBuilder::kMaxKeptValue * 3, 'v');
    const std::string source = dir.Write("source.sdf", TwoRecords(longValue));
    const std::vector<std::string> fields{"a", "b"};

    // Record 2 is asked for first; its row comes first and still carries its own number.
    const SavedRecords csv =
        SaveTableRows(source, nullptr, {2, 1}, fields, dir.Path("out.csv"), kNoProgress);
    EXPECT_EQ(csv.records, 2);
    // Record 2 has no "b", so its row ends in a bare comma. The CR LF within record 1's value
    // comes out as a single LF.
    const std::string csvText = "No.,Title,a,b\r\n"
                                "2,second," +
                                longValue +
                                ",\r\n"
                                "1,\"first, \"\"one\"\"\",\"-1.5\tx\nsecond line\",-3\r\n";
    EXPECT_EQ(ReadWholeFile(dir.Path("out.csv")), csvText);
    EXPECT_EQ(csv.bytes, csvText.size());

    // The upper-case extension still selects tabs, and here the lines end in LF instead of CR LF.
    SaveTableRows(source, nullptr, {1, 2}, fields, dir.Path("out.TSV"), kNoProgress);
    EXPECT_EQ(ReadWholeFile(dir.Path("out.TSV")), "No.\tTitle\ta\tb\n"
                                                  "1\tfirst, \"one\"\t-1.5 x second line\t-3\n"
                                                  "2\tsecond\t" +
                                                      longValue + "\t\n");
}

TEST(TableExport, ASaveThatEndsEarlyLeavesTheOldFileAndNoOther) {
    const TempDir dir;
    const std::string source = dir.Write("source.sdf", TwoRecords("x"));
    dir.Write("old.csv", "old");
    const auto leftovers = [&] {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(dir.Path(""))) {
            names.push_back(entry.path().filename().string());
        }
        // Directory iteration has no fixed order, so the names are sorted before they are
        // compared.
        std::ranges::sort(names);
        return names;
    };
    const SaveProgress cancelAtSecond = [](std::int64_t saved) {
        if (saved == 1) {
            throw ECancelled();
        }
    };
    EXPECT_THROW(SaveTableRows(source, nullptr, {1, 2}, {"a"}, dir.Path("old.csv"), cancelAtSecond),
                 ECancelled);
    // The source holds two records, so record 3 cannot be delivered.
    EXPECT_THROW(SaveTableRows(source, nullptr, {1, 3}, {"a"}, dir.Path("old.csv"), kNoProgress),
                 EWriteError);
    EXPECT_THROW(SaveTableRows(source, nullptr, {1}, {"a"}, dir.Path("old.sdf"), kNoProgress),
                 EWriteError);
    EXPECT_EQ(ReadWholeFile(dir.Path("old.csv")), "old");
    EXPECT_EQ(leftovers(), (std::vector<std::string>{"old.csv", "source.sdf"}));
}

TEST(TableExport, RefusesToWriteOverTheFileItReads) {
    const TempDir dir;
    // Named .csv so that the refusal cannot come from the extension.
    const std::string source = dir.Write("source.csv", TwoRecords("x"));
    try {
        SaveTableRows(source, nullptr, {1}, {"a"}, source, kNoProgress);
        FAIL() << "saved over its source";
    } catch (const EWriteError& refused) {
        EXPECT_NE(refused.Message().find("is the file being viewed"), std::string::npos)
            << refused.Message();
    }
    EXPECT_EQ(ReadWholeFile(source), TwoRecords("x"));
}

} // namespace
