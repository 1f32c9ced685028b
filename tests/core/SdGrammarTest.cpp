// The SD grammar's lines, each through the users that share it: the table's rows beside the sort
// pass's header search, and the table's molfile beside the view's.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "RowOf.h"
#include "TempDir.h"
#include "sd/Molfile.h"
#include "sd/RecordRows.h"
#include "sd/SdGrammar.h"
#include "sd/SortPass.h"

// Each case line goes through three users: DataFieldName directly, a single record read by RowOf,
// and a file of all the cases sorted by SortPass. Record numbers start at 1 and follow the order
// of the table.
TEST(SdGrammar, ADataHeaderNamesItsFieldForTheRowsAndForTheSortPass) {
    struct Case {
        // A name runs from the opening bracket to the first closing one, so "><f>x>" gives f. An
        // empty name is still a name, while nullopt means the line is no data header.
        std::string_view line;
        std::optional<std::string_view> name;
    };
    const Case cases[] = {
        {"> <f>", "f"},        {">  <f> (12)", "f"},   {"><f>x>", "f"},
        {"> <ff>", "ff"},      {"> <>", ""},           {" > <f>", std::nullopt},
        {"> f", std::nullopt}, {"> <f", std::nullopt}, {"<f>", std::nullopt},
    };
    std::string file;
    std::vector<std::uint32_t> expected;
    // Holds the records without a field f, both the rejected lines and those naming ff or nothing.
    // They are expected after the sorted ones, in file order.
    std::vector<std::uint32_t> missing;
    for (std::uint32_t record = 1; const Case& c : cases) {
        EXPECT_EQ(DataFieldName(c.line), c.name) << c.line;
        const RecordRow row = RowOf({"title", std::string(c.line), "value", "", "$$$$"});
        if (c.name) {
            // The assert ends the test on null, before the next line dereferences the pointer.
            ASSERT_NE(row.Field(*c.name), nullptr) << c.line;
            EXPECT_EQ(row.Field(*c.name)->value, "value") << c.line;
        } else {
            EXPECT_TRUE(row.fields.empty()) << c.line;
        }
        // Sorted by field f, descending values make the headers of f come in reverse order.
        const std::uint32_t value = static_cast<std::uint32_t>(std::size(cases)) - record;
        file +=
            "title\r\n" + std::string(c.line) + "\r\n" + std::to_string(value) + "\r\n\r\n$$$$\r\n";
        (c.name == "f" ? expected : missing).push_back(record);
        ++record;
    }
    // Records 1, 2 and 3 carry f with values 8, 7 and 6, so the full order is 3, 2, 1, then 4 to
    // 9.
    std::ranges::reverse(expected);
    expected.insert(expected.end(), missing.begin(), missing.end());
    // Declared before the pass, so it is destroyed after it.
    TempDir dir;
    SortPass pass(dir.Write("headers.sdf", file), nullptr, SortColumn{false, "f"}, false);
    ASSERT_TRUE(pass.WaitFor(std::chrono::seconds(10)));
    EXPECT_EQ(pass.Order(), expected);
}

// The view draws the molfile on show by the same limit and the same last line as the table's row.
TEST(SdGrammar, AMolfileOfExactlyTheLimitIsTakenByTheViewAndTheTableAndOneByteMoreByNeither) {
    const std::vector<std::string> body = {
        "  program", "", "  1  0  0  0  0  0  0  0  0  0999 V2000",
        "    0.0000    0.0000    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0",
        std::string(MolfileEnd)};
    std::size_t bodyBytes = 0;
    for (const std::string& line : body) {
        // The extra byte is the line's newline; the last line's counts too.
        bodyBytes += line.size() + 1;
    }
    for (const std::size_t over : {std::size_t{0}, std::size_t{1}}) {
        std::vector<std::string> lines = {
            std::string(kMaxMolfileBytes - bodyBytes - 1 + over, 't')};
        lines.insert(lines.end(), body.begin(), body.end());
        const MolfileSearch search =
            FindMolfile(lines.size(), [&](std::size_t i) { return std::string_view(lines[i]); });
        // Added only after the search, which therefore sees the molfile's lines alone, while RowOf
        // gets a whole record.
        lines.emplace_back(RecordSeparator);
        const RecordRow row = RowOf(lines);
        if (over == 0) {
            EXPECT_EQ(search.outcome, MolfileSearch::Outcome::Found);
            EXPECT_EQ(search.molfile.size(), kMaxMolfileBytes);
            EXPECT_EQ(row.molfile, search.molfile);
        } else {
            EXPECT_EQ(search.outcome, MolfileSearch::Outcome::TooLarge);
            EXPECT_TRUE(row.molfile.empty());
        }
    }
}
