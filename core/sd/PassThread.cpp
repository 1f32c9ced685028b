// The reaper: the threads of the passes stopped, joined on a thread of its own as each ends.
#include "sd/PassThread.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <utility>

namespace {

class Reaper {
public:
    // How long the program's end waits for the passes still ending.
    static constexpr std::chrono::seconds kExitPatience{2};

    static Reaper& Shared() {
        static Reaper reaper;
        return reaper;
    }

    Reaper() : yard_(std::make_shared<Yard>()), thread_([yard = yard_] { yard->JoinAll(); }) {}
    ~Reaper();
    Reaper(const Reaper&) = delete;
    Reaper& operator=(const Reaper&) = delete;

    void Take(std::jthread thread) {
        {
            const std::lock_guard lock(yard_->mutex);
            yard_->waiting.push_back(std::move(thread));
        }
        yard_->changed.notify_all();
    }

private:
    // Shared with the reaper's thread, which keeps it should the program end before the thread.
    struct Yard {
        std::mutex mutex;
        std::condition_variable changed;
        std::deque<std::jthread> waiting;
        bool joining = false;
        bool closing = false;

        void JoinAll();
        bool Idle() const { return waiting.empty() && !joining; }
    };

    std::shared_ptr<Yard> yard_;
    std::thread thread_;
};

void Reaper::Yard::JoinAll() {
    std::unique_lock lock(mutex);
    for (;;) {
        changed.wait(lock, [this] { return !waiting.empty() || closing; });
        if (waiting.empty()) {
            return;
        }
        std::jthread next = std::move(waiting.front());
        waiting.pop_front();
        joining = true;
        lock.unlock();
        next.join();
        lock.lock();
        joining = false;
        changed.notify_all();
    }
}

// A stopped pass ends within a block, or a slice of a read that waits; one caught in a call the
// system never answers (a network file system gone) is left to end with the process rather than
// keep it from ending. It touches only what it owns, and the yard, which its reaper keeps.
Reaper::~Reaper() {
    std::unique_lock lock(yard_->mutex);
    yard_->closing = true;
    yard_->changed.notify_all();
    const bool idle =
        yard_->changed.wait_for(lock, kExitPatience, [this] { return yard_->Idle(); });
    lock.unlock();
    if (idle) {
        thread_.join();
    } else {
        thread_.detach();
    }
}

} // namespace

void PassVoice::Tell(const std::function<void()>& notice) {
    const std::lock_guard lock(mutex_);
    if (!silent_ && notice) {
        notice();
    }
}

void PassVoice::Silence() {
    const std::lock_guard lock(mutex_);
    silent_ = true;
}

PassThread::PassThread(Body body)
    : voice_(std::make_shared<PassVoice>()),
      thread_([voice = voice_, body = std::move(body)](const std::stop_token& stop) {
          body(stop, *voice);
      }) {}

void PassThread::Stop() {
    if (!thread_.joinable()) {
        return;
    }
    voice_->Silence();
    thread_.request_stop();
    try {
        Reaper::Shared().Take(std::move(thread_));
    } catch (...) {
        // No room for the reaper's thread or its queue, as when memory ran out: the pass is
        // waited for here, since a stop must never fail.
        if (thread_.joinable()) {
            thread_.join();
        }
    }
}
