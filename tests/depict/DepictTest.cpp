// sdview-depict as the window runs it: a molfile in, SVG or one message and a non-zero exit out.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "DepictSupport.h"
#include "HelperProtocol.h"
#include "sd/Molfile.h"

namespace {

// arguments split at spaces, as a shell would split them.
ProgramRun Depict(const std::string& molfile, const std::string& arguments = "") {
    // The program's path stays the first element, so RunProgram gets the program and its arguments
    // in one list and the molfile as the input.
    std::vector<std::string> command = {SDVIEW_DEPICT_PROGRAM};
    std::istringstream words(arguments);
    // Extraction skips runs of white space, so the default "" adds no word and the program runs
    // without arguments. Quotes mean nothing here: a pattern with a space in it would arrive as
    // two arguments.
    for (std::string word; words >> word;) {
        command.push_back(word);
    }
    return RunProgram(command, molfile);
}

// front() needs at least one sample molfile; on an empty list its behaviour is undefined.
std::string FirstSampleMolfile() {
    return SampleMolfiles().front();
}

// True when some bond is drawn as a line of no length: atoms laid on one point.
bool HasPointBond(const std::string& svg) {
    // The key holds the SVG's single quotes and the opening of the class name, so it finds
    // elements whose class list starts with a bond.
    const std::string key = "class='bond-";
    // Searching on from at + 1 steps past the match just looked at; searching from at would find
    // the same one for ever.
    for (std::size_t at = svg.find(key); at != std::string::npos; at = svg.find(key, at + 1)) {
        const std::size_t path = svg.find("d='", at);
        double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
        // Only the first stroke, "M x,y L x,y", is compared, and only when all four numbers were
        // read; a path of another shape is passed over. Exact comparison of doubles is right here
        // because both ends are read from printed text: "d='M 50.0,50.0 L 50.0,50.0" gives equal
        // values.
        if (path != std::string::npos &&
            std::sscanf(svg.c_str() + path, "d='M %lf,%lf L %lf,%lf", &x1, &y1, &x2, &y2) == 4 &&
            x1 == x2 && y1 == y2) {
            return true;
        }
    }
    return false;
}

// Builds a whole V3000 record around the given lines. The counts are written as passed, not
// counted from atomLines and bondLines, so the caller has to keep them in step.
std::string V3000Atoms(int atoms, int bonds, const std::string& atomLines,
                       const std::string& bondLines) {
    // The first three lines are title, program and an empty comment line; the fourth is the
    // V2000-style counts line, whose zeros are normal in V3000 because the real counts stand in
    // the COUNTS line. With no bonds the whole BOND block is left out, not written empty.
    return "v3000\n  sdview\n\n  0  0  0     0  0            999 V3000\nM  V30 BEGIN CTAB\n"
           "M  V30 COUNTS " +
           std::to_string(atoms) + " " + std::to_string(bonds) + " 0 0 0\nM  V30 BEGIN ATOM\n" +
           atomLines + "M  V30 END ATOM\n" +
           (bonds > 0 ? "M  V30 BEGIN BOND\n" + bondLines + "M  V30 END BOND\n" : "") +
           "M  V30 END CTAB\nM  END\n";
}

// Each line is index, element, x, y, z and a last field of 0. The index is what the bond lines
// refer to.
const std::string kEthanolAtoms2D = "M  V30 1 C 0 0 0 0\nM  V30 2 C 1.299 0.75 0 0\n"
                                    "M  V30 3 O 2.598 0 0 0\n";
// Each line is index, bond order and the two atoms joined: "2 1 2 3" is bond 2, a single bond
// between atoms 2 and 3.
const std::string kEthanolBonds = "M  V30 1 1 1 2\nM  V30 2 1 2 3\n";

// Three atoms on one line seen end on: a drawing that kept these coordinates would lay them
// on one point.
const std::string kOnZAxis3D =
    "on z\n  sdview          3D\n\n  3  2  0  0  0  0            999 V2000\n"
    "    0.0000    0.0000    0.0000 C   0  0\n"
    "    0.0000    0.0000    1.5000 C   0  0\n"
    "    0.0000    0.0000    3.0000 O   0  0\n"
    "  1  2  1  0\n  2  3  1  0\nM  END\n";
// Every atom is at the origin and the header has no 3D mark, so a picture with bonds of any length
// needs a layout worked out from the bonds alone.
const std::string kNoCoordinates = "none\n  sdview\n\n  3  2  0  0  0  0            999 V2000\n"
                                   "    0.0000    0.0000    0.0000 C   0  0\n"
                                   "    0.0000    0.0000    0.0000 C   0  0\n"
                                   "    0.0000    0.0000    0.0000 O   0  0\n"
                                   "  1  2  1  0\n  2  3  1  0\nM  END\n";

// Methanol's carbon with a deuterium and a hydrogen, the rest implied.
const std::string kDeuteriumMethanol =
    "deuterium\n  sdview\n\n  4  3  0  0  0  0            999 V2000\n"
    "    0.0000    0.0000    0.0000 C   0  0\n    1.3000    0.7500    0.0000 O   0  0\n"
    "   -1.3000    0.7500    0.0000 H   0  0\n    0.0000   -1.5000    0.0000 H   0  0\n"
    "  1  2  1  0\n  1  3  1  0\n  1  4  1  0\nM  ISO  1   3   2\nM  END\n";
// A stereo centre whose wedge ends at its hydrogen.
const std::string kWedgeToHydrogen =
    "wedge\n  sdview\n\n  5  4  0  0  0  0            999 V2000\n"
    "    0.0000    0.0000    0.0000 C   0  0\n    1.3000    0.7500    0.0000 F   0  0\n"
    "   -1.3000    0.7500    0.0000 Cl  0  0\n    0.0000   -1.5000    0.0000 Br  0  0\n"
    "    0.9000   -0.9000    0.0000 H   0  0\n"
    "  1  2  1  0\n  1  3  1  0\n  1  4  1  0\n  1  5  1  1\nM  END\n";
// A carbon with five neighbours.
const std::string kPentavalentCarbon =
    "five\n  sdview\n\n  6  5  0  0  0  0            999 V2000\n"
    "    0.0000    0.0000    0.0000 C   0  0\n    1.0000    0.0000    0.0000 C   0  0\n"
    "   -1.0000    0.0000    0.0000 C   0  0\n    0.0000    1.0000    0.0000 C   0  0\n"
    "    0.0000   -1.0000    0.0000 C   0  0\n    0.7000    0.7000    0.0000 C   0  0\n"
    "  1  2  1  0\n  1  3  1  0\n  1  4  1  0\n  1  5  1  0\n  1  6  1  0\nM  END\n";

} // namespace

// Hydrogens are left out but for those the picture needs, an isotope or a wedge; --hydrogens
// draws them all. The SMILES, for copying, implies them either way.
TEST(Depict, DrawsEveryBondAndLabelOfTheRecord) {
    // One run and what its SVG has to hold. The formula and SMILES are compared with the whole
    // text of their elements, so a change in spacing or rounding fails the case.
    struct Case {
        const char* name;
        std::string molfile;
        std::string arguments;
        std::size_t bonds;
        std::size_t labels; // every atom but carbon carries one
        const char* formula;
        const char* smiles;
    };
    // Shared by both sample cases: drawing the hydrogens must not put them into the SMILES.
    const char* sampleSmiles = "CC(C)C(=O)COc1nc(N)nc2[nH]cnc12";
    // The sample's formula has 17 heavy atoms and 13 hydrogens. Without hydrogens it shows 18
    // bonds and 7 labels, five N and two O; with them each hydrogen adds one bond and one label,
    // giving 18 + 13 = 31 and 7 + 13 = 20. Deuterated methanol keeps C-O and C-D but drops the
    // plain hydrogen, so 2 bonds and 2 labels; its formula counts deuterium as H while the weight,
    // 33.05, includes the heavier isotope.
    const Case cases[] = {
        {"SD sample, 3D with hydrogens", FirstSampleMolfile(), "", 18, 7, "C10H13N5O2   MW 235.25",
         sampleSmiles},
        {"SD sample, every hydrogen", FirstSampleMolfile(), "--hydrogens", 31, 20,
         "C10H13N5O2   MW 235.25", sampleSmiles},
        {"deuterium", kDeuteriumMethanol, "", 2, 2, "CH4O   MW 33.05", "[2H]CO"},
        {"hydrogen at a wedge", kWedgeToHydrogen, "", 4, 4, "CHBrClF   MW 147.37", "F[C@@H](Cl)Br"},
        {"V3000", V3000Atoms(3, 2, kEthanolAtoms2D, kEthanolBonds), "", 2, 1, "C2H6O   MW 46.07",
         "CCO"},
        {"3D seen end on", kOnZAxis3D, "", 2, 1, "C2H6O   MW 46.07", "CCO"},
        {"no coordinates", kNoCoordinates, "", 2, 1, "C2H6O   MW 46.07", "CCO"},
    };
    for (const Case& c : cases) {
        const ProgramRun run = Depict(c.molfile, c.arguments);
        // ASSERT_EQ leaves the test at once, so the first case that cannot be drawn also keeps the
        // cases after it from running. The EXPECT checks below let the loop go on.
        ASSERT_EQ(run.exitCode, 0) << c.name << ": " << run.err;
        // A successful run has to leave the error stream empty, so output there cannot pass
        // unnoticed beside a good picture.
        EXPECT_EQ(run.err, "") << c.name;
        EXPECT_NE(run.out.find("<svg"), std::string::npos) << c.name;
        EXPECT_EQ(Classes(run.out, "bond", false).size(), c.bonds) << c.name;
        EXPECT_EQ(Classes(run.out, "atom", true).size(), c.labels) << c.name;
        EXPECT_NE(run.out.find(std::string("<desc>") + c.formula + "</desc>"), std::string::npos)
            << c.name;
        EXPECT_NE(run.out.find(std::string("<metadata id='smiles'>") + c.smiles + "</metadata>"),
                  std::string::npos)
            << c.name;
        // This is what the end-on and no-coordinates cases are for: their bond counts would still
        // be right if the atoms were laid on one point.
        EXPECT_FALSE(HasPointBond(run.out)) << c.name;
    }
}

// The five outer carbons take three hydrogens each and the centre none, which gives C6H15 and 6 x
// 12.011 + 15 x 1.008 = 87.19. A failed valence check must not turn into a refusal: the exit code
// stays 0 and all five bonds are there.
TEST(Depict, AMoleculeThatFailsTheChecksIsDrawnWithANoteSayingWhy) {
    const ProgramRun run = Depict(kPentavalentCarbon);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(Classes(run.out, "bond", false).size(), 5u);
    const std::string caption = "<desc>C6H15   MW 87.19\nIt is drawn as written: ";
    const std::size_t desc = run.out.find(caption);
    ASSERT_NE(desc, std::string::npos) << run.out.substr(0, 400);
    // Takes the text from <desc> up to, but not including, </desc>. Were the closing tag absent,
    // the note would run to the end of the output and fail the full stop check below.
    const std::string note = run.out.substr(desc, run.out.find("</desc>", desc) - desc);
    // The reason needs at least two characters after the fixed words, so a lone full stop does not
    // pass as one.
    EXPECT_GT(note.size(), caption.size() + 1);
    EXPECT_TRUE(note.ends_with(".")) << note;
}

TEST(Depict, RefusesWithOneMessageAndANonZeroExit) {
    std::string manyAtoms;
    // Counts from 1 because i is also the V3000 atom index. One atom over the limit is enough to
    // be refused, and no bonds are needed.
    for (std::size_t i = 1; i <= kMaxMolfileAtoms + 1; ++i) {
        manyAtoms += "M  V30 " + std::to_string(i) + " C 0 0 0 0\n";
    }
    // Where the parser gives the reason, only our own words before it are ours to hold.
    struct Case {
        const char* name;
        std::string molfile;
        std::string message;
        // True where the text after message comes from the parser: then message is only a prefix
        // and something must follow it. False where message is the whole line.
        bool parserReasonFollows;
    };
    // Each input breaks one thing. "abc" stands where the fourth line should give the counts; the
    // next record announces one atom and then ends; the bond "1 9" names atom 9 of a molecule with
    // one atom. In the last case the spaces lengthen only the title line of a good record, so its
    // size is the one reason to refuse it.
    const Case cases[] = {
        {"empty", "", "the molfile is empty", false},
        {"blank lines", "\n\n\n", "the molfile is empty", false},
        {"broken counts line", "x\n\n\nabc\nM  END\n", "the molfile cannot be read: ", true},
        {"atom line missing", "x\n\n\n  1  0  0  0  0  0            999 V2000\nM  END\n",
         "the molfile cannot be read: ", true},
        {"bond to a missing atom",
         "x\n\n\n  1  1  0  0  0  0            999 V2000\n"
         "    0.0000    0.0000    0.0000 C   0  0\n  1  9  1  0\nM  END\n",
         "the molfile cannot be read: it fails the parser's check ", true},
        {"too many atoms", V3000Atoms(int(kMaxMolfileAtoms) + 1, 0, manyAtoms, ""),
         "the molecule has 10,001 atoms, more than the 10,000 that are drawn", false},
        {"too large", std::string(kMaxMolfileBytes + 1, ' ') + FirstSampleMolfile(),
         "the molfile is larger than 4 MiB, the most that is drawn", false},
    };
    for (const Case& c : cases) {
        const ProgramRun run = Depict(c.molfile);
        EXPECT_EQ(run.exitCode, 1) << c.name;
        // Nothing may reach the output on a refusal, not even the start of an SVG.
        EXPECT_EQ(run.out, "") << c.name;
        // One line, ended by its LF.
        ASSERT_FALSE(run.err.empty()) << c.name;
        // The first LF has to be the last byte, which shows in one comparison that there is
        // exactly one line and that it is ended. The ASSERT above keeps size() - 1 from wrapping
        // round on empty text.
        EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << c.name << ": " << run.err;
        const std::string message = run.err.substr(0, run.err.size() - 1);
        if (c.parserReasonFollows) {
            EXPECT_TRUE(message.starts_with(c.message)) << c.name << ": " << message;
            EXPECT_GT(message.size(), c.message.size()) << c.name;
        } else {
            EXPECT_EQ(message, c.message) << c.name;
        }
    }
}

// Exit code 2 with the usage text marks wrong arguments, as opposed to exit code 1 for a molfile
// that cannot be drawn. The molfile is a good one throughout, so the arguments alone decide the
// outcome.
TEST(Depict, DrawsAtTheSizeAskedForAndRefusesOtherArguments) {
    struct Case {
        std::string arguments;
        int exitCode;
        // Null for a run that has to be refused; the loop below chooses its checks by this, not by
        // exitCode.
        const char* sizeInSvg;
    };
    // Both limits are inclusive: 16 and 4096 are drawn, 15 and 4097 refused. Width and height come
    // together or not at all, 400 by 400 being the default. Options go before the size, so "300
    // 200 --hydrogens" is refused, and a number has to be read to its end, so "2x0" is not taken
    // as 2.
    const Case cases[] = {
        {"", 0, "width='400px' height='400px'"},
        {"300 200", 0, "width='300px' height='200px'"},
        {"16 4096", 0, "width='16px' height='4096px'"},
        {"15 200", 2, nullptr},
        {"300 4097", 2, nullptr},
        {"300", 2, nullptr},
        {"300 200 1", 2, nullptr},
        {"--hydrogens 300 200", 0, "width='300px' height='200px'"},
        {"300 200 --hydrogens", 2, nullptr},
        {"300 2x0", 2, nullptr},
        {"-300 200", 2, nullptr},
        {"--highlight c1ccccc1 300 200", 0, "width='300px' height='200px'"},
        {"--hydrogens --highlight C", 0, "width='400px' height='400px'"},
        {"--highlight", 2, nullptr},
        {"--highlight C --batch 100 60", 2, nullptr},
    };
    for (const Case& c : cases) {
        const ProgramRun run = Depict(FirstSampleMolfile(), c.arguments);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.arguments;
        if (c.sizeInSvg != nullptr) {
            EXPECT_NE(run.out.find(c.sizeInSvg), std::string::npos) << c.arguments;
        } else {
            EXPECT_EQ(run.out, "") << c.arguments;
            // Only the first words of the usage text are held, so text may follow them without
            // failing the test.
            EXPECT_TRUE(run.err.starts_with(
                "usage: sdview-depict [--hydrogens] [--highlight SMARTS] [WIDTH HEIGHT]"))
                << run.err;
        }
    }
}

namespace {

// One frame of the batch output. The id is kept as text, so the tests compare it exactly as it was
// printed.
struct BatchAnswer {
    std::string id;
    char kind = 0;
    std::string payload;
};

// The length counts bytes and nothing separates one request from the next, so requests can simply
// be joined. Request("7", "abc") gives "7 3", an LF and "abc".
std::string Request(const std::string& id, const std::string& molfile) {
    return id + " " + std::to_string(molfile.size()) + "\n" + molfile;
}

// A request for id 1 whose header line, without its LF, has headerBytes bytes: the id is padded
// with zeros.
std::string PaddedRequest(std::size_t headerBytes, const std::string& molfile) {
    const std::string length = " " + std::to_string(molfile.size());
    // With headerBytes 10 and an empty molfile, length is " 0", so 10 - 2 - 1 = 7 zeros go before
    // the "1" and the line has 7 + 1 + 2 = 10 bytes. headerBytes must be at least length.size() +
    // 1, or the unsigned subtraction wraps round.
    return std::string(headerBytes - length.size() - 1, '0') + "1" + length + "\n" + molfile;
}

// The answers in order; a frame cut short ends them with an answer of kind '?'.
std::vector<BatchAnswer> Answers(const std::string& out) {
    std::vector<BatchAnswer> answers;
    for (std::size_t at = 0; at < out.size();) {
        const std::size_t end = out.find('\n', at);
        std::istringstream header(out.substr(at, end - at));
        BatchAnswer answer;
        std::size_t length = 0;
        // The test for npos comes first so that end + 1 is not worked out from it, which would
        // wrap to 0. The last condition makes sure that the payload is all there before it is cut
        // out.
        if (end == std::string::npos || !(header >> answer.id >> answer.kind >> length) ||
            end + 1 + length > out.size()) {
            answers.push_back({"", '?', out.substr(at)});
            break;
        }
        answer.payload = out.substr(end + 1, length);
        answers.push_back(answer);
        // Frames follow each other without a gap. For "7 E 5" at 0 the LF is at 5, the payload
        // takes bytes 6 to 10 and the next header starts at 11.
        at = end + 1 + length;
    }
    return answers;
}

} // namespace

TEST(Depict, BatchAnswersEachMoleculeInTurnAGoodOneAfterABadOne) {
    const std::vector<std::string> sample = SampleMolfiles();
    const std::string tooLarge = std::string(kMaxMolfileBytes + 1, ' ') + sample[0];
    // Three refused requests stand between two good ones in a single run. The picture for the last
    // id shows that the program read past the whole oversized molfile to the next header. The
    // padded header is exactly as long as allowed, and the last id is the largest allowed.
    const ProgramRun run =
        RunProgram({SDVIEW_DEPICT_PROGRAM, "--batch", "120", "90"},
                   Request("7", sample[0]) + Request("8", "x\n\n\nabc\nM  END\n") +
                       Request("9", tooLarge) + PaddedRequest(kMaxBatchHeaderBytes, "") +
                       Request(std::to_string(kMaxBatchId), sample[1]));
    // A refused molecule is an answer of kind E, not a failure of the run: the exit code stays 0
    // and the error stream empty.
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.err, "");
    const std::vector<BatchAnswer> answers = Answers(run.out);
    ASSERT_EQ(answers.size(), 5u) << run.out.substr(0, 200);
    // The padded id comes back as plain "1": it is read as a number and printed anew, without its
    // zeros.
    const std::string ids[] = {"7", "8", "9", "1", std::to_string(kMaxBatchId)};
    const char kinds[] = {'P', 'E', 'E', 'E', 'P'};
    for (std::size_t i = 0; i < answers.size(); ++i) {
        EXPECT_EQ(answers[i].id, ids[i]);
        EXPECT_EQ(answers[i].kind, kinds[i]) << ids[i] << ": " << answers[i].payload;
    }
    for (const std::size_t picture : {0u, 4u}) {
        EXPECT_NE(answers[picture].payload.find("width='120px' height='90px'"), std::string::npos);
        EXPECT_TRUE(answers[picture].payload.ends_with("</svg>\n"));
    }
    EXPECT_TRUE(answers[1].payload.starts_with("the molfile cannot be read: "));
    // Unlike the line on the error stream in a single run, a message in a frame has no LF, since
    // the length already says where it ends.
    EXPECT_EQ(answers[1].payload.find('\n'), std::string::npos);
    EXPECT_EQ(answers[2].payload, "the molfile is larger than 4 MiB, the most that is drawn");
    EXPECT_EQ(answers[3].payload, "the molfile is empty");
}

TEST(Depict, BatchEndsOnAHeaderItCannotReadOrAMoleculeCutShort) {
    const std::string molfile = SampleMolfiles()[0];
    struct Case {
        const char* name;
        std::string input;
        const char* message;
    };
    // These inputs leave no way to tell where the next request starts, which is why the run ends.
    // The endless header has no LF at all and must be refused for its length, not as input that
    // ended early. The cut molfile's header promises the full length but fewer than 200 bytes
    // follow.
    const Case cases[] = {
        {"no length", "7\n" + molfile,
         "a request's header line is not \"ID LENGTH\" or \"ID LENGTH PATTERN\""},
        {"id too large", Request(std::to_string(kMaxBatchId + 1), molfile),
         "a request's header line is not \"ID LENGTH\" or \"ID LENGTH PATTERN\""},
        {"length with a sign", "7 +3\nabc",
         "a request's header line is not \"ID LENGTH\" or \"ID LENGTH PATTERN\""},
        {"endless header", std::string(100000, '7'), "a request's header line is too long"},
        {"header over the limit", PaddedRequest(kMaxBatchHeaderBytes + 1, molfile),
         "a request's header line is too long"},
        {"cut header", "7 30", "the input ends inside a request's header line"},
        {"cut molfile", Request("7", molfile).substr(0, 200), "the input ends inside a molfile"},
    };
    for (const Case& c : cases) {
        const ProgramRun run = RunProgram({SDVIEW_DEPICT_PROGRAM, "--batch", "120", "90"},
                                          Request("1", molfile) + c.input);
        // Here the run does fail, in contrast to a molecule that is merely refused, and the reason
        // goes to the error stream.
        EXPECT_EQ(run.exitCode, 1) << c.name;
        EXPECT_EQ(run.err, std::string(c.message) + "\n") << c.name;
        // The request before it was answered.
        const std::vector<BatchAnswer> answers = Answers(run.out);
        // Exactly one frame: the good request's answer was written whole before the failure, and
        // the broken request gets no frame of its own.
        ASSERT_EQ(answers.size(), 1u) << c.name;
        EXPECT_EQ(answers[0].kind, 'P') << c.name;
    }
}
