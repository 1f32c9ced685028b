// A pass over every record of a file on a thread of its own, which can be stopped, waited for
// with a time limit, and tells how it ended, its failure included.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>

#include "text/InputFile.h"

class RecordPass {
public:
    enum class State { Running, Done, Stopped, Failed };
    // Called on the pass's thread: after each whole percent read, and once when it has ended
    // (that one must not throw).
    struct Notices {
        std::function<void()> progressed;
        std::function<void()> ended;
    };

    RecordPass(const RecordPass&) = delete;
    RecordPass& operator=(const RecordPass&) = delete;

    // Asks the pass to stop at its next block and joins it.
    void Stop();
    // Whether the pass ended within timeout.
    [[nodiscard]] bool WaitFor(std::chrono::milliseconds timeout) const;
    State Now() const;
    bool Ended() const { return Now() != State::Running; }
    // What the pass failed on, once Failed: a failure to read, or to find memory.
    std::exception_ptr Failure() const;
    // The share of the file read, in whole percent.
    int PercentRead() const { return percent_.load(); }

protected:
    // What a pass does; runs on the pass's thread alone while it runs.
    class Work {
    public:
        virtual ~Work() = default;
        // Runs before the file is opened: what fails here fails the pass before a byte is read.
        virtual void Prepare() {}
        // Reads file, open at its start; its reads throw ECancelled once stop is asked for, and
        // stop is there for work that waits on more than the file.
        virtual void Read(InputFile& file, const std::stop_token& stop) = 0;
        // Runs after reading, unless reading failed or was stopped.
        virtual void Finish(const std::stop_token& stop) = 0;
        // The share done once offset of size bytes are read, in whole percent: by default the
        // share of the file; none leaves it as it stands.
        virtual std::optional<int> PercentAt(std::uint64_t offset, std::uint64_t size) const;
    };

    // Starts work over the file at path, opened on the pass's thread.
    RecordPass(std::string path, std::size_t blockSize, std::unique_ptr<Work> work,
               Notices notices);
    // The thread, the last member, is joined first: no derived pass has to stop it.
    ~RecordPass() = default;
    // The work: what it holds is safe to read once Ended, or where it guards it itself.
    const Work& Result() const { return *work_; }

private:
    void Run(const std::stop_token& stop);
    void End(State state, std::exception_ptr failure);

    const std::string path_;
    const std::size_t blockSize_;
    const std::unique_ptr<Work> work_;
    const Notices notices_;
    mutable std::mutex mutex_;
    mutable std::condition_variable endedCondition_;
    State state_ = State::Running;
    std::exception_ptr failure_;
    std::atomic<int> percent_ = 0;
    std::jthread thread_;
};
