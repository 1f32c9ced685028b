// The query's structure helpers outside the window: up to two `sdview-depict --query` processes,
// started by fork and exec under the helper's limits and fed from the query pass's thread, that
// answer its questions record by record. Plain C++ and POSIX; no chemistry here.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

#include "sd/StructureOracle.h"

class HelperRunner : public StructureOracle {
public:
    static constexpr std::size_t kMostHelpers = 2;
    // A record whose answer takes longer is marked timed out and its helper ended.
    static constexpr std::chrono::milliseconds kRecordTimeLimit{2000};

    // program is the helper's path.
    explicit HelperRunner(std::string program, std::size_t helpers = kMostHelpers,
                          std::chrono::milliseconds recordTimeLimit = kRecordTimeLimit);
    // Ends the helpers and waits for them.
    ~HelperRunner() override;
    HelperRunner(const HelperRunner&) = delete;
    HelperRunner& operator=(const HelperRunner&) = delete;

    // Refuses with the first helper's reason; EStructureQuery also where no helper starts.
    void Check(const StructureQuestion& question) override;
    // A helper that ends or overruns the time limit on a record marks that record alone, Failed
    // or TimedOut, and is started anew for the records after it. Stops within kStopCheck of a
    // stop request, ending the helpers at work.
    std::vector<StructureAnswer> Answer(const std::vector<StructureRequest>& requests,
                                        const std::stop_token& stop) override;
    const std::vector<std::string>& PatternFingerprints() const override { return patternPrints_; }

    static constexpr std::chrono::milliseconds kStopCheck{50};

private:
    struct Helper {
        pid_t pid = -1;
        // Its standard input, a socket so that a helper gone makes a write fail, not a signal.
        int input = -1;
        int output = -1;
        std::string unsent;
        std::string received;
        // The molfiles sent and not answered yet, the first being worked on since since.
        std::deque<std::size_t> asked;
        std::chrono::steady_clock::time_point since;
        // The answer to the question comes first.
        bool acknowledged = false;
        bool Running() const { return pid > 0; }
    };
    struct Batch;

    void Start(Helper& helper);
    static void End(Helper& helper);
    // Reads what the helper wrote; false once its output ended.
    static bool Receive(Helper& helper);
    // Takes each whole answer the helper holds; false on one that breaks the framing.
    bool TakeAnswers(Helper& helper, Batch& batch);
    // The helper ended or broke the framing: its current record gets outcome, the others go
    // back to the queue.
    static void Lose(Helper& helper, Batch& batch, StructureAnswer::Outcome outcome);
    // Sends what is unsent, after a few more molfiles once the helper took the question.
    static void Feed(Helper& helper, Batch& batch);
    void Wait(Batch& batch, const std::stop_token& stop);

    const std::string program_;
    const std::chrono::milliseconds recordTimeLimit_;
    StructureQuestion question_;
    std::vector<std::string> patternPrints_;
    std::vector<Helper> helpers_;
};
