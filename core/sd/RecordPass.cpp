// The pass's thread: opening, reading with stop and progress, finishing, and how it ended.
#include "sd/RecordPass.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <utility>

#include "Errors.h"
#include "text/TextRules.h"

struct RecordPass::Run {
    Run(std::string filePath, std::size_t fileBlockSize, std::unique_ptr<Work> passWork,
        Notices passNotices)
        : path(std::move(filePath)), blockSize(fileBlockSize), work(std::move(passWork)),
          notices(std::move(passNotices)) {}

    void Go(const std::stop_token& stop, PassVoice& voice);
    // The first end kept is the pass's: a pass stopped stays Stopped.
    bool End(State ending, std::exception_ptr failing);

    const std::string path;
    const std::size_t blockSize;
    const std::unique_ptr<Work> work;
    const Notices notices;
    std::mutex mutex;
    std::condition_variable endedCondition;
    State state = State::Running;
    std::exception_ptr failure;
    std::atomic<int> percent = 0;
};

RecordPass::RecordPass(std::string path, std::size_t blockSize, std::unique_ptr<Work> work,
                       Notices notices)
    : run_(std::make_shared<Run>(std::move(path), blockSize, std::move(work), std::move(notices))),
      thread_(
          [run = run_](const std::stop_token& stop, PassVoice& voice) { run->Go(stop, voice); }) {}

namespace {

constexpr int kAllRead = 100;

} // namespace

// The end is told once the outcome is kept: whoever the notice wakes finds the pass ended.
void RecordPass::Run::Go(const std::stop_token& stop, PassVoice& voice) {
    State ending = State::Done;
    std::exception_ptr failing;
    try {
        work->Prepare();
        InputFile file(blockSize);
        file.Assign(path);
        file.Reset();
        file.SetReadObserver([this, &stop, &voice](std::uint64_t offset, std::uint64_t size) {
            if (stop.stop_requested()) {
                throw ECancelled();
            }
            if (const std::optional<int> now = work->PercentAt(offset, size);
                now && *now != percent.exchange(*now)) {
                voice.Tell(notices.progressed);
            }
        });
        work->Read(file, stop);
        file.SetReadObserver(nullptr);
        percent.store(kAllRead);
        work->Finish(stop);
    } catch (const ECancelled&) {
        ending = State::Stopped;
    } catch (...) {
        ending = State::Failed;
        failing = std::current_exception();
    }
    // Kept and told in one step: a Stop comes before both, or after the notice.
    voice.Tell([&] {
        if (End(ending, std::move(failing)) && notices.ended) {
            notices.ended();
        }
    });
}

std::optional<int> RecordPass::Work::PercentAt(std::uint64_t offset, std::uint64_t size) const {
    return WholePercent(offset, size);
}

bool RecordPass::Run::End(State ending, std::exception_ptr failing) {
    {
        const std::lock_guard lock(mutex);
        if (state != State::Running) {
            return false;
        }
        state = ending;
        failure = std::move(failing);
    }
    endedCondition.notify_all();
    return true;
}

void RecordPass::Stop() {
    run_->End(State::Stopped, nullptr);
    thread_.Stop();
}

bool RecordPass::WaitFor(std::chrono::milliseconds timeout) const {
    std::unique_lock lock(run_->mutex);
    return run_->endedCondition.wait_for(lock, timeout,
                                         [this] { return run_->state != State::Running; });
}

RecordPass::State RecordPass::Now() const {
    const std::lock_guard lock(run_->mutex);
    return run_->state;
}

std::exception_ptr RecordPass::Failure() const {
    const std::lock_guard lock(run_->mutex);
    return run_->failure;
}

int RecordPass::PercentRead() const {
    return run_->percent.load();
}

const RecordPass::Work& RecordPass::Result() const {
    return *run_->work;
}
