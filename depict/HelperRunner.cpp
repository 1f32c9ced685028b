// The query's structure helpers: each started by fork and exec under its limits, fed a few
// molfiles ahead through a non-blocking socket, and watched by poll for its answers, its end and
// the time its current record takes.
#include "HelperRunner.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

#include "HelperLimits.h"
#include "HelperProtocol.h"
#include "QueryProtocol.h"

namespace {

// Molfiles sent to a helper ahead of its answers: enough that it never waits for the next one.
constexpr std::size_t kAskedAhead = 8;
// Molecules are sent under their index in the batch plus one, so the first has id 1 and this id
// stays the question's alone.
constexpr std::uint64_t kQuestionId = 0;
constexpr std::size_t kReadBytes = 65536;

[[noreturn]] void CannotStart(const char* call) {
    throw EStructureQuery(AsSentence(std::string("The structure helper cannot be started: ") +
                                     call + " failed (" + std::strerror(errno) + ")"));
}

// Two fields are given and the pattern length stays 0, so the header has the short form: id 3 with
// a five-byte payload gives "3 5\n" and the five bytes. The helper's query run refuses a molfile
// whose header names a pattern.
std::string Frame(std::uint64_t id, std::string_view payload) {
    return BatchRequestLine({id, payload.size()}) + std::string(payload);
}

StructureAnswer Unanswered(StructureAnswer::Outcome outcome) {
    StructureAnswer answer;
    answer.outcome = outcome;
    return answer;
}

} // namespace

// The state of one Check or Answer call. A request's index is in waiting, in one helper's asked
// queue, or counted in answered. The requests are held by reference and must outlive the batch.
struct HelperRunner::Batch {
    const std::vector<StructureRequest>& requests;
    std::vector<StructureAnswer> answers;
    // The molfiles no helper has been sent, first first.
    std::deque<std::size_t> waiting;
    std::size_t answered = 0;
    // The helper refused the question, with this reason.
    std::optional<std::string> refusal;
};

// A count of zero becomes one. No process is started here; Check and Wait do that.
HelperRunner::HelperRunner(std::string program, std::size_t helpers,
                           std::chrono::milliseconds recordTimeLimit)
    : program_(std::move(program)), recordTimeLimit_(recordTimeLimit),
      helpers_(std::clamp<std::size_t>(helpers, 1, kMostHelpers)) {}

HelperRunner::~HelperRunner() {
    for (Helper& helper : helpers_) {
        End(helper);
    }
}

// Expects a helper that has been ended, since its descriptors and pid are overwritten. The
// question is only queued here: Feed sends it, and acknowledged stays false until TakeAnswers has
// read the reply.
void HelperRunner::Start(Helper& helper) {
    int input[2];
    int output[2];
    // A socket rather than a pipe for the input, because MSG_NOSIGNAL in Feed works only on
    // sockets; with it, writing to a helper that has died is an error and not a SIGPIPE.
    // Close-on-exec keeps these ends out of the other helpers, and dup2 clears it on the child's
    // copies.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, input) != 0) {
        CannotStart("socketpair");
    }
    helper.input = input[0];
    if (::pipe2(output, O_CLOEXEC) != 0) {
        ::close(input[1]);
        End(helper);
        CannotStart("pipe2");
    }
    helper.output = output[0];
    // The helper's messages are for a window; here its exit status tells what went wrong.
    const int nowhere = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    const char* const arguments[] = {program_.c_str(), "--query", nullptr};
    const pid_t pid = nowhere < 0 ? -1 : ::fork();
    if (pid == 0) {
        if (::dup2(input[1], STDIN_FILENO) < 0 || ::dup2(output[1], STDOUT_FILENO) < 0 ||
            ::dup2(nowhere, STDERR_FILENO) < 0) {
            ::_exit(kHelperNotLimited);
        }
        // Linux sends the parent-death signal set here when the thread that forked ends, not only
        // the whole process, so the thread that starts a helper has to outlive it.
        LimitHelperChild(HelperLife::LongLived);
        ::execv(program_.c_str(), const_cast<char* const*>(arguments));
        ::_exit(kHelperFailed);
    }
    ::close(input[1]);
    ::close(output[1]);
    if (nowhere >= 0) {
        ::close(nowhere);
    }
    if (pid < 0) {
        End(helper);
        CannotStart(nowhere < 0 ? "open" : "fork");
    }
    helper.pid = pid;
    // Only the ends kept here become non-blocking. The helper's own ends must go on blocking, as
    // it treats a read error other than EINTR as a failure.
    if (!MakeNonBlocking(helper.input) || !MakeNonBlocking(helper.output)) {
        End(helper);
        CannotStart("fcntl");
    }
    helper.unsent = Frame(kQuestionId, QuestionText(question_));
    helper.received.clear();
    helper.asked.clear();
    helper.acknowledged = false;
}

// May be called in any state and more than once: closed descriptors and a reaped pid are set to
// -1. The wait after the kill leaves no zombie. The asked queue is left as it is, for Lose to hand
// on.
void HelperRunner::End(Helper& helper) {
    CloseIfOpen(helper.input);
    CloseIfOpen(helper.output);
    if (helper.pid > 0) {
        ::kill(helper.pid, SIGKILL);
        while (::waitpid(helper.pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        helper.pid = -1;
    }
}

// Reads until the pipe is empty (true) or has ended or failed (false). What was read before the
// end stays in received, so it can still be taken.
bool HelperRunner::Receive(Helper& helper) {
    char block[kReadBytes];
    for (;;) {
        const ssize_t got = ::read(helper.output, block, sizeof block);
        if (got > 0) {
            helper.received.append(block, std::size_t(got));
            continue;
        }
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            return true;
        }
        if (got == 0 || errno != EINTR) {
            return false;
        }
    }
}

// Takes each complete answer from received and leaves a partial one for the next round. False
// means the helper broke the protocol and is to be given up.
bool HelperRunner::TakeAnswers(Helper& helper, Batch& batch) {
    for (;;) {
        const std::size_t lineEnd = helper.received.find('\n');
        if (lineEnd == std::string::npos) {
            return helper.received.size() <= kMaxBatchHeaderBytes;
        }
        const std::optional<BatchAnswerHeader> header =
            ParseBatchAnswer(std::string_view(helper.received).substr(0, lineEnd));
        if (!header) {
            return false;
        }
        if (helper.received.size() - lineEnd - 1 < header->length) {
            return true;
        }
        const std::string payload = helper.received.substr(lineEnd + 1, header->length);
        helper.received.erase(0, lineEnd + 1 + header->length);
        if (!helper.acknowledged) {
            if (header->id != kQuestionId) {
                return false;
            }
            if (header->kind != BatchAnswerKind::Answered) {
                batch.refusal = OneLineReason(payload);
                return true;
            }
            std::optional<std::vector<std::string>> prints =
                ParsePatternFingerprints(payload, question_);
            if (!prints) {
                return false;
            }
            patternPrints_ = std::move(*prints);
            helper.acknowledged = true;
            continue;
        }
        // A helper answers in the order it was asked, so only the front of the queue can be next:
        // with index 4 in front, the id must be 5.
        if (helper.asked.empty() || header->id != helper.asked.front() + 1) {
            return false;
        }
        const std::optional<StructureAnswer> answer = ParseAnswer(header->kind, payload, question_);
        if (!answer) {
            return false;
        }
        batch.answers[helper.asked.front()] = *answer;
        ++batch.answered;
        helper.asked.pop_front();
        // The next record's time starts now, as the helper works on one record at a time.
        helper.since = std::chrono::steady_clock::now();
    }
}

// Only the record in front was being worked on, so it alone gets the outcome; the rest go back to
// the head of waiting in their order. With 3, 4, 5 asked and 9 waiting, 3 is marked and 4, 5, 9
// wait.
void HelperRunner::Lose(Helper& helper, Batch& batch, StructureAnswer::Outcome outcome) {
    const bool acknowledged = helper.acknowledged;
    End(helper);
    // Thrown rather than retried: Wait would start a new helper while molecules wait, and one that
    // fails at its start would be replaced without end.
    if (!acknowledged && !batch.refusal) {
        throw EStructureQuery("The structure helper ended before it read the query.");
    }
    if (helper.asked.empty()) {
        return;
    }
    batch.answers[helper.asked.front()] = Unanswered(outcome);
    ++batch.answered;
    helper.asked.pop_front();
    batch.waiting.insert(batch.waiting.begin(), helper.asked.begin(), helper.asked.end());
    helper.asked.clear();
}

void HelperRunner::Feed(Helper& helper, Batch& batch) {
    while (helper.acknowledged && helper.asked.size() < kAskedAhead && !batch.waiting.empty()) {
        const std::size_t next = batch.waiting.front();
        batch.waiting.pop_front();
        // With records already asked, the clock belongs to the front one and must not be reset by
        // adding more.
        if (helper.asked.empty()) {
            helper.since = std::chrono::steady_clock::now();
        }
        helper.asked.push_back(next);
        helper.unsent += Frame(next + 1, MoleculeRequestText(batch.requests[next]));
    }
    while (!helper.unsent.empty()) {
        const ssize_t sent =
            ::send(helper.input, helper.unsent.data(), helper.unsent.size(), MSG_NOSIGNAL);
        if (sent < 0) {
            // A helper that cannot take more is either busy or gone; its output tells which.
            if (errno != EINTR) {
                return;
            }
            continue;
        }
        helper.unsent.erase(0, std::size_t(sent));
    }
}

// One round: every helper fed, then a wait of at most kStopCheck for what they answer.
void HelperRunner::Wait(Batch& batch, const std::stop_token& stop) {
    if (stop.stop_requested()) {
        for (Helper& helper : helpers_) {
            End(helper);
        }
        throw ECancelled();
    }
    std::vector<pollfd> watched;
    for (Helper& helper : helpers_) {
        if (!helper.Running() && (batch.waiting.empty() || batch.refusal)) {
            continue;
        }
        if (!helper.Running()) {
            Start(helper);
        }
        Feed(helper, batch);
        const short wanted = short(POLLIN | (helper.unsent.empty() ? 0 : POLLOUT));
        watched.push_back({helper.output, wanted, 0});
    }
    ::poll(watched.data(), watched.size(), int(kStopCheck.count()));
    const auto now = std::chrono::steady_clock::now();
    for (Helper& helper : helpers_) {
        if (!helper.Running()) {
            continue;
        }
        // Answers are taken before the end is acted on, so those written just before a helper died
        // still count. A helper that answered in this round has a since later than now; the
        // difference is then negative and it does not time out.
        const bool open = Receive(helper);
        if (!TakeAnswers(helper, batch) || !open) {
            Lose(helper, batch, StructureAnswer::Outcome::Failed);
        } else if (!helper.asked.empty() && now - helper.since > recordTimeLimit_) {
            Lose(helper, batch, StructureAnswer::Outcome::TimedOut);
        }
    }
}

void HelperRunner::Check(const StructureQuestion& question) {
    if (!QuestionFits(question)) {
        throw EStructureQuery("A pattern or SMILES of the query holds a line break.");
    }
    // A helper reads one question in its life, so a new question needs new processes.
    for (Helper& helper : helpers_) {
        End(helper);
    }
    question_ = question;
    patternPrints_.clear();
    const std::vector<StructureRequest> none;
    Batch batch{none, {}, {}, 0, {}};
    // All at once, so that none starts up while the first molecules wait.
    for (Helper& helper : helpers_) {
        Start(helper);
    }
    // Wait needs a token; this one is never asked to stop.
    const std::stop_source never;
    const auto acknowledged = [this] {
        return std::ranges::all_of(helpers_, [](const Helper& helper) {
            return !helper.Running() || helper.acknowledged;
        });
    };
    while (!acknowledged() && !batch.refusal) {
        Wait(batch, never.get_token());
    }
    if (batch.refusal) {
        for (Helper& helper : helpers_) {
            End(helper);
        }
        throw EStructureQuery(AsSentence(*batch.refusal));
    }
}

// Answers come back in the order of the requests, whichever helper gave them. Check has to come
// first, as it sets the question. An empty list returns at once.
std::vector<StructureAnswer> HelperRunner::Answer(const std::vector<StructureRequest>& requests,
                                                  const std::stop_token& stop) {
    Batch batch{requests, std::vector<StructureAnswer>(requests.size()), {}, 0, {}};
    for (std::size_t i = 0; i < requests.size(); ++i) {
        batch.waiting.push_back(i);
    }
    while (batch.answered < requests.size()) {
        Wait(batch, stop);
        // A helper started again in mid-batch is sent the question anew, so a refusal can turn up
        // here too.
        if (batch.refusal) {
            throw EStructureQuery(AsSentence(*batch.refusal));
        }
    }
    // A member of a local is not moved by a plain return, so without the move the answers would be
    // copied.
    return std::move(batch.answers);
}
