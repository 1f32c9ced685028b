// FindMolfile over tables of view lines: where a molfile starts and ends, and when there is none.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sd/Molfile.h"

using Lines = std::vector<std::string>;
using Outcome = MolfileSearch::Outcome;

namespace {

// The callback returns views into lines, so lines has to stay alive and unchanged during the
// search.
MolfileSearch Find(const Lines& lines) {
    return FindMolfile(lines.size(), [&](std::size_t i) { return std::string_view(lines[i]); });
}

// Each line gets a line feed, the last one too, which is the form in which FindMolfile returns a
// molfile.
std::string Joined(const Lines& lines) {
    std::string text;
    for (const std::string& line : lines) {
        text += line + "\n";
    }
    return text;
}

const Lines kV2000 = {
    "ethanol",
    "  sdview  2D",
    "",
    "  3  2  0  0  0  0            999 V2000",
    "    0.0000    0.0000    0.0000 C   0  0",
    "    1.2990    0.7500    0.0000 C   0  0",
    "    2.5981    0.0000    0.0000 O   0  0",
    "  1  2  1  0",
    "  2  3  1  0",
    "M  END",
};
// The blanks after the stamp and the two empty header lines are deliberate: neither may keep the
// molfile from being found.
const Lines kV3000 = {
    "water",
    "",
    "",
    "  0  0  0     0  0            999 V3000  ",
    "M  V30 BEGIN CTAB",
    "M  V30 COUNTS 1 0 0 0 0",
    "M  V30 BEGIN ATOM",
    "M  V30 1 O 0 0 0 0",
    "M  V30 END ATOM",
    "M  V30 END CTAB",
    "M  END",
};
// These lines follow the closing line of a molfile and must not appear in the result.
const Lines kFields = {"> <id>", "17", "", "$$$$"};

Lines Concat(std::initializer_list<Lines> parts) {
    Lines all;
    for (const Lines& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

// The parameter is a copy, so the shared constant stays as it is. At least four lines are
// required, since the one at index 3 is replaced by a counts line of bare numbers.
Lines WithoutStamp(Lines lines) {
    lines[3] = "  3  2  0  0  0  0  0  0  0  0  1";
    return lines;
}

} // namespace

TEST(Molfile, FindsTheFirstMolfileFromItsHeaderToMEnd) {
    struct Case {
        const char* name;
        Lines view;
        Outcome outcome;
        std::string molfile;
    };
    // A counts line without a stamp is accepted only as the fourth line of the view: one more line
    // in front turns the same molfile into None. A stamped one is found further down, but needs
    // three header lines before it and real counts on its line. Line feeds inside a view line
    // separate lines as well. A missing closing line gives Unfinished and no text.
    const Case cases[] = {
        {"SD record", Concat({kV2000, kFields}), Outcome::Found, Joined(kV2000)},
        {"V3000 record", Concat({kV3000, kFields}), Outcome::Found, Joined(kV3000)},
        {"the first of two", Concat({kV3000, kFields, kV2000}), Outcome::Found, Joined(kV3000)},
        {"after text lines", Concat({{"notes", "more"}, kV2000, {"tail"}}), Outcome::Found,
         Joined(kV2000)},
        {"LF-ended file read as one line",
         {Joined(Concat({kV2000, kFields}))},
         Outcome::Found,
         Joined(kV2000)},
        {"split across view lines by LF",
         {kV2000[0] + "\n" + kV2000[1], kV2000[2] + "\n" + kV2000[3] + "\n" + kV2000[4],
          Joined(Lines(kV2000.begin() + 5, kV2000.end()))},
         Outcome::Found,
         Joined(kV2000)},
        {"no version stamp on the fourth line", WithoutStamp(kV2000), Outcome::Found,
         Joined(WithoutStamp(kV2000))},
        {"no stamp further down", Concat({{"x"}, WithoutStamp(kV2000)}), Outcome::None, ""},
        {"stamp on a line with no counts",
         {"a", "b", "c", "use V2000", "M  END"},
         Outcome::None,
         ""},
        {"counts line with no header before it", Lines(kV2000.begin() + 3, kV2000.end()),
         Outcome::None, ""},
        {"text file", {"line 1", "line 2", "line 3", "line 4"}, Outcome::None, ""},
        {"a column of numbers", {"  1", "  2", "  3", "  4  5", "  6"}, Outcome::None, ""},
        {"a table of numbers",
         {"  1  2  3", "  4  5  6", "  7  8  9", " 10 11 12 13 14 15 16 17 18 19 20 21"},
         Outcome::None,
         ""},
        {"empty view", {}, Outcome::None, ""},
        {"no M  END", Lines(kV2000.begin(), kV2000.end() - 1), Outcome::Unfinished, ""},
    };
    for (const Case& c : cases) {
        const MolfileSearch search = Find(c.view);
        EXPECT_EQ(search.outcome, c.outcome) << c.name;
        EXPECT_EQ(search.molfile, c.molfile) << c.name;
    }
}

TEST(Molfile, AMolfileOverTheLimitIsNotTaken) {
    const std::string atom =
        "    0.0000    0.0000    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0";
    Lines view(kV2000.begin(), kV2000.begin() + 4);
    // Atoms go in by the thousand because Joined rebuilds the whole text for every check. The loop
    // ends at or above the limit, and the closing line then adds to it.
    while (Joined(view).size() < kMaxMolfileBytes) {
        view.insert(view.end(), 1000, atom);
    }
    view.emplace_back("M  END");
    EXPECT_EQ(Find(view).outcome, Outcome::TooLarge);

    // A header line alone over the limit.
    Lines longTitle = kV2000;
    // The title fills the limit by itself, so its line feed already goes over.
    longTitle[0] = std::string(kMaxMolfileBytes, 'x');
    EXPECT_EQ(Find(longTitle).outcome, Outcome::TooLarge);

    // Just inside the limit it is still found whole.
    Lines fits(kV2000.begin(), kV2000.begin() + 4);
    // The 7 stands for the closing line, 6 characters and a line feed. From here on size is the
    // joined length including that line, which is added last.
    std::size_t size = Joined(fits).size() + 7;
    // Atoms are added while one more still fits, so the result ends less than one atom line below
    // the limit. The counts line keeps saying 3 atoms, and the molfile is found all the same.
    while (size + atom.size() + 1 <= kMaxMolfileBytes) {
        fits.push_back(atom);
        size += atom.size() + 1;
    }
    fits.emplace_back("M  END");
    ASSERT_LE(Joined(fits).size(), kMaxMolfileBytes);
    EXPECT_EQ(Find(fits).outcome, Outcome::Found);
}
