// The reads of one open file descriptor, on a worker thread where a read may wait long.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

// Where a read may wait long (a pipe, a device, a file on a network file system) it runs on a
// thread of its own while the caller waits in short slices and calls its waiting observer after
// each. The observer may throw to stop waiting: the read goes on meanwhile, and its bytes come
// first in the next read.
class DescriptorReader {
public:
    using Waiting = std::function<void()>;
    static constexpr std::chrono::milliseconds kWaitSlice{50};

    DescriptorReader() = default;
    ~DescriptorReader() { Close(); }
    DescriptorReader(const DescriptorReader&) = delete;
    DescriptorReader& operator=(const DescriptorReader&) = delete;

    // Takes fd, which Close closes, or a read still waiting then once it ends.
    void Open(int fd, bool mayWait);
    bool IsOpen() const { return fd_ >= 0; }
    int Descriptor() const { return fd_; }
    // Reads up to size bytes: fewer where fewer are there, 0 only at the end. A failure to read is
    // thrown as EInOutError.
    std::size_t Read(char* into, std::size_t size, const Waiting& waiting);
    // Whether the next read would wait: a read on the worker still under way, or nothing yet to
    // read from a descriptor that may wait. Never waits itself.
    bool ReadWouldWait() const;
    // Makes the next read start at offset, after the read still waiting, if any, has ended.
    void Seek(std::uint64_t offset, const Waiting& waiting);
    // The errno of a failing close, or 0.
    int Close() noexcept;

private:
    struct Worker;
    std::size_t ReadOnWorker(char* into, std::size_t size, const Waiting& waiting);

    int fd_ = -1;
    std::shared_ptr<Worker> worker_;
    std::thread thread_;
};
