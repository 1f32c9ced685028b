// The picture's highlight: exactly the atoms and bonds of every match of the pattern, as the
// chemistry library's Python bindings find them in the record's molecule; none for a pattern that
// does not parse or does not match, and the picture drawn all the same.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "DepictSupport.h"
#include "HelperProtocol.h"

namespace {

// The library draws a highlighted atom as an ellipse under it, and a highlighted bond as a filled
// band in the highlight's colour.
std::set<int> HighlightedAtoms(const std::string& svg) {
    std::set<int> atoms;
    for (std::size_t at = svg.find("<ellipse"); at != std::string::npos;
         at = svg.find("<ellipse", at + 1)) {
        const std::string element = svg.substr(at, svg.find('>', at) - at);
        const std::size_t atom = element.find("class='atom-");
        if (atom != std::string::npos) {
            atoms.insert(std::stoi(element.substr(atom + 12)));
        }
    }
    return atoms;
}

std::set<int> HighlightedBonds(const std::string& svg) {
    std::set<int> bonds;
    for (std::size_t at = svg.find("<path class='bond-"); at != std::string::npos;
         at = svg.find("<path class='bond-", at + 1)) {
        const std::string element = svg.substr(at, svg.find('>', at) - at);
        if (element.find("fill:#FF7F7F") != std::string::npos) {
            bonds.insert(std::stoi(element.substr(18)));
        }
    }
    return bonds;
}

struct Case {
    int record;
    std::string pattern;
    std::set<int> atoms;
    std::set<int> bonds;
};

// From the library's Python bindings: the union of GetSubstructMatches over the record as
// SDMolSupplier reads it, and the bonds between each match's atoms that the pattern's bonds map
// to. The drawing keeps those atom and bond numbers, as it leaves out only the hydrogens.
const std::vector<Case>& Cases() {
    static const std::vector<Case> cases = {
        {18, "S(=O)(=O)N", {1, 2, 3, 4}, {1, 2, 3}},
        {25, "S(=O)(=O)N", {19, 20, 21, 22}, {22, 23, 24}},
        // Two rings: both matches.
        {25,
         "c1ccccc1",
         {0, 1, 2, 3, 4, 5, 9, 10, 11, 12, 13, 14},
         {0, 1, 2, 3, 5, 6, 12, 13, 14, 15, 17, 18}},
        {18, "[NX3;H2,H1]", {1, 20, 25}, {}},
        {1, "[NX3;H2,H1]", {16}, {}},
        {1, "S(=O)(=O)N", {}, {}},
        {18, "C(", {}, {}},
        {18, "", {}, {}},
    };
    return cases;
}

std::string Request(std::uint64_t id, const std::string& pattern, const std::string& molfile) {
    return BatchRequestLine({id, molfile.size(), pattern.size()}) + pattern + molfile;
}

// The pictures of the batch's answers, in order.
std::vector<std::string> Pictures(const std::string& out) {
    std::vector<std::string> pictures;
    for (std::size_t at = 0; at < out.size();) {
        const std::size_t end = out.find('\n', at);
        const auto header = ParseBatchAnswer(std::string_view(out).substr(at, end - at));
        if (!header || header->kind != BatchAnswerKind::Picture) {
            ADD_FAILURE() << out.substr(at, 200);
            break;
        }
        pictures.push_back(out.substr(end + 1, header->length));
        at = end + 1 + header->length;
    }
    return pictures;
}

} // namespace

TEST(Highlight, TheOneShotRunHighlightsEveryMatchOfThePattern) {
    const std::vector<std::string> sample = SampleMolfiles();
    for (const Case& c : Cases()) {
        std::vector<std::string> arguments = {SDVIEW_DEPICT_PROGRAM, "200", "150"};
        if (!c.pattern.empty()) {
            arguments.insert(arguments.begin() + 1, {"--highlight", c.pattern});
        }
        const ProgramRun run = RunProgram(arguments, sample[std::size_t(c.record) - 1]);
        EXPECT_EQ(run.exitCode, 0) << c.pattern;
        EXPECT_EQ(run.err, "") << c.pattern;
        EXPECT_TRUE(run.out.ends_with("</svg>\n")) << c.pattern;
        EXPECT_EQ(HighlightedAtoms(run.out), c.atoms) << c.record << " " << c.pattern;
        EXPECT_EQ(HighlightedBonds(run.out), c.bonds) << c.record << " " << c.pattern;
    }
}

// Each request carries its own pattern: one batch helper serves a query bar whose query changes.
TEST(Highlight, TheBatchRunHighlightsEachRequestsPattern) {
    const std::vector<std::string> sample = SampleMolfiles();
    std::string requests;
    for (std::size_t i = 0; i < Cases().size(); ++i) {
        requests += Request(i + 1, Cases()[i].pattern, sample[std::size_t(Cases()[i].record) - 1]);
    }
    const ProgramRun run = RunProgram({SDVIEW_DEPICT_PROGRAM, "--batch", "100", "60"}, requests);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.err, "");
    const std::vector<std::string> pictures = Pictures(run.out);
    ASSERT_EQ(pictures.size(), Cases().size());
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        EXPECT_EQ(HighlightedAtoms(pictures[i]), Cases()[i].atoms) << Cases()[i].pattern;
        EXPECT_EQ(HighlightedBonds(pictures[i]), Cases()[i].bonds) << Cases()[i].pattern;
    }
}
