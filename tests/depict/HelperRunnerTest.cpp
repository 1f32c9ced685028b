// The query's helper runner with the real helper under its sandbox: patterns refused with the
// library's reason, answers record by record, a helper that dies or never answers on one record,
// a stop while a helper works, the atom screen and the fingerprints against the helper's matches,
// and whole passes against the library's own Python reader.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>
#include <sstream>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "../core/RDKitData.h"
#include "DepictSupport.h"
#include "Errors.h"
#include "HelperRunner.h"
#include "sd/AtomScreen.h"
#include "sd/FingerprintStore.h"
#include "sd/QueryPass.h"
#include "sd/RecordIndex.h"
#include "sd/RecordRows.h"
#include "sd/ScreenStore.h"

namespace {

using Outcome = StructureAnswer::Outcome;

// Takes the list by value and moves it on, so a braced list at the call is not copied a second
// time.
StructureQuestion Patterns(std::vector<std::string> patterns) {
    return {.patterns = std::move(patterns), .identities = {}, .properties = {}};
}

// Replaces the first line only: "abc", LF, "rest" with the title "x" becomes "x", LF, "rest". The
// molfile must contain an LF, or substr throws. The probe helper used below exits or loops on
// certain titles, which is how a test picks the record that goes wrong.
std::string Titled(std::string molfile, const std::string& title) {
    return title + molfile.substr(molfile.find('\n'));
}

// Keeps the order of the molfiles, so that an answer's place in the result tells which molfile it
// belongs to.
std::vector<StructureRequest> Views(const std::vector<std::string>& molfiles,
                                    bool fingerprints = false) {
    std::vector<StructureRequest> requests;
    for (const std::string& molfile : molfiles) {
        requests.push_back({molfile, fingerprints});
    }
    return requests;
}

TEST(HelperRunner, RefusesWhatTheLibraryCannotReadWithItsReason) {
    struct Case {
        StructureQuestion question;
        const char* message;
    };
    // The first case has a good pattern before the bad one, so the message has to name the one
    // that failed. A line break is refused with a message that quotes no library reason; the
    // question's text form gives each pattern a line, which a line break would split.
    const Case cases[] = {
        {Patterns({"c1ccccc1", "C("}),
         "The SMARTS pattern \"C(\" cannot be read: SMARTS Parse Error: syntax error while "
         "parsing: C("},
        {Patterns({"[N;+"}),
         "The SMARTS pattern \"[N;+\" cannot be read: SMARTS Parse Error: syntax error while "
         "parsing: [N;+"},
        {{.patterns = {}, .identities = {"C1CC"}, .properties = {}},
         "The SMILES \"C1CC\" cannot be read: SMILES Parse Error: unclosed ring for input: "
         "'C1CC'"},
        {Patterns({"C\nC"}), "A pattern or SMILES of the query holds a line break."},
    };
    // One runner takes all the cases in turn, so a refusal must leave it able to check the next
    // question.
    HelperRunner runner(SDVIEW_DEPICT_PROGRAM);
    for (const Case& test : cases) {
        try {
            runner.Check(test.question);
            // Reached only if Check did not throw. It records the failure without stopping, so the
            // remaining cases still run.
            ADD_FAILURE() << "not refused: " << test.message;
        } catch (const EStructureQuery& refused) {
            EXPECT_EQ(refused.Message(), test.message);
        }
    }
}

TEST(HelperRunner, AnswersEachRecordAndMarksOnlyTheOneAHelperDiesOrHangsOn) {
    const std::vector<std::string> sample = SampleMolfiles();
    // Good records stand before, between and after the bad ones, so the test sees whether work
    // goes on after each kind of failure.
    const std::vector<std::string> molfiles = {
        sample[0],         Titled(sample[1], "exit here"),
        sample[2],         Titled(sample[3], "loop here"),
        "not a molfile\n", sample[5],
    };
    // The 300 ms limit is what ends the looping record. It also applies to the good records, so a
    // much shorter one could make those time out on a slow machine.
    HelperRunner runner(SDVIEW_QUERY_PROBE, 1, std::chrono::milliseconds(300));
    // Answer takes no question of its own: it answers the one given to Check, so Check has to come
    // first.
    runner.Check(
        {.patterns = {"c1ccccc1", "[#7]"}, .identities = {}, .properties = {"heavy_atoms"}});
    const std::vector<StructureAnswer> answers = runner.Answer(Views(molfiles), {});
    ASSERT_EQ(answers.size(), molfiles.size());
    // An exit counts as Failed, silence beyond the limit as TimedOut, and text that is no molfile
    // as Unreadable, which is an answer from a working helper.
    const std::vector<Outcome> outcomes = {Outcome::Answered,   Outcome::Failed,
                                           Outcome::Answered,   Outcome::TimedOut,
                                           Outcome::Unreadable, Outcome::Answered};
    for (std::size_t i = 0; i < answers.size(); ++i) {
        EXPECT_EQ(answers[i].outcome, outcomes[i]) << "record " << i;
    }
    // The first sample's only aromatic atoms are those of its fused nitrogen rings, so it has no
    // benzene ring but does have nitrogen. Its 10 C, 5 N and 2 O make the 17 heavy atoms.
    EXPECT_EQ(answers[0].matches, (std::vector<bool>{false, true}));
    EXPECT_EQ(answers[0].values, (std::vector<std::string>{"17"}));
    EXPECT_EQ(answers[5].matches.size(), 2U);
    EXPECT_FALSE(answers[4].reason.empty());
}

TEST(HelperRunner, StopsWhileAHelperWorksAndAnswersTheNextBatch) {
    const std::vector<std::string> sample = SampleMolfiles();
    // With a limit of one hour the looping record cannot time out during the test, so only the
    // stop can end the wait.
    HelperRunner runner(SDVIEW_QUERY_PROBE, 2, std::chrono::hours(1));
    runner.Check(Patterns({"C"}));
    const std::vector<std::string> looping = {Titled(sample[0], "loop here"), sample[1]};
    std::stop_source stop;
    // The thread holds a reference to stop, which is declared before it: the jthread is destroyed,
    // and so joined, before stop goes away.
    std::jthread stopper([&stop] {
        // The pause gives the helper time to reach the looping record, so that the stop comes
        // while it is at work and not before it started.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        stop.request_stop();
    });
    EXPECT_THROW(runner.Answer(Views(looping), stop.get_token()), ECancelled);
    // No second Check: the runner has to remember its question across a stop and answer new
    // records as if nothing had happened.
    const std::vector<std::string> next = {sample[2], sample[3], sample[4]};
    for (const StructureAnswer& answer : runner.Answer(Views(next), {})) {
        EXPECT_EQ(answer.outcome, Outcome::Answered);
        EXPECT_EQ(answer.matches, std::vector<bool>{true});
    }
}

// The patterns a screen or a reading of the molecule could get wrong: aromatic and charged
// atoms, stereo, recursion, any atom, hydrogens, ring and query atoms.
const char* const kPatterns[] = {
    "c1ccccc1",      "S(=O)(=O)N",
    "[N+](=O)[O-]",  "[#7;+,-]",
    "C[C@H](N)C=O",  "[$(C=O)]O",
    "*~*(~*)(~*)~*", "[#1]",
    "[CH3]",         "[!#6;!#1;!#7;!#8]",
    "[Cl,Br,I]",     "[nH]",
    "[r5]",          "[R2]",
    "c:c-[OX2H]",    "[#6]@[#6]@[#6]@[#6]@[#6]@[#6]@[#6]",
};

// Records the screen must read right: V3000 with a line that goes on, atom lists in both
// versions (one on an atom with an element's symbol), a query atom, deuterium, V3000 atoms
// numbered out of order with a bond line that goes on, hydrogens bonded to each other, a query
// bond and an aromatic ring written with alternating bonds.
const char* const kScreenFixtures[] = {
    "ethanol\n  test\n\n  0  0  0     0  0            999 V3000\n"
    "M  V30 BEGIN CTAB\nM  V30 COUNTS 3 2 0 0 0\nM  V30 BEGIN ATOM\n"
    "M  V30 1 C 0 0 0 0\nM  V30 2 C 1.3 0 0 0\nM  V30 3 O 2.0 1.1 0 0 -\nM  V30 CHG=0\n"
    "M  V30 END ATOM\nM  V30 BEGIN BOND\nM  V30 1 1 1 2\nM  V30 2 1 2 3\nM  V30 END BOND\n"
    "M  V30 END CTAB\nM  END\n",
    "list\n  test\n\n  0  0  0     0  0            999 V3000\n"
    "M  V30 BEGIN CTAB\nM  V30 COUNTS 2 1 0 0 0\nM  V30 BEGIN ATOM\n"
    "M  V30 1 C 0 0 0 0\nM  V30 2 [N,O] 1.3 0 0 0\nM  V30 END ATOM\nM  V30 BEGIN BOND\n"
    "M  V30 1 1 1 2\nM  V30 END BOND\nM  V30 END CTAB\nM  END\n",
    "list\n  test\n\n  2  1  0  0  0  0  0  0  0  0999 V2000\n"
    "    0.0000    0.0000    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0\n"
    "    1.3000    0.0000    0.0000 L   0  0  0  0  0  0  0  0  0  0  0  0\n"
    "  1  2  1  0\nM  ALS   2  2 F N   O   \nM  END\n",
    "list on an atom\n  test\n\n  2  1  0  0  0  0  0  0  0  0999 V2000\n"
    "    0.0000    0.0000    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0\n"
    "    1.3000    0.0000    0.0000 N   0  0  0  0  0  0  0  0  0  0  0  0\n"
    "  1  2  1  0\nM  ALS   2  2 F S   O   \nM  END\n",
    "query\n  test\n\n  2  1  0  0  0  0  0  0  0  0999 V2000\n"
    "    0.0000    0.0000    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0\n"
    "    1.3000    0.0000    0.0000 A   0  0  0  0  0  0  0  0  0  0  0  0\n"
    "  1  2  1  0\nM  END\n",
    "heavy water\n  test\n\n  3  2  0  0  0  0  0  0  0  0999 V2000\n"
    "    0.0000    0.0000    0.0000 O   0  0  0  0  0  0  0  0  0  0  0  0\n"
    "    0.9000    0.0000    0.0000 D   0  0  0  0  0  0  0  0  0  0  0  0\n"
    "   -0.9000    0.0000    0.0000 D   0  0  0  0  0  0  0  0  0  0  0  0\n"
    "  1  2  1  0\n  1  3  1  0\nM  END\n",
    "sulfamide\n  test\n\n  0  0  0     0  0            999 V3000\n"
    "M  V30 BEGIN CTAB\nM  V30 COUNTS 3 2 0 0 0\nM  V30 BEGIN ATOM\n"
    "M  V30 5 S 0 0 0 0\nM  V30 9 N 1.6 0 0 0\nM  V30 2 O -1.4 0 0 0\nM  V30 END ATOM\n"
    "M  V30 BEGIN BOND\nM  V30 1 1 5 9\nM  V30 2 2 -\nM  V30 5 2\nM  V30 END BOND\n"
    "M  V30 END CTAB\nM  END\n",
    "hydrogen\n  test\n\n  2  1  0  0  0  0  0  0  0  0999 V2000\n"
    "    0.0000    0.0000    0.0000 H   0  0  0  0  0  0  0  0  0  0  0  0\n"
    "    0.7400    0.0000    0.0000 H   0  0  0  0  0  0  0  0  0  0  0  0\n"
    "  1  2  1  0\nM  END\n",
    "any bond\n  test\n\n  2  1  0  0  0  0  0  0  0  0999 V2000\n"
    "    0.0000    0.0000    0.0000 S   0  0  0  0  0  0  0  0  0  0  0  0\n"
    "    1.6000    0.0000    0.0000 N   0  0  0  0  0  0  0  0  0  0  0  0\n"
    "  1  2  8  0\nM  END\n",
    "benzene\n  test\n\n  6  6  0  0  0  0  0  0  0  0999 V2000\n"
    "    1.4000    0.0000    0.0000 C   0  0\n    0.7000    1.2100    0.0000 C   0  0\n"
    "   -0.7000    1.2100    0.0000 C   0  0\n   -1.4000    0.0000    0.0000 C   0  0\n"
    "   -0.7000   -1.2100    0.0000 C   0  0\n    0.7000   -1.2100    0.0000 C   0  0\n"
    "  1  2  2  0\n  2  3  1  0\n  3  4  2  0\n  4  5  1  0\n  5  6  2  0\n  6  1  1  0\n"
    "M  END\n",
};

// The screen's patterns: those of the pass below, and some that pin atoms in other ways.
std::vector<std::string> ScreenPatterns() {
    // The shared patterns come first and the extra ones are appended. Results are matched to
    // patterns by index, so the order has to stay the same within a test.
    std::vector<std::string> patterns(std::begin(kPatterns), std::end(kPatterns));
    for (const char* pattern :
         {"CO",       "CN",          "CS",       "C~[N,O]",    "[#8]",       "[2H]",
          "[H]",      "O([#1])[#1]", "[Cl]",     "Br",         "[se]",       "[13C]",
          "C.C.C",    "[C;!R]",      "[Na+]",    "NS",         "S=O",        "[#1][#1]",
          "[#8][#1]", "[#7]-[#1]",   "C(F)(F)F", "c-Cl",       "[#6]~[#35]", "N=N",
          "C#N",      "[#16]~[#16]", "P~O",      "[O-][N+]=O", "N1C=NC=C1",  "c1cc2ccccc2cc1",
          "O=C-N-S"}) {
        patterns.emplace_back(pattern);
    }
    return patterns;
}

// The written fixtures come first, then the molecules of every SD file. Records without a molfile
// are left out, so a place in this list is not a record number in any file.
std::vector<std::string> TestMolfiles() {
    std::vector<std::string> molfiles(std::begin(kScreenFixtures), std::end(kScreenFixtures));
    std::vector<std::string> files = RDKitDataSDFiles();
    files.insert(files.begin(), SDVIEW_TEST_DATA "/cdk2.sdf");
    for (const std::string& file : files) {
        RecordRowReader reader(file);
        // Reads from record 1 with the largest possible bound, so the whole file is held in memory
        // at once.
        for (RecordRow& row : reader.Read(nullptr, 1, std::numeric_limits<std::int64_t>::max())) {
            if (!row.molfile.empty()) {
                molfiles.push_back(std::move(row.molfile));
            }
        }
    }
    return molfiles;
}

// The text screen, the summary of it kept for each record, and the fingerprints kept of the
// molecules read, each on its own.
TEST(HelperRunner, ScreensKeepEveryMoleculeThatMatchesAndDropSome) {
    const std::vector<std::string> patterns = ScreenPatterns();
    const std::vector<std::string> molfiles = TestMolfiles();
    HelperRunner runner(SDVIEW_DEPICT_PROGRAM);
    // Asking for fingerprints here makes the patterns' prints available below; the molecules'
    // prints are asked for separately, by the true passed to Views.
    runner.Check({.patterns = patterns, .identities = {}, .properties = {}, .fingerprints = true});
    const std::vector<std::string> patternPrints = runner.PatternFingerprints();
    ASSERT_EQ(patternPrints.size(), patterns.size());
    const std::vector<StructureAnswer> answers = runner.Answer(Views(molfiles, true), {});
    FingerprintStore learnt;
    // The molecules come from many files, so the store is given a default identity and numbers
    // them by their place in molfiles.
    learnt.Hold(FileIdentity{});
    // Constructs one AtomScreen from each pattern, in the same order, so that screens[i],
    // patterns[i] and patternPrints[i] belong together.
    std::vector<AtomScreen> screens(patterns.begin(), patterns.end());
    std::size_t dropped = 0;
    std::size_t droppedByBonds = 0;
    std::size_t droppedByPrints = 0;
    std::size_t droppedBySummary = 0;
    for (std::size_t record = 0; record < molfiles.size(); ++record) {
        const StructureAnswer& answer = answers[record];
        // Record numbers start at 1 while the vectors start at 0.
        const auto number = std::int64_t(record + 1);
        learnt.Keep(number, answer.fingerprint);
        // Keep is called for every record, also for those that were not answered; the store may
        // then hold a print only where the molecule was really read.
        ASSERT_TRUE(!learnt.Holds(number) || answer.outcome == Outcome::Answered);
        const AtomCounts counts = CountAtoms(molfiles[record]);
        // The same counts with the bonds marked as not read, so that the screen has only the atoms
        // to go by. Comparing the two results shows what the bonds add.
        AtomCounts elementsOnly = counts;
        elementsOnly.bondsRead = false;
        const AtomSummary summary = Summarize(counts);
        for (std::size_t i = 0; i < patterns.size(); ++i) {
            const bool mayMatch = screens[i].MayMatch(counts);
            // No value means that the store cannot tell, for instance because it holds no print
            // for the record. That has to count as a possible match, since dropping the record
            // could lose a hit.
            const bool covers = learnt.Covers(number, patternPrints[i]).value_or(true);
            dropped += mayMatch ? 0 : 1;
            // Counts only drops that the atoms alone would not have made.
            droppedByBonds += !mayMatch && screens[i].MayMatch(elementsOnly) ? 1 : 0;
            droppedByPrints += covers ? 0 : 1;
            const bool summaryMayMatch = screens[i].MayMatch(summary);
            droppedBySummary += summaryMayMatch ? 0 : 1;
            // The outcome is tested first because a record that was not answered need not have an
            // entry in matches to look at.
            const bool matches = answer.outcome == Outcome::Answered && answer.matches[i];
            // The rule goes one way only: a screen may keep a molecule that does not match, at the
            // cost of a needless question to the helper, but it must never drop one that does. The
            // same holds for the summary and the fingerprints below.
            EXPECT_TRUE(mayMatch || !matches)
                << patterns[i] << " on " << molfiles[record].substr(0, 40);
            EXPECT_TRUE(summaryMayMatch || !matches)
                << patterns[i] << "'s summary screen on " << molfiles[record].substr(0, 40);
            EXPECT_TRUE(covers || !matches)
                << patterns[i] << "'s fingerprint on " << molfiles[record].substr(0, 40);
        }
    }
    // A screen that keeps everything keeps every match too.
    EXPECT_GT(dropped, molfiles.size());
    // Each counter adds up over all pairs of molecule and pattern, so exceeding the number of
    // molecules means more than one pattern dropped per molecule on average. A screen that stopped
    // working would pass the checks in the loop and fail here.
    EXPECT_GT(droppedByBonds, molfiles.size());
    EXPECT_GT(droppedByPrints, molfiles.size());
    EXPECT_GT(droppedBySummary, molfiles.size());
}

std::vector<std::vector<std::uint32_t>> ReferenceMatches(const std::string& path,
                                                         const std::vector<std::string>& queries) {
    // The shell sees each argument in single quotes, so brackets, dollars and stars in the
    // patterns reach the script unchanged. A path or query that itself has a single quote in it
    // would break the command.
    std::string command = "/usr/bin/python3 '" SDVIEW_RDKIT_REFERENCE "' '" + path + "'";
    for (const std::string& query : queries) {
        command += " '" + query + "'";
    }
    FILE* output = ::popen(command.c_str(), "r");
    std::string text;
    // c is an int, so that EOF stays distinct from every byte value; it becomes a char only once
    // it is known to be one.
    for (int c = std::fgetc(output); c != EOF; c = std::fgetc(output)) {
        text += char(c);
    }
    // pclose waits for the script and returns its status. Checking it keeps a script that died
    // halfway from passing as one that found few matches.
    EXPECT_EQ(::pclose(output), 0) << command;
    std::vector<std::vector<std::uint32_t>> matches;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream numbers(line);
        // A list is added for every line, also an empty one, since a query without matches still
        // takes its place. Otherwise the later lists would be compared with the wrong queries.
        matches.emplace_back();
        for (std::uint32_t record = 0; numbers >> record;) {
            matches.back().push_back(record);
        }
    }
    return matches;
}

// Runs one query to its end and returns the numbers of the matching records. The stores and the
// index may be left null, and the pass then runs without them.
std::vector<std::uint32_t> PassMatches(const std::string& path, const std::string& query,
                                       const std::shared_ptr<StructureOracle>& helpers,
                                       const std::shared_ptr<FingerprintStore>& learnt = nullptr,
                                       const std::shared_ptr<const RecordIndex>& index = nullptr,
                                       const std::shared_ptr<ScreenStore>& kept = nullptr) {
    const QueryPass pass(path, RecordQuery(query), index, InputFile::kDefaultBlockSize, helpers, {},
                         learnt, kept);
    // WaitFor returns true once the pass is over. There is no limit on the number of rounds, so a
    // pass that never ended would hang the test here.
    while (!pass.WaitFor(std::chrono::seconds(1))) {
    }
    EXPECT_EQ(pass.Now(), RecordPass::State::Done) << MessageOf(pass.Failure());
    // A record the helper failed on is left out of the matches, which could look like a wrong
    // result; this check tells the two apart.
    EXPECT_EQ(pass.Structures().timedOut + pass.Structures().failed, 0);
    return pass.Matches().Numbers(0, pass.Matches().Count());
}

TEST(HelperRunner, PassFindsWhatTheLibrarysPythonReaderFinds) {
    // Importing the module in a separate process finds out whether it is there; without it the
    // reference cannot run and the test is skipped, not failed.
    if (std::system("/usr/bin/python3 -c 'import rdkit' 2>/dev/null") != 0) {
        GTEST_SKIP() << "the library's Python bindings are not installed";
    }
    // The two lists run side by side: entry i asks the same thing, once in the reference script's
    // words and once in the query language. Its "lipinski" is the four conditions joined by "and".
    // Anything added to one list needs its partner in the other.
    std::vector<std::string> reference = {"mw < 300", "lipinski"};
    std::vector<std::string> queries = {"mw < 300",
                                        "mw <= 500 and logp <= 5 and hbd <= 5 and hba <= 10"};
    for (const char* pattern : kPatterns) {
        reference.push_back(std::string("substructure ") + pattern);
        queries.push_back(std::string("substructure \"") + pattern + "\"");
    }
    std::vector<std::string> files = RDKitDataSDFiles();
    files.insert(files.begin(), SDVIEW_TEST_DATA "/cdk2.sdf");
    // One runner serves every file and query, so it also has to switch from one question to the
    // next correctly.
    const auto helpers = std::make_shared<HelperRunner>(SDVIEW_DEPICT_PROGRAM);
    for (const std::string& file : files) {
        const std::vector<std::vector<std::uint32_t>> expected = ReferenceMatches(file, reference);
        // Has to hold before the loop below uses one index for both lists.
        ASSERT_EQ(expected.size(), queries.size()) << file;
        // Each query after the first pattern's screens by the fingerprints and the summaries
        // learnt before it.
        const auto learnt = std::make_shared<FingerprintStore>();
        // Both stores are made anew for each file: records are known by number, and the counts
        // checked at the end are those of this file alone.
        const auto kept = std::make_shared<ScreenStore>();
        RecordIndexer indexer;
        indexer.Start(file, InputFile::kDefaultBlockSize);
        // The index has to be complete before the passes use it and before its total is compared
        // with the number of summaries kept.
        indexer.Index()->WaitForEnd({});
        for (std::size_t i = 0; i < queries.size(); ++i) {
            EXPECT_EQ(PassMatches(file, queries[i], helpers, learnt, indexer.Index(), kept),
                      expected[i])
                << queries[i] << " on " << file;
        }
        // At least one print was learnt, so the later queries had something to screen with and did
        // not agree merely because the fingerprints were never used.
        EXPECT_GT(learnt->Count(), 0) << file;
        // Every record needs its summary, also one that could not be read as a molecule.
        EXPECT_EQ(kept->Count(), indexer.Index()->Total()) << file;
    }
}

TEST(HelperRunner, PassGoesOnPastARecordItsHelperDiesOrHangsOnAndStopsWhenAsked) {
    const std::vector<std::string> sample = SampleMolfiles();
    std::string file;
    const char* const titles[] = {"one", "exit here", "three", "loop here", "five"};
    for (std::size_t i = 0; i < std::size(titles); ++i) {
        // Makes an SD record of the molfile, a data field n holding the record's number and the
        // closing $$$$. The blank line after the value ends the field.
        file += Titled(sample[i], titles[i]) + "> <n>\n" + std::to_string(i + 1) + "\n\n$$$$\n";
    }
    const TempDir folder;
    const std::string path = folder.Path("probe.sdf");
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the pass opens the file. Binary mode keeps the line ends as written.
    std::ofstream(path, std::ios::binary) << file;
    {
        const QueryPass pass(
            path, RecordQuery("heavy_atoms > 0 and <n> exists"), nullptr,
            InputFile::kDefaultBlockSize,
            std::make_shared<HelperRunner>(SDVIEW_QUERY_PROBE, 2, std::chrono::milliseconds(300)));
        while (!pass.WaitFor(std::chrono::seconds(1))) {
        }
        EXPECT_EQ(pass.Now(), RecordPass::State::Done) << MessageOf(pass.Failure());
        // Field n is in all five records, so heavy_atoms decides. Record 2 ends its helper and
        // record 4 exceeds the 300 ms; neither gets a value, so neither matches, and 1, 3 and 5
        // remain. Asking for up to 10 numbers would also show a wrong extra match.
        EXPECT_EQ(pass.Matches().Numbers(0, 10), (std::vector<std::uint32_t>{1, 3, 5}));
        EXPECT_EQ(pass.Structures().failed, 1);
        EXPECT_EQ(pass.Structures().timedOut, 1);
    }
    QueryPass stopped(path, RecordQuery("heavy_atoms > 0"), nullptr, InputFile::kDefaultBlockSize,
                      std::make_shared<HelperRunner>(SDVIEW_QUERY_PROBE, 1, std::chrono::hours(1)));
    // The record that never ends holds it.
    EXPECT_FALSE(stopped.WaitFor(std::chrono::milliseconds(500)));
    // Stop has to end the pass although the helper is still busy and its limit is an hour away.
    // The state is read straight afterwards, so it must already be Stopped when Stop returns.
    stopped.Stop();
    EXPECT_EQ(stopped.Now(), RecordPass::State::Stopped);
}

TEST(HelperRunner, PassWithARefusedPatternFailsBeforeItReads) {
    // The file does not exist, so a pass that opened it before checking the patterns would fail
    // with a message about the file. The other half of the "or" needs no pattern, yet one bad
    // pattern refuses the whole query.
    const QueryPass pass(SDVIEW_TEST_DATA "/no such file.sdf",
                         RecordQuery("mw > 1 or substructure \"c1cc\""), nullptr,
                         InputFile::kDefaultBlockSize,
                         std::make_shared<HelperRunner>(SDVIEW_DEPICT_PROGRAM));
    while (!pass.WaitFor(std::chrono::seconds(1))) {
    }
    EXPECT_EQ(MessageOf(pass.Failure()),
              "The SMARTS pattern \"c1cc\" cannot be read: SMARTS Parse Error: "
              "unclosed ring for input: 'c1cc'");
}

} // namespace
