// The query's helper runner with the real helper under its sandbox: patterns refused with the
// library's reason, answers record by record, a helper that dies or never answers on one record,
// and a stop while a helper works.
#include <gtest/gtest.h>

#include <chrono>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "DepictSupport.h"
#include "HelperRunner.h"

namespace {

using Outcome = StructureAnswer::Outcome;

StructureQuestion Patterns(std::vector<std::string> patterns) {
    return {.patterns = std::move(patterns), .identities = {}, .properties = {}};
}

std::string Titled(std::string molfile, const std::string& title) {
    return title + molfile.substr(molfile.find('\n'));
}

std::vector<std::string_view> Views(const std::vector<std::string>& molfiles) {
    return {molfiles.begin(), molfiles.end()};
}

TEST(HelperRunner, RefusesWhatTheLibraryCannotReadWithItsReason) {
    struct Case {
        StructureQuestion question;
        const char* message;
    };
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
    HelperRunner runner(SDVIEW_DEPICT_PROGRAM);
    for (const Case& test : cases) {
        try {
            runner.Check(test.question);
            ADD_FAILURE() << "not refused: " << test.message;
        } catch (const EStructureQuery& refused) {
            EXPECT_EQ(refused.Message(), test.message);
        }
    }
}

TEST(HelperRunner, AnswersEachRecordAndMarksOnlyTheOneAHelperDiesOrHangsOn) {
    const std::vector<std::string> sample = SampleMolfiles();
    const std::vector<std::string> molfiles = {
        sample[0],         Titled(sample[1], "exit here"),
        sample[2],         Titled(sample[3], "loop here"),
        "not a molfile\n", sample[5],
    };
    HelperRunner runner(SDVIEW_QUERY_PROBE, 1, std::chrono::milliseconds(300));
    runner.Check(
        {.patterns = {"c1ccccc1", "[#7]"}, .identities = {}, .properties = {"heavy_atoms"}});
    const std::vector<StructureAnswer> answers = runner.Answer(Views(molfiles), {});
    ASSERT_EQ(answers.size(), molfiles.size());
    const std::vector<Outcome> outcomes = {Outcome::Answered,   Outcome::Failed,
                                           Outcome::Answered,   Outcome::TimedOut,
                                           Outcome::Unreadable, Outcome::Answered};
    for (std::size_t i = 0; i < answers.size(); ++i) {
        EXPECT_EQ(answers[i].outcome, outcomes[i]) << "record " << i;
    }
    EXPECT_EQ(answers[0].matches, (std::vector<bool>{false, true}));
    EXPECT_EQ(answers[0].values, (std::vector<std::string>{"17"}));
    EXPECT_EQ(answers[5].matches.size(), 2U);
    EXPECT_FALSE(answers[4].reason.empty());
}

TEST(HelperRunner, StopsWhileAHelperWorksAndAnswersTheNextBatch) {
    const std::vector<std::string> sample = SampleMolfiles();
    HelperRunner runner(SDVIEW_QUERY_PROBE, 2, std::chrono::hours(1));
    runner.Check(Patterns({"C"}));
    const std::vector<std::string> looping = {Titled(sample[0], "loop here"), sample[1]};
    std::stop_source stop;
    std::jthread stopper([&stop] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        stop.request_stop();
    });
    EXPECT_THROW(runner.Answer(Views(looping), stop.get_token()), ECancelled);
    const std::vector<std::string> next = {sample[2], sample[3], sample[4]};
    for (const StructureAnswer& answer : runner.Answer(Views(next), {})) {
        EXPECT_EQ(answer.outcome, Outcome::Answered);
        EXPECT_EQ(answer.matches, std::vector<bool>{true});
    }
}

} // namespace
