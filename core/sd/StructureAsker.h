// The records a pass asks the structure oracle about: held in batches and answered on a thread of
// their own, so that the pass reads the next batch while the helpers answer this one.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "sd/FingerprintStore.h"
#include "sd/RecordRows.h"
#include "sd/StructureOracle.h"

// What the oracle could not answer, record by record, so far.
struct StructureCounts {
    std::atomic<std::int64_t> unreadable = 0;
    std::atomic<std::int64_t> timedOut = 0;
    std::atomic<std::int64_t> failed = 0;
};

class StructureAsker {
public:
    static constexpr std::size_t kBatchRecords = 256;
    static constexpr std::size_t kLeastBatchRecords = 32;

    struct Held {
        std::int64_t record = 0;
        // Set where the pass decided the record without its molecule: it is held only for its
        // order, and not asked.
        std::optional<bool> decided;
        // Its molecule's fingerprint is to be learnt.
        bool fingerprint = false;
        RecordRow row;
    };
    // Takes each held record in the order held, with its answer; none for a decided one, and an
    // Unreadable one for a record without a molfile.
    using Take = std::function<void(const Held& held, const StructureAnswer* answer)>;

    // The oracle has checked its question; stop ends the answers with ECancelled. learnt may be
    // null; where not, the question asked for fingerprints, and learnt keeps the molecules'.
    StructureAsker(StructureOracle& oracle, StructureCounts& counts, const std::stop_token& stop,
                   FingerprintStore* learnt = nullptr);
    ~StructureAsker();
    StructureAsker(const StructureAsker&) = delete;
    StructureAsker& operator=(const StructureAsker&) = delete;

    // For each of the question's patterns, whether the fingerprint learnt of the record covers
    // the pattern's, none where that is not known; empty without fingerprints.
    std::vector<std::optional<bool>> Covered(std::int64_t record) const;
    void Hold(std::int64_t record, std::optional<bool> decided, RecordRow row);
    // Enough to ask of the helpers: a whole batch, or a few while they wait for work.
    bool Full() const;
    // The first record not taken yet; none where every record held was taken.
    std::optional<std::int64_t> FirstHeld() const;

    // Takes the batch being answered, then has the held records answered; the last time, waits
    // for them and takes them too. Rethrows what the oracle failed with.
    void AskHeld(const Take& take, bool last);

private:
    void Collect(const Take& take);
    void Work(const std::stop_token& own);
    void Count(const StructureAnswer& answer);

    StructureOracle& oracle_;
    StructureCounts& counts_;
    const std::stop_token& stop_;
    FingerprintStore* const learnt_;
    const std::vector<std::string> patternPrints_;
    std::vector<Held> held_;
    std::size_t asked_ = 0;
    // The batch the worker answers, its answers and its failure; guarded by mutex_.
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Held> asking_;
    std::vector<StructureAnswer> answers_;
    std::exception_ptr failure_;
    bool working_ = false;
    // Last, so that the thread starts once every member it reads is built.
    std::jthread worker_;
};
