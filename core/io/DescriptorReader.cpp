// The reads of one open file descriptor: directly, or on a worker thread that the caller waits
// for in slices.
#include "io/DescriptorReader.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <poll.h>
#include <unistd.h>
#include <vector>

#include "Errors.h"
#include "io/FileHandle.h"

// The thread and the state it shares with its reader; a read still waiting when the reader closes
// keeps both alive, and closes the descriptor once it ends.
struct DescriptorReader::Worker {
    std::mutex mutex;
    std::condition_variable asked;
    std::condition_variable answered;
    int fd = -1;
    bool reading = false;
    bool answerReady = false;
    bool closing = false;
    std::vector<char> buffer;
    std::size_t got = 0;
    std::size_t taken = 0;
    int error = 0;

    void Run() {
        std::unique_lock lock(mutex);
        for (;;) {
            asked.wait(lock, [this] { return reading || closing; });
            if (!reading) {
                return;
            }
            lock.unlock();
            ssize_t n = 0;
            do {
                n = ::read(fd, buffer.data(), buffer.size());
            } while (n < 0 && errno == EINTR);
            const int readError = n < 0 ? errno : 0;
            lock.lock();
            got = n < 0 ? 0 : static_cast<std::size_t>(n);
            taken = 0;
            error = readError;
            reading = false;
            answerReady = true;
            answered.notify_all();
            if (closing) {
                ::close(fd);
                return;
            }
        }
    }
};

void DescriptorReader::Open(int fd, bool mayWait) {
    Close();
    fd_ = fd;
    if (mayWait) {
        worker_ = std::make_shared<Worker>();
        worker_->fd = fd;
        thread_ = std::thread([worker = worker_] { worker->Run(); });
    }
}

int DescriptorReader::Close() noexcept {
    if (fd_ < 0) {
        return 0;
    }
    bool readWaiting = false;
    if (worker_) {
        {
            const std::lock_guard lock(worker_->mutex);
            worker_->closing = true;
            readWaiting = worker_->reading;
        }
        worker_->asked.notify_all();
        if (readWaiting) {
            // The read may wait for ever; the worker closes the descriptor when it ends.
            thread_.detach();
        } else {
            thread_.join();
        }
        worker_.reset();
    }
    const int fd = fd_;
    fd_ = -1;
    if (readWaiting) {
        return 0;
    }
    return ::close(fd) == 0 ? 0 : errno;
}

std::size_t DescriptorReader::Read(char* into, std::size_t size, const Waiting& waiting) {
    if (worker_) {
        return ReadOnWorker(into, size, waiting);
    }
    for (;;) {
        const ssize_t got = ::read(fd_, into, size);
        if (got >= 0) {
            return static_cast<std::size_t>(got);
        }
        if (errno == EINTR) {
            continue;
        }
        if (errno == EPIPE) {
            return 0;
        }
        throw EInOutError(SystemErrorCode(errno));
    }
}

// The caller's thread waits for the worker's answer in slices, calling waiting between them; an
// answer larger than asked for is handed out over several reads.
std::size_t DescriptorReader::ReadOnWorker(char* into, std::size_t size, const Waiting& waiting) {
    Worker& worker = *worker_;
    std::unique_lock lock(worker.mutex);
    if (!worker.answerReady && !worker.reading) {
        worker.buffer.resize(size);
        worker.reading = true;
        worker.asked.notify_all();
    }
    while (!worker.answered.wait_for(lock, kWaitSlice, [&] { return worker.answerReady; })) {
        lock.unlock();
        waiting();
        lock.lock();
    }
    if (worker.error != 0) {
        const int error = worker.error;
        worker.answerReady = false;
        worker.error = 0;
        if (error == EPIPE) {
            return 0;
        }
        throw EInOutError(SystemErrorCode(error));
    }
    const std::size_t n = std::min(size, worker.got - worker.taken);
    if (n > 0) {
        std::memcpy(into, worker.buffer.data() + worker.taken, n);
    }
    worker.taken += n;
    worker.answerReady = worker.taken < worker.got;
    return n;
}

// A failing poll says no wait: the read tells the failure.
bool DescriptorReader::ReadWouldWait() const {
    if (!worker_) {
        return false;
    }
    {
        const std::lock_guard lock(worker_->mutex);
        if (worker_->answerReady) {
            return false;
        }
        if (worker_->reading) {
            return true;
        }
    }
    pollfd ready{fd_, POLLIN, 0};
    return ::poll(&ready, 1, 0) == 0;
}

void DescriptorReader::Seek(std::uint64_t offset, const Waiting& waiting) {
    if (worker_) {
        std::unique_lock lock(worker_->mutex);
        while (!worker_->answered.wait_for(lock, kWaitSlice, [&] { return !worker_->reading; })) {
            lock.unlock();
            waiting();
            lock.lock();
        }
        worker_->answerReady = false;
        worker_->error = 0;
    }
    if (::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) < 0) {
        throw EInOutError(SystemErrorCode(errno));
    }
}
