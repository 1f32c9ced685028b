// The record query: what parses and into which tree, what is refused and where, what a record's
// fields satisfy, and a pass over whole files that finds what a reading of every line finds.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "Compressors.h"
#include "Errors.h"
#include "RDKitData.h"
#include "TempDir.h"
#include "TestText.h"
#include "sd/AtomScreen.h"
#include "sd/FingerprintStore.h"
#include "sd/MatchSet.h"
#include "sd/QueryEval.h"
#include "sd/QueryPass.h"
#include "sd/RecordIndex.h"
#include "sd/RecordScan.h"
#include "sd/ScreenStore.h"

namespace {

// Splits at line feeds without yielding an empty piece after a final one: "a\n\nb\n" gives "a", ""
// and "b". When the last line has no line feed, end is the text's size, start moves one past it
// and the loop ends. Empty text gives no lines.
std::vector<std::string> SplitLines(std::string_view text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        lines.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// Builds a row from one record's text through the same builder that serves the table. The builder
// returns false once it needs no more lines, and the rest is then ignored. The value limit is set
// to the record limit so that long values are not shortened earlier, and the molfile is kept for
// the structure terms.
RecordRow QueryRowOf(std::string_view record) {
    RecordRowBuilder builder({.valueBytes = RecordRowBuilder::kMaxRecordBytes, .molfile = true});
    for (const std::string& line : SplitLines(record)) {
        if (!builder.Add(line)) {
            break;
        }
    }
    return builder.Take();
}

// The records that match, by the table's own reading of every record, line by line.
std::vector<std::uint32_t> MatchesLineByLine(const std::string& path, const RecordQuery& query) {
    RecordRowReader reader(path);
    std::vector<std::uint32_t> matches;
    std::uint32_t record = 0;
    for (const RecordRow& row : reader.Read(nullptr, 1, std::numeric_limits<std::int64_t>::max())) {
        // The number rises for every row, matching or not, because record terms compare with the
        // record's place in the file. Counting starts at 1.
        if (query.Matches(row, ++record)) {
            matches.push_back(record);
        }
    }
    return matches;
}

// Runs a pass to its end and returns all its match numbers. The loop has no overall time limit, so
// a pass that never ends would hang the test here. The state is checked before the matches are
// read, because a stopped or failed pass could hold just part of them.
std::vector<std::uint32_t> MatchesOfPass(const std::string& path, const std::string& query,
                                         std::size_t blockSize) {
    QueryPass pass(path, RecordQuery(query), nullptr, blockSize);
    while (!pass.WaitFor(std::chrono::seconds(1))) {
    }
    EXPECT_EQ(pass.Now(), RecordPass::State::Done) << MessageOf(pass.Failure());
    return pass.Matches().Numbers(0, pass.Matches().Count());
}

TEST(Query, ParsesIntoTrees) {
    struct Case {
        const char* query;
        const char* tree;
    };
    // The trees show the binding order: not is tightest, then and, then or, and a chain of the
    // same word becomes one node with many children. Keywords lose their case, and numbers are
    // written in a plain form, so -1.5e2 becomes -150. Field names in angle brackets keep their
    // case and may hold blanks or an equals sign. Hence <mw> is a field of the record while a bare
    // mw is a computed property.
    const Case cases[] = {
        {"<A> < 3 and <B> exists", "(and (< <A> 3) (exists <B>))"},
        {"<A><3", "(< <A> 3)"},
        {"<A> <= -1.5e2", "(<= <A> -150)"},
        {"<A> >= +.5", "(>= <A> 0.5)"},
        {"<A> != 0 OR <B> > 1 Or <C> = 2", "(or (!= <A> 0) (> <B> 1) (= <C> 2))"},
        {"<A> = 1 or <B> = 2 and <C> = 3", "(or (= <A> 1) (and (= <B> 2) (= <C> 3)))"},
        {"(<A> = 1 or <B> = 2) and <C> = 3", "(and (or (= <A> 1) (= <B> 2)) (= <C> 3))"},
        {"NOT not <A> missing", "(not (not (missing <A>)))"},
        {"not <A> = 1 and <B> exists", "(and (not (= <A> 1)) (exists <B>))"},
        {"Title CONTAINS \"a \\\"b\\\" \\\\ c\"", "(contains title \"a \\\"b\\\" \\\\ c\")"},
        {"record > 10 and record <= 20", "(and (> record 10) (<= record 20))"},
        {"<r_mmffld_Potential_Energy-OPLS_2005> starts \"-7\"",
         "(starts <r_mmffld_Potential_Energy-OPLS_2005> \"-7\")"},
        {"<a b=c> ends 12", "(ends <a b=c> 12)"},
        {"<A> = \"\"", "(= <A> \"\")"},
        {"\t( ( <A> exists ) )\t", "(exists <A>)"},
        {"<A> contains\"x\"and<B>exists", "(and (contains <A> \"x\") (exists <B>))"},
        {"substructure \"S(=O)(=O)N\"", "(substructure \"S(=O)(=O)N\")"},
        {"SubStructure\"c1ccccc1\" and not substructure \"[N+]\"",
         "(and (substructure \"c1ccccc1\") (not (substructure \"[N+]\")))"},
        {"structure = \"c1ccccc1O\"", "(= structure \"c1ccccc1O\")"},
        {"mw <= 500 and LogP <= 5 and hbd <= 5 and hba <= 10",
         "(and (<= mw 500) (<= logp 5) (<= hbd 5) (<= hba 10))"},
        {"heavy_atoms > 20 or rotatable_bonds<3 or aromatic_rings >= 1 or rings = 0",
         "(or (> heavy_atoms 20) (< rotatable_bonds 3) (>= aromatic_rings 1) (= rings 0))"},
        {"formula starts \"C6\" and smiles contains \"N\" and tpsa missing and charge != 0",
         "(and (starts formula \"C6\") (contains smiles \"N\") (missing tpsa) (!= charge 0))"},
        {"<mw> > 1 and mw > 1", "(and (> <mw> 1) (> mw 1))"},
    };
    for (const Case& test : cases) {
        EXPECT_EQ(TreeText(ParseQuery(test.query)), test.tree) << test.query;
    }
}

TEST(Query, RefusesWithColumnAndSentence) {
    struct Case {
        const char* query;
        std::size_t column;
        const char* message;
    };
    // Columns count from 1. When something is missing at the end, the column is one past the text:
    // the first query has 25 characters and is refused at 26. A name or text that is never closed
    // is reported where it starts, not where the query ends. Words and numbers are taken whole, so
    // "3x" is refused at its 3 and "mw_" is not read as mw.
    const Case cases[] = {
        {"<AMW> > 300 and <AMW> <= ", 26, "Expected a value after '<=' at column 26"},
        {"", 1,
         "Expected a field (<name>, title, record or a property), 'substructure', 'structure', "
         "'not' or '(' at column 1"},
        {"<A> = 1 and", 12,
         "Expected a field (<name>, title, record or a property), 'substructure', 'structure', "
         "'not' or '(' at column 12"},
        {"energy < 3", 1,
         "Expected a field (<name>, title, record or a property), 'substructure', 'structure', "
         "'not' or '(' at column 1"},
        {"<A = 3", 1, "Expected '>' to end the field name that starts at column 1"},
        {"<A> 3", 5, "Expected an operator after '<A>' at column 5"},
        {"title has \"x\"", 7, "Expected an operator after 'title' at column 7"},
        {"<A> containing \"x\"", 5, "Expected an operator after '<A>' at column 5"},
        {"<A> = 3x", 7, "Expected a value after '=' at column 7"},
        {"<A> = inf", 7, "Expected a value after '=' at column 7"},
        {"<A> = 0x10", 7, "Expected a value after '=' at column 7"},
        {"<A> contains x", 14, "Expected a value after 'contains' at column 14"},
        {"<A> = \"abc", 7, "Expected '\"' to end the text that starts at column 7"},
        {"<A> = \"a\\nb\"", 9, "Expected '\"' or '\\' after the backslash at column 9"},
        {"(<A> exists", 12, "Expected ')' to close the '(' at column 12"},
        {"<A> exists)", 11, "Expected 'and', 'or' or the end of the query at column 11"},
        {"<A> exists <B> exists", 12, "Expected 'and', 'or' or the end of the query at column 12"},
        {"substructure c1ccccc1", 14,
         "Expected a SMARTS pattern in double quotes after 'substructure' at column 14"},
        {"substructure", 13,
         "Expected a SMARTS pattern in double quotes after 'substructure' at column 13"},
        {"structure contains \"CC\"", 11, "Expected '=' after 'structure' at column 11"},
        {"structure = CCO", 13, "Expected a SMILES in double quotes after '=' at column 13"},
        {"mw_ > 3", 1,
         "Expected a field (<name>, title, record or a property), 'substructure', 'structure', "
         "'not' or '(' at column 1"},
        {"mw 300", 4, "Expected an operator after 'mw' at column 4"},
        {"<A> = 1 and or <B> = 2", 13,
         "Expected a field (<name>, title, record or a property), 'substructure', 'structure', "
         "'not' or '(' at column 13"},
    };
    for (const Case& test : cases) {
        try {
            // Reaching the line after this call means that the query was accepted, which has to
            // count as a failure in itself; otherwise the checks in the handler would silently not
            // run.
            ParseQuery(test.query);
            ADD_FAILURE() << "parsed: " << test.query;
        } catch (const EQueryError& refused) {
            EXPECT_EQ(refused.Column(), test.column) << test.query;
            EXPECT_EQ(refused.Message(), test.message) << test.query;
        }
    }
}

TEST(Query, RecordsSatisfyTermsByTheirValues) {
    struct Case {
        const char* record;
        const char* query;
        bool matches;
    };
    // The blanks around the value are trimmed before it is compared. The same value serves as the
    // number -150 and as the text "-1.5e2", depending on the operator and on whether the query's
    // value is quoted.
    const char* const energy = "mol\n> <E>\n  -1.5e2 \n\n$$$$";
    const char* const text = "Aspirin\n> <id>\nZinc-12\n\n> <note>\nfirst line\nsecond\n\n$$$$";
    // The field occurs twice, and a term holds when one of its values satisfies it. Each term
    // chooses separately, so <C> = 10 and <C> < 5 is true: 10 answers the first term and 1 the
    // second.
    const char* const twice = "r\n> <C>\n10\n\n> <C>\n1\n\n$$$$";
    const char* const empty = "r\n> <E>\n\n> <F>\n  \n$$$$";
    // A value that is not a number, such as "1,5", fails every numeric comparison, != included. A
    // missing field does too, so <missing> != 1 is false while not <missing> = 1 is true. Text is
    // compared without regard to case and character by character, which puts "zinc-12" before
    // "zinc-2". An empty needle matches nothing. A header must begin with '>' and cannot be the
    // record's first line, which is the title.
    const Case cases[] = {
        {energy, "<E> = -150", true},
        {energy, "<E> < -100", true},
        {energy, "<E> >= -150 and <E> <= -149.5", true},
        {energy, "<E> > -150", false},
        {energy, "<E> != 1", true},
        {energy, "<E> = \"-1.5E2\"", true},
        {energy, "<E> starts \"-1.5\" and <E> ends \"e2\"", true},
        {energy, "<E> contains 1.5", true},
        {"r\n> <E>\n+2\n\n", "<E> = 2", true},
        {"r\n> <E>\n1,5\n\n", "<E> < 10 or <E> >= 10 or <E> != 10", false},
        {"r\n> <E>\n1,5\n\n", "<E> = \"1,5\"", true},
        {"r\n> <E>\n12 mg\n\n", "<E> > 1", false},
        {text, "<id> = \"ZINC-12\"", true},
        {text, "<id> > \"ZINC\" and <id> < \"ZINC-2\"", true},
        {text, "<id> contains \"nc-1\"", true},
        {text, "<id> contains \"\"", false},
        {text, "<id> starts \"\" or <id> ends \"\"", false},
        {text, "<id> = 12", false},
        {text, "<id> ends 12", true},
        {text, "<note> = \"FIRST LINE\nSECOND\"", true},
        {text, "<note> ends \"second\" and <note> contains \"line\"", true},
        {text, "title = \"aspirin\"", true},
        {"  Aspirin \t\n$$$$", "title = \"aspirin\"", true},
        {text, "<Id> exists", false},
        {text, "<missing> missing and not <missing> exists", true},
        {text, "not <missing> = 1", true},
        {text, "<missing> != 1", false},
        {text, "not <missing> contains \"x\"", true},
        {twice, "<C> = 1", true},
        {twice, "<C> = 10 and <C> < 5", true},
        {twice, "<C> > 10", false},
        {empty, "<E> exists and <F> exists", true},
        {empty, "<E> = \"\" and <F> = \"\"", true},
        {empty, "<E> != 0 or <E> contains \" \"", false},
        {"r\n  <E>\n1\n\n$$$$", "<E> exists", false},
        {"r\n> E\n1\n\n$$$$", "<E> exists", false},
        {"> <E>\n1\n$$$$", "<E> exists", false},
        {"r\n> <E>\n1\n> <F>\n2\n$$$$", "<E> = 1 and <F> = 2", true},
        {"r\n> <E>\n1\n$$$$", "<E> = 1", true},
    };
    for (const Case& test : cases) {
        EXPECT_EQ(RecordQuery(test.query).Matches(QueryRowOf(test.record), 1), test.matches)
            << test.query << " on " << test.record;
    }
}

TEST(Query, RecordNumbersCompareAsNumbersAndAsText) {
    const RecordRow row = QueryRowOf("r\n$$$$");
    EXPECT_TRUE(RecordQuery("record = 12").Matches(row, 12));
    EXPECT_FALSE(RecordQuery("record > 12").Matches(row, 12));
    // Quotes turn the comparison into one of text: "12" comes after "100" because '2' is greater
    // than '0' in the second place, although the number 12 is smaller.
    EXPECT_TRUE(RecordQuery("record > \"100\"").Matches(row, 12));
    EXPECT_TRUE(RecordQuery("record ends 2 and record exists").Matches(row, 12));
}

TEST(Query, AsksEachPatternAndPropertyOnceAndKeepsTheirCase) {
    const RecordQuery query("substructure \"c1ccccc1\" or substructure \"C1CCCCC1\" or "
                            "structure = \"CCO\" or (mw > 1 and mw < 2 and smiles ends \"o\") "
                            "or substructure \"c1ccccc1\" and <mw> exists");
    const StructureQuestion& question = query.Question();
    // The pattern used twice is asked once, in the order of first use. Case must survive here,
    // unlike in text values, because c and C are different atoms in SMARTS: aromatic and aliphatic
    // carbon.
    EXPECT_EQ(question.patterns, (std::vector<std::string>{"c1ccccc1", "C1CCCCC1"}));
    EXPECT_EQ(question.identities, (std::vector<std::string>{"CCO"}));
    // mw is listed once although two terms use it. The bracketed <mw> adds nothing here and shows
    // up among the field names instead.
    EXPECT_EQ(question.properties, (std::vector<std::string>{"mw", "smiles"}));
    EXPECT_EQ(query.FieldNames(), (std::vector<std::string>{"mw"}));
    EXPECT_TRUE(RecordQuery("<A> exists").Question().Empty());
}

TEST(Query, StructureTermsAndPropertiesHoldByTheRecordsAnswer) {
    // The answer's lists are matched by position: matches follows the question's patterns,
    // identical its identities and values its properties. The two entries in matches therefore
    // belong to "c" and "[N+]".
    StructureAnswer answered;
    answered.matches = {true, false};
    answered.identical = {false};
    // mw, formula, charge, smiles, as the question below asks them.
    answered.values = {"342.5", "C20H22N2O3", "-1", "CC(=O)[O-]"};
    StructureAnswer unreadable;
    unreadable.outcome = StructureAnswer::Outcome::Unreadable;
    StructureAnswer timedOut;
    timedOut.outcome = StructureAnswer::Outcome::TimedOut;
    // Sets the order of the question, and holds for no record.
    const std::string question = "(<none> exists and (substructure \"c\" or substructure "
                                 "\"[N+]\" or structure = \"CCO\" or mw exists or formula "
                                 "exists or charge exists or smiles exists)) or ";
    struct Case {
        const StructureAnswer* answer;
        const char* query;
        bool matches;
    };
    // Without a usable answer, whether unreadable, timed out or absent, structure terms are false
    // and properties are missing. Negation still applies on top: not substructure "c" holds for an
    // unreadable molecule, whereas mw != 1 does not, since there is no value to compare.
    const Case cases[] = {
        {&answered, "substructure \"c\"", true},
        {&answered, "substructure \"[N+]\"", false},
        {&answered, "not substructure \"[N+]\" and not structure = \"CCO\"", true},
        {&answered, "mw > 300 and mw <= 342.5 and charge < 0", true},
        {&answered, "mw < 300 or charge = 0", false},
        {&answered, "formula starts \"c20\" and smiles contains \"[o-]\"", true},
        {&answered, "mw exists and not smiles missing", true},
        {&unreadable, "substructure \"c\" or structure = \"CCO\" or mw < 1000", false},
        {&unreadable, "not substructure \"c\" and mw missing and not charge exists", true},
        {&unreadable, "mw != 1", false},
        {&timedOut, "substructure \"c\" or not mw missing", false},
        {nullptr, "substructure \"c\" or mw exists", false},
    };
    // The record has a field of the same name with the value 1. If the property were read from it,
    // mw > 300 would fail and mw missing could not hold.
    const RecordRow row = QueryRowOf("r\n> <mw>\n1\n\n$$$$");
    for (const Case& test : cases) {
        // The prefix fixes the places in the answer. Without it a query on mw and charge would ask
        // for those two alone, and charge would then be compared with the second value, the
        // formula. The parentheses keep an or in the tested query from mixing with the prefix.
        EXPECT_EQ(RecordQuery(question + "(" + test.query + ")").Matches(row, 1, test.answer),
                  test.matches)
            << test.query;
    }
}

TEST(Query, ScreenNeedsTheElementsAPatternPinsItsAtomsToAndThePairsItBonds) {
    struct Case {
        const char* pattern;
        std::map<std::string, int, std::less<>> needed;
        std::vector<std::string> pairs;
    };
    // The needs are a lower limit: asking for too little only costs time, while asking for too
    // much would drop records that match. So lists, negations, wildcards and nested $(...)
    // patterns add no element. Bonds are followed through branches and ring closures:
    // N%(12)CO%(12) closes its ring between N and O and needs "N-O". A dot separates its
    // neighbours, so C.N needs both elements but no pair. "Sc" is read as S followed by an
    // aromatic c.
    const Case cases[] = {
        {"S(=O)(=O)N", {{"N", 1}, {"O", 2}, {"S", 1}}, {"N-S", "O-S"}},
        {"c1ccccc1Cl", {{"C", 6}, {"Cl", 1}}, {"C-C", "C-Cl"}},
        {"[N+](=O)[O-]", {{"N", 1}, {"O", 2}}, {"N-O"}},
        {"[#1][#6;R]%12CC%12", {{"C", 3}, {"H", 1}}, {"H-C", "C-C"}},
        {"N%(12)CO%(12)", {{"C", 1}, {"N", 1}, {"O", 1}}, {"C-N", "C-O", "N-O"}},
        {"C=1CN1", {{"C", 2}, {"N", 1}}, {"C-C", "C-N"}},
        {"[nH]1cc[se]c1", {{"C", 3}, {"N", 1}}, {"C-N", "C-C"}},
        {"Sc", {{"C", 1}, {"S", 1}}, {"C-S"}},
        {"[$(C=O)]O", {{"O", 1}}, {}},
        {"C(O)(N)S", {{"C", 1}, {"N", 1}, {"O", 1}, {"S", 1}}, {"C-N", "C-O", "C-S"}},
        {"[C,N][!C][N&!H0][Na][Br][H][13C]*A", {{"C", 1}}, {}},
        {"O!@;-N~C", {{"C", 1}, {"N", 1}, {"O", 1}}, {"C-N", "N-O"}},
        {"[Cl-].[Cl-]", {{"Cl", 2}}, {}},
        {"C.N", {{"C", 1}, {"N", 1}}, {}},
        // The library reads a pattern up to its first blank.
        {"CC NO", {{"C", 2}}, {"C-C"}},
        // A pattern the screen cannot follow asks for its elements alone.
        {"CHN", {{"C", 1}, {"N", 1}}, {}},
    };
    for (const Case& test : cases) {
        EXPECT_EQ(AtomScreen(test.pattern).Needed(), test.needed) << test.pattern;
        std::vector<std::string> pairs = AtomScreen(test.pattern).NeededPairs();
        std::vector<std::string> expected = test.pairs;
        // The order of the pairs is left open, so both lists are sorted. This does not reorder a
        // name itself: the lighter element has to come first, as in "O-S".
        std::ranges::sort(pairs);
        std::ranges::sort(expected);
        EXPECT_EQ(pairs, expected) << test.pattern;
    }
}

TEST(Query, ScreenedPatternsDecideRecordsWithoutTheirMolecule) {
    const std::string header = "r\n  test\n\n";
    const std::string water = header + "  1  0  0  0  0  0  0  0  0  0999 V2000\n"
                                       "    0.0000    0.0000    0.0000 O   0  0  0  0\nM  END\n";
    const std::string record = water + "> <id>\n7\n\n$$$$";
    const RecordRow row = QueryRowOf(record);
    // The cases below rest on this count: the molecule has one oxygen and no carbon, so the screen
    // can rule out "CO" but not "O".
    ASSERT_EQ(CountAtoms(row.molfile).Elements(),
              (std::map<std::string, int, std::less<>>{{"O", 1}}));
    struct Case {
        const char* query;
        std::optional<bool> decided;
    };
    // Decided works with three values, and an empty result means that the molecule must be read.
    // One false term settles an and, one true term settles an or, whatever the open terms turn out
    // to be. With "CO" ruled out, mw < 100 and substructure "CO" is false, but mw < 100 and not
    // substructure "CO" still depends on mw. A structure term is not screened, so it stays open
    // for the same text.
    const Case cases[] = {
        {"substructure \"CO\"", false},
        {"not substructure \"CO\"", true},
        {"substructure \"O\"", std::nullopt},
        {"substructure \"CO\" or <id> = 7", true},
        {"substructure \"CO\" or <id> = 8", false},
        {"substructure \"O\" and <id> = 8", false},
        {"substructure \"O\" or <id> = 8", std::nullopt},
        {"mw < 100 and not substructure \"CO\"", std::nullopt},
        {"mw < 100 and substructure \"CO\"", false},
        {"structure = \"CO\" or substructure \"CO\"", std::nullopt},
    };
    for (const Case& test : cases) {
        EXPECT_EQ(RecordQuery(test.query).Decided(row, 1), test.decided) << test.query;
    }
    // Without a molfile there are no atoms to count. This is left undecided, not taken as proof
    // that the carbon is missing.
    EXPECT_EQ(RecordQuery("substructure \"CO\"").Decided(QueryRowOf("r\n$$$$"), 1), std::nullopt);
}

TEST(Query, MatchSetGivesTheSameNumbersAsListAndAsBits) {
    struct Case {
        const char* what;
        bool (*matches)(std::uint32_t record);
    };
    // A list takes 4 bytes a match and the bits one bit a record, so they break even at one match
    // in 32. Every third record means 133,332 bytes as a list against 12,500 as bits; one in a
    // hundred means 4,000 against 12,500. In the last case the first block matches fully, which
    // favours the bits, and the 99 blocks without a match then tip the balance to the list.
    const Case cases[] = {
        {"every third: the bits win", [](std::uint32_t record) { return record % 3 == 0; }},
        {"one in a hundred: the list wins", [](std::uint32_t record) { return record % 100 == 0; }},
        {"the first 1000 only: the bits, then the list",
         [](std::uint32_t record) { return record <= 1000; }},
    };
    constexpr std::uint32_t kRecords = 100000;
    constexpr std::uint32_t kBlock = 1000;
    for (const Case& test : cases) {
        MatchSet set;
        std::vector<std::uint32_t> expected;
        for (std::uint32_t first = 1; first <= kRecords; first += kBlock) {
            std::vector<std::uint32_t> matched;
            for (std::uint32_t record = first; record < first + kBlock; ++record) {
                if (test.matches(record)) {
                    matched.push_back(record);
                }
            }
            // The first argument is the last record covered so far, not the last match. It has to
            // be passed for blocks without matches too, since the set learns from it how far the
            // file was read. Blocks arrive in rising order, with Finish after the last one.
            set.Add(first + kBlock - 1, matched);
            expected.insert(expected.end(), matched.begin(), matched.end());
        }
        set.Finish();
        SCOPED_TRACE(test.what);
        EXPECT_EQ(set.Count(), expected.size());
        EXPECT_EQ(set.Numbers(0, expected.size()), expected);
        EXPECT_EQ(set.Numbers(5, 2), (std::vector<std::uint32_t>{expected[5], expected[6]}));
        // A start just past the last match gives an empty result instead of an error.
        EXPECT_TRUE(set.Numbers(expected.size(), 1).empty());
        const std::uint32_t second = expected[1];
        EXPECT_EQ(set.NextAfter(0), expected[0]);
        // Both neighbour searches exclude the record they start from, and that record need not be
        // a match itself. Past either end of the matches they return no value.
        EXPECT_EQ(set.NextAfter(expected[0]), second);
        EXPECT_EQ(set.NextAfter(second - 1), second);
        EXPECT_EQ(set.LastBefore(second + 1), second);
        EXPECT_EQ(set.LastBefore(second), expected[0]);
        EXPECT_EQ(set.LastBefore(expected[0]), std::nullopt);
        EXPECT_EQ(set.NextAfter(expected.back()), std::nullopt);
        EXPECT_EQ(set.LastBefore(kRecords + 10), expected.back());
        for (const std::size_t place :
             {std::size_t{0}, std::size_t{1}, expected.size() / 2, expected.size() - 1}) {
            // The count includes the record asked for: at a match in place p it is p + 1, and one
            // record earlier it is p. For the first match that earlier record may be 0, which
            // counts nothing.
            EXPECT_EQ(set.CountThrough(expected[place]), place + 1);
            EXPECT_EQ(set.CountThrough(expected[place] - 1), place);
        }
        EXPECT_EQ(set.CountThrough(kRecords + 10), expected.size());
        for (const std::uint32_t record : {std::uint32_t{0}, expected[0] - 1, expected[0],
                                           second - 1, second, kRecords, kRecords + 1}) {
            // The range has to be tested separately because all three rules accept 0, which is no
            // record, and the first also accepts numbers past the end.
            EXPECT_EQ(set.Contains(record),
                      test.matches(record) && record >= 1 && record <= kRecords)
                << record;
        }
        // Once finished, the set may take no more than the cheaper form needs: here at most 12,508
        // bytes, or 4 bytes a match when that is less. Spare room left over from growing would
        // break this limit.
        EXPECT_LE(set.MemoryUsed() - sizeof(MatchSet),
                  std::min(expected.size() * 4, std::size_t{kRecords} / 8 + 8));
    }
}

// Records that test the line rules where the pass passes lines unread: headers in values,
// headers without '<', a separator in a header line, a value that runs to the next header, an
// empty last record, a last line without a line end.
constexpr std::string_view kTrickyRecords = "t1\n> <A>\n5\n> <B>\nx\n\n$$$$\n"
                                            "> <A>\n7\n$$$$\n"
                                            "t3\n> <B>\n> <A>\n-2\n\n$$$$\n"
                                            "t4\n>  <A>  (4)\n 3 \n\n> <A> $$$$\n"
                                            "t5\n> A\n1\n> <C> <A>\n9\n\n$$$$\n"
                                            "$$$$\n"
                                            "t7\n> <A>\n\n1\n\n> <B>\nline 1\nline 2\n$$$$\n"
                                            "t8 <A>\n> <B>\n$$x$$$\n> <A>\n4";

// The earlier queries aim at the tricky records: record = 6 selects the one that is empty and has
// no title, and the <B> texts end in a second line or in dollar signs. The later ones name fields
// that those records lack, mix data terms with record numbers, or need no field at all.
const char* const kQueries[] = {
    "<A> exists",
    "<A> missing",
    "<A> > 0",
    "<A> = \"\"",
    "<B> ends \"line 1\nline 2\"",
    "not <A> < 5 and <B> exists",
    "title contains \"t\" or record = 6",
    "<C> exists or <B> ends \"$$\"",
    "<Cluster> = 1 or <ACTIVITY> > 7 or <NUM_RINGS> >= 3",
    "<r_mmffld_Potential_Energy-OPLS_2005> < -80 and not <s_st_Chirality_1> missing",
    "title starts \"ZINC\" or <PUBCHEM_COMPOUND_CID> ends 7 and record > 20",
    "<MODEL.SOURCE> contains \"corina\" and <id> > \"ZINC038\"",
    "record <= 3 or record > 360",
};

// The expected numbers come from the slow reading, once for each query and file, as they do not
// depend on the block size. A difference between two sizes then points at the pass and its
// handling of lines split between blocks.
void ExpectPassAsLineByLine(const std::string& path, const std::vector<std::size_t>& blockSizes) {
    for (const char* query : kQueries) {
        const std::vector<std::uint32_t> expected = MatchesLineByLine(path, RecordQuery(query));
        for (const std::size_t blockSize : blockSizes) {
            EXPECT_EQ(MatchesOfPass(path, query, blockSize), expected)
                << path << " with " << query << " in blocks of " << blockSize;
        }
    }
}

// Lines longer than the table reads: a header's, a value's, and one that holds the separator.
std::string LongLineRecords() {
    // The text alone has exactly the longest length the table reads. As a value of <B> it still
    // counts, while the header with "> <A> " in front is 6 bytes too long and is not taken as a
    // header. The separator inside the third long line does end the record, so t2 is record 2.
    const std::string longText(RecordRowBuilder::kMaxLineBytes, 'x');
    return "t1\n> <A> " + longText + "\n1\n\n> <B>\n" + longText + "\n\n" + longText + "$$$$" +
           longText + "\nt2\n> <A>\n2\n$$$$\n";
}

TEST(Query, PassFindsWhatTheLinesGive) {
    TempDir dir;
    const std::string tricky = dir.Write("tricky.sdf", kTrickyRecords);
    // Record 2 starts with "> <A>", but a first line is the title. In record 5 the header names
    // <C>, and the later <A> on that line is not used. Record 6 is empty.
    EXPECT_EQ(MatchesLineByLine(tricky, RecordQuery("<A> exists")),
              (std::vector<std::uint32_t>{1, 3, 4, 7, 8}));
    // Two records with <A> drop out here: record 3 has -2, and in record 7 a blank line directly
    // after the header makes the value empty, so the 1 below it is not read. Record 8 counts
    // although its last line has no line end.
    EXPECT_EQ(MatchesLineByLine(tricky, RecordQuery("<A> > 0")),
              (std::vector<std::uint32_t>{1, 4, 8}));
    const std::string longLines = dir.Write("long.sdf", LongLineRecords());
    EXPECT_EQ(MatchesLineByLine(longLines, RecordQuery("<A> exists")),
              (std::vector<std::uint32_t>{2}));
    EXPECT_EQ(MatchesLineByLine(longLines, RecordQuery("<B> exists and record = 1")),
              (std::vector<std::uint32_t>{1}));

    // Blocks shorter than a header split every kind of line; a long line is passed where it
    // outgrows the blocks and cut out where a block holds it whole.
    const std::vector<std::size_t> tiny = {7, 4096};
    const std::vector<std::size_t> aroundLongLines = {4096, InputFile::kDefaultBlockSize};
    for (const auto& [name, text, blockSizes] :
         {std::tuple{"tricky", std::string(kTrickyRecords), tiny},
          std::tuple{"long", LongLineRecords(), aroundLongLines},
          std::tuple{"cdk2", ReadWholeFile(SDVIEW_TEST_DATA "/cdk2.sdf"), tiny}}) {
        const std::string crlf = WithLineEnds(text, "\r\n");
        // Each text is tried with both line ends and once compressed. Each file is compared with
        // its own line-by-line reading, so the three forms need no shared list of expected
        // numbers.
        for (const std::string& path :
             {dir.Write(std::string(name) + "-lf.sdf", text),
              dir.Write(std::string(name) + "-crlf.sdf", crlf),
              dir.Write(std::string(name) + "-crlf.sdf.gz", Gzip(crlf))}) {
            ExpectPassAsLineByLine(path, blockSizes);
        }
    }
}

// Their variety needs only blocks that split some lines.
TEST(Query, PassFindsWhatTheLinesGiveInTheSDFilesOfRDKitData) {
    const std::vector<std::string> files = RDKitDataSDFiles();
    // The files come from an installed package. Without them the test is skipped, so it neither
    // fails nor passes as if something had been checked.
    if (files.empty()) {
        GTEST_SKIP() << "rdkit-data is not installed";
    }
    for (const std::string& path : files) {
        ExpectPassAsLineByLine(path, {4096});
    }
}

// A refining pass reads only the earlier matches, through landmarks at every record or a few
// in the file, and keeps what both queries match.
TEST(Query, RefiningPassFindsWhatBothQueriesMatch) {
    TempDir dir;
    const std::string cdk2 = ReadWholeFile(SDVIEW_TEST_DATA "/cdk2.sdf");
    const char* const earlier = "<Cluster> < 10 or title contains \"9\" or <A> exists";
    for (const std::string& path :
         {dir.Write("tricky.sdf", kTrickyRecords), dir.Write("cdk2.sdf", cdk2),
          dir.Write("cdk2-crlf.sdf", WithLineEnds(cdk2, "\r\n")),
          dir.Write("cdk2-crlf.sdf.gz", Gzip(WithLineEnds(cdk2, "\r\n")))}) {
        for (const std::uint64_t spacing : {std::uint64_t{1}, std::uint64_t{16384}}) {
            RecordIndexer indexer(spacing);
            indexer.Start(path, InputFile::kDefaultBlockSize);
            // The index is built in the background. Waiting for its end gives every refining pass
            // the full set of landmarks, so a result does not depend on how far the indexing had
            // come.
            indexer.Index()->WaitForEnd({});
            QueryPass first(path, RecordQuery(earlier), indexer.Index(), 4096);
            EXPECT_TRUE(first.WaitFor(std::chrono::seconds(10)));
            for (const char* query : kQueries) {
                // The refining pass has an index and the earlier matches. It must give ascending
                // file numbers, not places within the earlier list, because they are compared with
                // a reading of the whole file.
                QueryPass refined(path, RecordQuery(query), indexer.Index(), first.Matches(), 4096);
                EXPECT_TRUE(refined.WaitFor(std::chrono::seconds(10)));
                EXPECT_EQ(refined.Now(), RecordPass::State::Done) << MessageOf(refined.Failure());
                // Both queries need their parentheses: several contain an or, which binds more
                // loosely than the joining and and would otherwise let in records that the first
                // query refused.
                EXPECT_EQ(refined.Matches().Numbers(0, refined.Matches().Count()),
                          MatchesLineByLine(path, RecordQuery("(" + std::string(earlier) +
                                                              ") and (" + query + ")")))
                    << path << " with " << query << ", landmarks " << spacing << " apart";
            }
        }
    }
}

TEST(Query, PassStopsWhenAskedAndKeepsTheMatchesFoundSoFar) {
    TempDir dir;
    std::string records;
    for (int i = 1; i <= 200000; ++i) {
        records += "r" + std::to_string(i) + "\n> <N>\n" + std::to_string(i) + "\n\n$$$$\n";
    }
    const std::string path = dir.Write("many.sdf.gz", Gzip(records));
    // Tiny blocks and compressed input slow the pass down, so that the stop arrives well before
    // the last of the 200,000 records. The test relies on this when it expects fewer matches than
    // records.
    QueryPass pass(path, RecordQuery("<N> exists"), nullptr, 64);
    // Waits for the first matches, because the checks below read the front and back of the list,
    // which must not be empty.
    while (pass.Matches().Count() == 0) {
        std::this_thread::yield();
    }
    pass.Stop();
    // The state is read directly after Stop with no further wait, so Stop may return only once the
    // pass has ended. The matches cannot grow after that either. Being stopped is not a failure
    // and leaves none behind.
    EXPECT_EQ(pass.Now(), RecordPass::State::Stopped);
    EXPECT_EQ(pass.Failure(), nullptr);
    const std::size_t found = pass.Matches().Count();
    EXPECT_LT(found, 200000U);
    const std::vector<std::uint32_t> numbers = pass.Matches().Numbers(0, found);
    EXPECT_EQ(numbers.front(), 1U);
    // Every record matches, so the matches up to the stop are 1, 2, 3 and so on. A last number
    // equal to their count shows that no block was lost or added out of turn.
    EXPECT_EQ(numbers.back(), found);
}

// Answers "hit" records as matching, and gives fingerprints that show so: a hit's covers the
// pattern's, a miss's does not. Counts the molecules it was asked about.
class FingerprintOracle : public StructureOracle {
public:
    // Prepares one fingerprint for each pattern, but only if the question asks for them; otherwise
    // the list is empty and there is nothing to screen by. Answer uses the stored flag, so Check
    // has to run first.
    void Check(const StructureQuestion& question) override {
        fingerprints_ = question.fingerprints;
        patternPrints_.assign(fingerprints_ ? question.patterns.size() : 0, Print('\x01'));
    }
    const std::vector<std::string>& PatternFingerprints() const override { return patternPrints_; }
    std::vector<StructureAnswer> Answer(const std::vector<StructureRequest>& requests,
                                        const std::stop_token& /*stop*/) override {
        std::vector<StructureAnswer> answers;
        for (const StructureRequest& request : requests) {
            const bool hit = request.molfile.starts_with("hit");
            StructureAnswer& answer = answers.emplace_back();
            answer.matches = {hit};
            if (fingerprints_ && request.fingerprint) {
                // A fingerprint covers the pattern's when it has all of its bits. The pattern's
                // bytes are 1: a hit's 3 contains that bit, a miss's 2 does not.
                answer.fingerprint = Print(hit ? '\x03' : '\x02');
            }
        }
        asked += requests.size();
        return answers;
    }
    // Counts molecules, not calls. The test sets it to 0 before each pass and reads it after the
    // pass has ended, which shows how many records the screen let through.
    std::size_t asked = 0;

private:
    static std::string Print(char byte) { return std::string(kFingerprintBytes, byte); }
    bool fingerprints_ = false;
    std::vector<std::string> patternPrints_;
};

TEST(Query, LaterPassesScreenByTheFingerprintsLearntWhileTheFileIsTheSame) {
    const auto records = [](std::initializer_list<const char*> titles) {
        std::string text;
        for (const char* title : titles) {
            text += std::string(title) +
                    "\n  test\n\n  1  0  0  0  0  0  0  0  0  0999 V2000\n"
                    "    0.0000    0.0000    0.0000 O   0  0  0  0\nM  END\n$$$$\n";
        }
        return text;
    };
    TempDir dir;
    const std::string path =
        dir.Write("water.sdf", records({"hit 1", "miss 2", "miss 3", "hit 4"}));
    const auto oracle = std::make_shared<FingerprintOracle>();
    const auto learnt = std::make_shared<FingerprintStore>();
    // Runs one query and returns its matches with the number of molecules asked about. The oracle
    // and the store live outside the lambda, so whatever one run learns is there for the next,
    // although each run has a new pass.
    const auto pass = [&](const char* query) {
        oracle->asked = 0;
        QueryPass run(path, RecordQuery(query), nullptr, InputFile::kDefaultBlockSize, oracle, {},
                      learnt);
        EXPECT_TRUE(run.WaitFor(std::chrono::seconds(10)));
        EXPECT_EQ(run.Now(), RecordPass::State::Done) << MessageOf(run.Failure());
        return std::make_pair(run.Matches().Numbers(0, 10), oracle->asked);
    };
    using Run = std::pair<std::vector<std::uint32_t>, std::size_t>;
    // Nothing is known yet, so all four molecules go to the oracle, and their fingerprints are
    // stored along the way.
    EXPECT_EQ(pass("substructure \"O\""), (Run{{1, 4}, 4}));
    EXPECT_EQ(learnt->Count(), 4);
    // Only the hits' fingerprints cover the pattern's.
    EXPECT_EQ(pass("substructure \"O\""), (Run{{1, 4}, 2}));
    // The screen also settles the negated term: records 2 and 3 cannot contain the pattern and
    // match without being asked about. The two molecules still sent are 1 and 4, which the screen
    // cannot decide.
    EXPECT_EQ(pass("not substructure \"O\""), (Run{{2, 3}, 2}));
    // Properties are not screened, and ask for no fingerprints.
    EXPECT_EQ(pass("charge missing"), (Run{{}, 4}));
    EXPECT_EQ(learnt->Count(), 4);
    // A file changed is another file: what was learnt of it is dropped.
    dir.Write("water.sdf", records({"hit 1", "miss 2", "miss 3", "hit 4", "miss 5"}));
    // All five molecules are asked about again, the unchanged four included, because the store is
    // valid for the file as a whole and not for single records.
    EXPECT_EQ(pass("substructure \"O\""), (Run{{1, 4}, 5}));
    EXPECT_EQ(learnt->Count(), 5);
    EXPECT_LE(learnt->MemoryUsed(), sizeof(FingerprintStore) + 5 * 300 + 4096 * kFingerprintBytes);
}

// Matches a pattern that is an element's symbol where the molfile has an atom of it.
class ElementOracle : public StructureOracle {
public:
    void Check(const StructureQuestion& question) override { patterns_ = question.patterns; }
    const std::vector<std::string>& PatternFingerprints() const override { return none_; }
    std::vector<StructureAnswer> Answer(const std::vector<StructureRequest>& requests,
                                        const std::stop_token& /*stop*/) override {
        std::vector<StructureAnswer> answers;
        for (const StructureRequest& request : requests) {
            StructureAnswer& answer = answers.emplace_back();
            for (const std::string& pattern : patterns_) {
                // The blanks around the symbol make it match as a whole word in the atom line, so
                // a search for "O" does not find the letter inside another word.
                answer.matches.push_back(request.molfile.find(" " + pattern + " ") !=
                                         std::string_view::npos);
            }
        }
        return answers;
    }

private:
    std::vector<std::string> patterns_;
    std::vector<std::string> none_;
};

TEST(Query, LaterPassesScreenByTheSummariesKeptAndReadOnlyTheirCandidates) {
    // Records long enough that a few read through the index cost less than the whole file.
    const auto record = [](int number, const char* element) {
        char atom[64];
        // The symbol is padded to three columns, so "O" and "Br" give lines of equal length. The
        // rewrite further down depends on this. A line has 46 characters and fits the buffer.
        std::snprintf(atom, sizeof(atom), "    0.0000    0.0000    0.0000 %-3s 0  0  0  0\n",
                      element);
        return "r" + std::to_string(number) +
               "\n  test\n\n  1  0  0  0  0  0  0  0  0  0999 V2000\n" + atom + "M  END\n> <n>\n" +
               std::to_string(number) + "\n\n> <pad>\n" + std::string(900, 'x') + "\n\n$$$$\n";
    };
    std::string text;
    for (int number = 1; number <= 400; ++number) {
        // Record 100 gets Br, records 200 and 201 get Cl, and the other 397 get O. Few records
        // with a rare element are what makes reading just the candidates worthwhile.
        text += record(number, number == 100                           ? "Br"
                               : number / 100 == 2 && number % 100 < 2 ? "Cl"
                                                                       : "O");
    }
    TempDir dir;
    const std::string path = dir.Write("atoms.sdf", text);
    RecordIndexer indexer;
    indexer.Start(path, InputFile::kDefaultBlockSize);
    indexer.Index()->WaitForEnd({});
    const auto oracle = std::make_shared<ElementOracle>();
    // The store is a parameter so that the same query can run with the summaries and, given a null
    // pointer, without them. No fingerprint store is passed, which leaves the summaries as the
    // only thing kept between passes.
    const auto pass = [&](const std::string& query, const std::shared_ptr<ScreenStore>& kept) {
        QueryPass run(path, RecordQuery(query), indexer.Index(), InputFile::kDefaultBlockSize,
                      oracle, {}, nullptr, kept);
        EXPECT_TRUE(run.WaitFor(std::chrono::seconds(10)));
        EXPECT_EQ(run.Now(), RecordPass::State::Done) << MessageOf(run.Failure());
        return run.Matches().Numbers(0, 1000);
    };
    const auto kept = std::make_shared<ScreenStore>();
    // This first run fills the store with a summary for each of the 400 records, including the
    // three that do not match. The runs below with the same store depend on it.
    EXPECT_EQ(pass("substructure \"O\"", kept).size(), 397U);
    EXPECT_EQ(kept->Count(), 400);
    EXPECT_LE(kept->MemoryUsed(), sizeof(ScreenStore) + 2 * 400 * sizeof(AtomSummary));
    // Data terms keep deciding first: a record the screen drops may still match through them.
    const struct {
        const char* query;
        std::vector<std::uint32_t> matches;
    } cases[] = {
        {"substructure \"Br\"", {100}},
        {"substructure \"Cl\" and <n> > 200", {201}},
        {"substructure \"Br\" or <n> = 5", {5, 100}},
        {"not substructure \"O\"", {100, 200, 201}},
        {"substructure \"Cl\" or substructure \"Br\"", {100, 200, 201}},
    };
    for (const auto& test : cases) {
        EXPECT_EQ(pass(test.query, kept), test.matches) << test.query;
        // The same query without the store must give the same matches: the summaries may save
        // reading but must not change a result. Record 5, for example, has no Br and still matches
        // through <n> = 5.
        EXPECT_EQ(pass(test.query, nullptr), test.matches) << test.query;
    }
    // A record rewritten in place, its file's identity kept, shows that the pass screened it by
    // its summary and did not read it.
    const auto written = std::filesystem::last_write_time(path);
    {
        // Opening for both reading and writing keeps the existing content, where writing alone
        // would empty the file. Binary mode makes the offsets in the file agree with those in
        // text.
        std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
        // The search starts at the title of record 300, so it finds that record's atom and not an
        // earlier one. Both strings have 5 characters, so the size of the file and the places of
        // all later records stay the same.
        const std::size_t at = text.find(" O   ", text.find("\nr300\n"));
        file.seekp(std::streamoff(at));
        file.write(" Br  ", 5);
    }
    // The stream is closed by the end of its block before the time is set back. A write that
    // reached the file later would change the time again, and the file would no longer pass for
    // the same one.
    std::filesystem::last_write_time(path, written);
    EXPECT_EQ(pass("substructure \"Br\"", kept), (std::vector<std::uint32_t>{100}));
    // Without the summaries the pass reads the changed record and finds its new Br, which proves
    // that the rewrite worked and that the run before left the record unread.
    EXPECT_EQ(pass("substructure \"Br\"", nullptr), (std::vector<std::uint32_t>{100, 300}));
}

TEST(Query, PassOfAMissingFileFails) {
    TempDir dir;
    // A file that cannot be opened does not make the constructor throw. The pass ends in the
    // Failed state, keeps the exception for Failure, and its empty match set can still be read.
    QueryPass pass(dir.Path("records.sdf"), RecordQuery("<A> exists"));
    EXPECT_TRUE(pass.WaitFor(std::chrono::seconds(10)));
    EXPECT_EQ(pass.Now(), RecordPass::State::Failed);
    EXPECT_EQ(MessageOf(pass.Failure()), "File not found");
    EXPECT_EQ(pass.Matches().Count(), 0U);
}

} // namespace
