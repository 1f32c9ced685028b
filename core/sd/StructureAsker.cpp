// The structure asker: the pass's thread holds and takes, the worker asks the oracle.
#include "sd/StructureAsker.h"

#include <string>
#include <utility>

// The worker starts while worker_ is being built, so the members Work uses must be ready before
// it. Without a store patternPrints_ stays empty, and this is what keeps Covered and Hold from
// reaching through a null learnt_.
StructureAsker::StructureAsker(StructureOracle& oracle, StructureCounts& counts,
                               const std::stop_token& stop, FingerprintStore* learnt)
    : oracle_(oracle), counts_(counts), stop_(stop), learnt_(learnt),
      patternPrints_(learnt != nullptr ? oracle.PatternFingerprints() : std::vector<std::string>()),
      worker_([this](const std::stop_token& own) { Work(own); }) {}

// The stop is asked for under the lock: else the worker may test it just before, wait after the
// notice, and the join would wait for ever.
StructureAsker::~StructureAsker() {
    {
        const std::lock_guard lock(mutex_);
        worker_.request_stop();
    }
    changed_.notify_all();
}

std::vector<std::optional<bool>> StructureAsker::Covered(std::int64_t record) const {
    std::vector<std::optional<bool>> covered;
    for (const std::string& print : patternPrints_) {
        covered.push_back(learnt_->Covers(record, print));
    }
    return covered;
}

// A decided record gives up its row and does not count towards a batch, but it keeps its place, so
// that take hears of the records in order.
void StructureAsker::Hold(std::int64_t record, std::optional<bool> decided, RecordRow row) {
    // A fingerprint is asked for only if the store lacks it. The order of the tests matters:
    // learnt_ is used only once patternPrints_ is known not to be empty.
    const bool fingerprint = !decided && !patternPrints_.empty() && !learnt_->Holds(record);
    held_.push_back({record, decided, fingerprint, decided ? RecordRow() : std::move(row)});
    asked_ += decided ? 0U : 1U;
}

std::optional<std::int64_t> StructureAsker::FirstHeld() const {
    const std::lock_guard lock(mutex_);
    // The batch being asked was held earlier than anything in held_, so its first record comes
    // first.
    if (!asking_.empty()) {
        return asking_.front().record;
    }
    return held_.empty() ? std::nullopt : std::optional(held_.front().record);
}

bool StructureAsker::Full() const {
    if (asked_ >= kBatchRecords) {
        return true;
    }
    const std::lock_guard lock(mutex_);
    // A smaller batch will do while the worker is idle. working_ is shared with the worker and
    // needs the lock; asked_ is not touched by Work.
    return asked_ >= kLeastBatchRecords && !working_;
}

void StructureAsker::AskHeld(const Take& take, bool last) {
    // The previous batch is waited for and handed on first, so no more than one batch is with the
    // worker and asking_ is free to be replaced.
    Collect(take);
    {
        const std::lock_guard lock(mutex_);
        asking_ = std::move(held_);
        // A moved-from vector has no promised content, so it is emptied before the next Hold.
        held_.clear();
        asked_ = 0;
        working_ = true;
    }
    changed_.notify_all();
    if (last) {
        Collect(take);
    }
}

void StructureAsker::Collect(const Take& take) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return !working_; });
    if (failure_) {
        // The worker's exception is thrown again on the pass's thread, and the exchange clears it
        // so that it is reported once.
        std::rethrow_exception(std::exchange(failure_, nullptr));
    }
    std::size_t next = 0;
    StructureAnswer noMolfile;
    noMolfile.outcome = StructureAnswer::Outcome::Unreadable;
    // take is called with mutex_ held, so it must not call FirstHeld, Full or AskHeld, which lock
    // it too.
    for (const Held& held : asking_) {
        if (held.decided) {
            take(held, nullptr);
            continue;
        }
        // next moves only for records Work sent a request for. With 5 decided, 6 without a molfile
        // and 7 with one, answers_[0] belongs to 7. The conditions here and in Work must stay the
        // same.
        const StructureAnswer& answer = held.row.molfile.empty() ? noMolfile : answers_[next++];
        Count(answer);
        if (held.fingerprint && !answer.fingerprint.empty()) {
            learnt_->Keep(held.record, answer.fingerprint);
        }
        take(held, &answer);
    }
    asking_.clear();
    answers_.clear();
}

void StructureAsker::Work(const std::stop_token& own) {
    std::unique_lock lock(mutex_);
    while (!own.stop_requested()) {
        changed_.wait(lock, [this, &own] { return working_ || own.stop_requested(); });
        // Woken by the stop alone; the loop's test then ends the thread.
        if (!working_) {
            continue;
        }
        std::vector<StructureRequest> requests;
        for (const Held& held : asking_) {
            if (!held.decided && !held.row.molfile.empty()) {
                requests.push_back({held.row.molfile, held.fingerprint});
            }
        }
        // The oracle is asked without the lock, so the pass can go on holding records and calling
        // Full. asking_ stays as it is meanwhile, because Collect waits until working_ is false.
        lock.unlock();
        std::vector<StructureAnswer> answers;
        std::exception_ptr failure;
        try {
            answers = requests.empty() ? answers : oracle_.Answer(requests, stop_);
        } catch (...) {
            // An exception leaving the thread would end the program, so it is kept for Collect.
            failure = std::current_exception();
        }
        lock.lock();
        answers_ = std::move(answers);
        failure_ = failure;
        working_ = false;
        changed_.notify_all();
    }
}

void StructureAsker::Count(const StructureAnswer& answer) {
    switch (answer.outcome) {
    case StructureAnswer::Outcome::Unreadable:
        ++counts_.unreadable;
        break;
    case StructureAnswer::Outcome::TimedOut:
        ++counts_.timedOut;
        break;
    case StructureAnswer::Outcome::Failed:
        ++counts_.failed;
        break;
    case StructureAnswer::Outcome::Answered:
        break;
    }
}
