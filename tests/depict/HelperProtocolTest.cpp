// What the viewer and its helper agree on: header lines read back as written and nothing else,
// a message cut to its one line, and the query run's questions and answers.
#include <gtest/gtest.h>

#include <string>

#include "HelperProtocol.h"
#include "QueryProtocol.h"

namespace {

// The parse functions take a header without its LF while the line functions write one, so this
// sits between them. A missing LF is reported but does not stop the test, and the last byte is
// dropped all the same.
std::string WithoutLineEnd(const std::string& line) {
    EXPECT_TRUE(line.ends_with('\n')) << line;
    return line.substr(0, line.size() - 1);
}

} // namespace

// The largest numbers of each header still fit a header line.
TEST(HelperProtocol, HeaderLinesReadBackAsWritten) {
    // The list's type is deduced, so all its values need the same type; that is why 0 and 7 are
    // written as std::uint64_t.
    for (const std::uint64_t id : {std::uint64_t{0}, std::uint64_t{7}, kMaxBatchId}) {
        for (const std::uint64_t length :
             {std::uint64_t{0}, std::uint64_t{1234}, kMaxBatchAnswerBytes}) {
            const std::string request = WithoutLineEnd(BatchRequestLine({id, length}));
            // A reader refuses longer header lines, so a written line over this limit could never
            // be read back.
            EXPECT_LE(request.size(), kMaxBatchHeaderBytes) << request;
            const auto readRequest = ParseBatchRequest(request);
            // ASSERT, because the next lines look into the optional, which is undefined when it is
            // empty.
            ASSERT_TRUE(readRequest) << request;
            EXPECT_EQ(readRequest->id, id);
            EXPECT_EQ(readRequest->length, length);
            // The kind is the only thing that tells an answer header from a request header, so
            // each of the three has to survive the trip at every id and length.
            for (const BatchAnswerKind kind :
                 {BatchAnswerKind::Picture, BatchAnswerKind::NotDrawn, BatchAnswerKind::Answered}) {
                const std::string answer = WithoutLineEnd(BatchAnswerLine({id, kind, length}));
                EXPECT_LE(answer.size(), kMaxBatchHeaderBytes) << answer;
                const auto readAnswer = ParseBatchAnswer(answer);
                ASSERT_TRUE(readAnswer) << answer;
                EXPECT_EQ(readAnswer->id, id);
                EXPECT_EQ(readAnswer->kind, kind);
                EXPECT_EQ(readAnswer->length, length);
            }
        }
    }
}

TEST(HelperProtocol, OnlyDecimalNumbersInTheirPlacesAndWithinTheLimitsAreHeaders) {
    // Adding 1 gives the smallest refused value only while the limit is below the largest value of
    // its type; otherwise the sum would wrap to 0 and name a valid id.
    const std::string overId = std::to_string(kMaxBatchId + 1);
    const std::string overLength = std::to_string(kMaxBatchAnswerBytes + 1);
    // Each line goes through both parsers, and the two flags say which of them may accept it. No
    // line here is accepted by both, so a header of one kind cannot pass for the other.
    struct Case {
        std::string line;
        bool request;
        bool answer;
    };
    // A request is two numbers, or three with a pattern's length; an answer is a number, one
    // capital letter and a number. Exactly one space separates the parts and none may stand before
    // or after them. Leading zeros are accepted, signs and hexadecimal are not. A number must fill
    // its place, so "7 3x" is refused and not read as 3.
    const Case cases[] = {
        {"7 30", true, false},
        {"007 30", true, false},
        {"7 P 30", false, true},
        {"7 E 0", false, true},
        {"7 A 12", false, true},
        {"", false, false},
        {"7", false, false},
        {"7 ", false, false},
        {" 7 30", false, false},
        {"7  30", false, false},
        {"7 30 ", false, false},
        {"7 +3", false, false},
        {"7 -3", false, false},
        {"-7 3", false, false},
        {"0x7 3", false, false},
        {"7 3x", false, false},
        {overId + " 3", false, false},
        {"7 X 3", false, false},
        {"7 p 3", false, false},
        {"7 PE 3", false, false},
        {"7 P", false, false},
        {"7 P ", false, false},
        {"7 P 3 ", false, false},
        {overId + " P 3", false, false},
        // A length any molfile may have is asked; an answer is never that long.
        {"7 " + overLength, true, false},
        // A picture's pattern to highlight, within its limit.
        {"7 30 12", true, false},
        {"7 30 " + std::to_string(kMaxBatchPatternBytes), true, false},
        {"7 30 " + std::to_string(kMaxBatchPatternBytes + 1), false, false},
        {"7 30 12 1", false, false},
        {"7 30 -1", false, false},
        {"7 P " + overLength, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ParseBatchRequest(c.line).has_value(), c.request) << '"' << c.line << '"';
        EXPECT_EQ(ParseBatchAnswer(c.line).has_value(), c.answer) << '"' << c.line << '"';
    }
}

TEST(HelperProtocol, AMessageIsItsFirstLineWithoutBlanksAroundItAndBounded) {
    struct Case {
        std::string message;
        std::string reason;
    };
    // The line is cut at the first LF before blanks are dropped, so a message that starts with an
    // LF gives nothing, not its second line. Blanks are dropped again after the cut to
    // kMaxReasonBytes: in the last case the cut falls just behind the space, and the space then
    // goes too, leaving one byte less than the limit.
    const Case cases[] = {
        {"", ""},
        {" \t\r\n", ""},
        {"\nthe second line", ""},
        {"the first line\nthe second line\n", "the first line"},
        {"  padded \t\r\nmore", "padded"},
        {"inner  blanks stay", "inner  blanks stay"},
        {std::string(kMaxReasonBytes + 100, 'a'), std::string(kMaxReasonBytes, 'a')},
        {std::string(kMaxReasonBytes - 1, 'a') + " b", std::string(kMaxReasonBytes - 1, 'a')},
    };
    for (const Case& c : cases) {
        // Only the first 40 bytes are printed on a failure, as two of the messages are about as
        // long as the limit or longer.
        EXPECT_EQ(OneLineReason(c.message), c.reason) << '"' << c.message.substr(0, 40) << '"';
    }
}

TEST(HelperProtocol, QueryQuestionsAndAnswersReadBackAndOnlyWhatFitsTheQuestion) {
    // Two patterns, one identity and two properties: different counts, so that the checks below
    // can tell a line of one part from a line of another.
    const StructureQuestion question{.patterns = {"c1ccccc1", "[N+](=O)[O-]"},
                                     .identities = {"CCO"},
                                     .properties = {"mw", "formula"},
                                     .fingerprints = true};
    const std::optional<StructureQuestion> readQuestion = ParseQuestion(QuestionText(question));
    ASSERT_TRUE(readQuestion);
    EXPECT_EQ(readQuestion->patterns, question.patterns);
    EXPECT_EQ(readQuestion->identities, question.identities);
    EXPECT_EQ(readQuestion->properties, question.properties);
    EXPECT_TRUE(readQuestion->fingerprints);
    // Fingerprints are asked for by a line of their own; without it the flag reads back as false.
    EXPECT_FALSE(ParseQuestion("S c1ccccc1\n")->fingerprints);
    // One unknown line spoils the whole question; it is not skipped.
    EXPECT_FALSE(ParseQuestion("S c1ccccc1\nX y\n"));
    // The last line needs its LF as well, so a question cut short is not taken for a complete one.
    EXPECT_FALSE(ParseQuestion("S c1ccccc1"));

    // The zeros come from the counting constructor because a literal would end at its first zero
    // byte. The two bytes at the end make the print differ from an all-zero one and put a value
    // above 0x7f through the text form.
    const std::string print = std::string(kFingerprintBytes - 2, '\0') + "\x5a\xf0";
    // One entry for each pattern in the question's order. The empty string stands for a pattern
    // without a print and has to keep its place.
    const std::vector<std::string> prints = {print, ""};
    EXPECT_EQ(ParsePatternFingerprints(PatternFingerprintsText(prints), question), prints);
    // This question asks for no fingerprints, so empty text is the right answer to it and gives an
    // empty list, not a refusal.
    EXPECT_EQ(ParsePatternFingerprints("", {.patterns = {"C"}, .identities = {}, .properties = {}}),
              std::vector<std::string>());
    // Refused are too few lines for the two patterns, too many, and a print that is one byte
    // short.
    for (const std::string& wrong :
         {std::string("\n"), PatternFingerprintsText({print, print, print}),
          PatternFingerprintsText({print.substr(1), ""}), std::string(512, 'A') + "\n\n"}) {
        EXPECT_FALSE(ParsePatternFingerprints(wrong, question)) << wrong;
    }
    for (const bool fingerprint : {false, true}) {
        const StructureRequest read =
            ParseMoleculeRequest(MoleculeRequestText({"F\n  test\n", fingerprint}));
        // The molfile comes back byte for byte with its own line ends, whether or not a
        // fingerprint was asked for. Its title is a lone "F", which must stay part of the molfile.
        EXPECT_EQ(read.molfile, "F\n  test\n");
        EXPECT_EQ(read.fingerprint, fingerprint);
    }

    StructureAnswer answer;
    // The three lists follow the order of the question's patterns, identities and properties. The
    // answer's text carries no names, so position alone ties a value to what was asked.
    answer.matches = {true, false};
    answer.identical = {true};
    answer.values = {"46.069", "C2H6O"};
    answer.fingerprint = print;
    const std::optional<StructureAnswer> readAnswer =
        ParseAnswer(BatchAnswerKind::Answered, AnswerText(answer), question);
    ASSERT_TRUE(readAnswer);
    EXPECT_EQ(readAnswer->matches, answer.matches);
    EXPECT_EQ(readAnswer->identical, answer.identical);
    EXPECT_EQ(readAnswer->values, answer.values);
    EXPECT_EQ(readAnswer->fingerprint, print);
    // The text form spelled out: "10" has one digit for each pattern, "1" one for each identity,
    // then comes the fingerprint line and one line for each property. The fingerprint line may be
    // empty even though the question asks for a print.
    EXPECT_TRUE(ParseAnswer(BatchAnswerKind::Answered, "10\n1\n\n46.069\nC2H6O\n", question));
    // In order: a value missing, one digit for two patterns, a digit other than 0 or 1, no LF at
    // the end, a line too many, no fingerprint line, and a fingerprint of only two bytes.
    for (const char* const wrong :
         {"10\n1\n\n46.069\n", "1\n1\n\n46.069\nC2H6O\n", "10\n2\n\n46.069\nC2H6O\n",
          "10\n1\n\n46.069\nC2H6O", "10\n1\n\n46.069\nC2H6O\nmore\n", "10\n1\n46.069\nC2H6O\n",
          "10\n1\n5af0\n46.069\nC2H6O\n"}) {
        EXPECT_FALSE(ParseAnswer(BatchAnswerKind::Answered, wrong, question)) << wrong;
    }
    // The same text that was just accepted is refused under the kind Picture, so the kind is
    // checked and not only the payload.
    EXPECT_FALSE(ParseAnswer(BatchAnswerKind::Picture, AnswerText(answer), question));
    // A molecule that cannot be read still gives an answer, with the outcome Unreadable and the
    // message as its reason, without the LF. An empty optional is kept for text that breaks the
    // protocol.
    const std::optional<StructureAnswer> notRead =
        ParseAnswer(BatchAnswerKind::NotDrawn, "the molfile holds no molecule\n", question);
    ASSERT_TRUE(notRead);
    EXPECT_EQ(notRead->outcome, StructureAnswer::Outcome::Unreadable);
    EXPECT_EQ(notRead->reason, "the molfile holds no molecule");
}
