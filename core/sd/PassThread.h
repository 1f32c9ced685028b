// The thread of a background pass, which whoever owns the pass never waits for: stopping it asks
// it to stop and silences it at once, and the reaper's own thread joins it once it ends.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>

// What a pass's thread tells its owner goes through here, so that the owner may go while the
// thread still runs: once Silence returned, no notice reaches it.
class PassVoice {
public:
    // Calls notice, which must not throw, unless silenced.
    void Tell(const std::function<void()>& notice);
    // Waits for a notice under way, which only posts to the owner, never for the file.
    void Silence();

private:
    std::mutex mutex_;
    bool silent_ = false;
};

// The body runs on what it owns (shared with the owner at most), never on the owner itself: it
// may run on after the owner is gone, until its next look at the stop token.
class PassThread {
public:
    using Body = std::function<void(const std::stop_token& stop, PassVoice& voice)>;

    PassThread() = default;
    explicit PassThread(Body body);
    ~PassThread() { Stop(); }
    PassThread(const PassThread&) = delete;
    PassThread& operator=(const PassThread&) = delete;

    // Asks the body to stop, silences it and hands the thread to the reaper; returns at once.
    void Stop();

private:
    std::shared_ptr<PassVoice> voice_;
    std::jthread thread_;
};
