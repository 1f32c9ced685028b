// The pass's thread: opening, reading with stop and progress, finishing, and how it ended.
#include "sd/RecordPass.h"

#include <utility>

#include "Errors.h"
#include "text/TextRules.h"

// Runs one piece of work over a file on a separate thread and keeps how that ended. The thread
// starts as the constructor's last step, when the members it uses are already set. Run opens the
// file, lets the work read and finish, and turns a normal return, a cancel or another exception
// into Done, Stopped or Failed. End stores that outcome under the mutex which Now, Failure and
// WaitFor also take, then wakes the waiters; the percentage is atomic and needs no lock.
RecordPass::RecordPass(std::string path, std::size_t blockSize, std::unique_ptr<Work> work,
                       Notices notices)
    : path_(std::move(path)), blockSize_(blockSize), work_(std::move(work)),
      notices_(std::move(notices)), thread_([this](const std::stop_token& stop) { Run(stop); }) {}

namespace {

constexpr int kAllRead = 100;

} // namespace

// The end is told once the outcome is kept: whoever the notice wakes finds the pass ended.
void RecordPass::Run(const std::stop_token& stop) {
    State state = State::Done;
    std::exception_ptr failure;
    try {
        work_->Prepare();
        InputFile file(blockSize_);
        file.Assign(path_);
        file.Reset();
        file.SetReadObserver([this, &stop](std::uint64_t offset, std::uint64_t size) {
            // Throwing from the observer is what breaks off the work's Read in the middle of the
            // file.
            if (stop.stop_requested()) {
                throw ECancelled();
            }
            // The exchange yields the percentage before, so a repeated value gives no second
            // notice.
            if (const std::optional<int> percent = work_->PercentAt(offset, size);
                percent && *percent != percent_.exchange(*percent) && notices_.progressed) {
                notices_.progressed();
            }
        });
        work_->Read(file, stop);
        file.SetReadObserver(nullptr);
        percent_.store(kAllRead);
        work_->Finish(stop);
    } catch (const ECancelled&) {
        state = State::Stopped;
    } catch (...) {
        state = State::Failed;
        failure = std::current_exception();
    }
    End(state, std::move(failure));
}

std::optional<int> RecordPass::Work::PercentAt(std::uint64_t offset, std::uint64_t size) const {
    return WholePercent(offset, size);
}

void RecordPass::End(State state, std::exception_ptr failure) {
    {
        const std::lock_guard lock(mutex_);
        state_ = state;
        failure_ = std::move(failure);
    }
    // Notified after the lock is released, so a woken waiter need not block on the mutex at once.
    endedCondition_.notify_all();
    if (notices_.ended) {
        notices_.ended();
    }
}

void RecordPass::Stop() {
    // After the first join the thread is no longer joinable, so a second Stop does nothing. The
    // notices must not call this: they run on the thread being joined.
    if (thread_.joinable()) {
        thread_.request_stop();
        thread_.join();
    }
}

bool RecordPass::WaitFor(std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    return endedCondition_.wait_for(lock, timeout, [this] { return state_ != State::Running; });
}

RecordPass::State RecordPass::Now() const {
    const std::lock_guard lock(mutex_);
    return state_;
}

std::exception_ptr RecordPass::Failure() const {
    const std::lock_guard lock(mutex_);
    return failure_;
}
