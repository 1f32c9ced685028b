// Developer tool: reads a file's content through the content reader and prints its size and
// seconds, to set against the compression tools' own decompression of the same file; then times
// seeks to spread offsets, as "Go!" after a first pass would make them. "scan" counts the record
// separators as the scans find them, reading on one thread, and with a second thread that
// decodes the next block meanwhile: whether read-ahead pays against a decompressor's pipe.
#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "Errors.h"
#include "io/ByteScan.h"
#include "io/Decompression.h"

namespace {

// Owns one file descriptor. Copying is deleted because two owners would close the same descriptor
// twice, and a failed open throws from the constructor, so the destructor runs only for a
// descriptor that was opened.
class FileSource : public CompressedSource {
public:
    explicit FileSource(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY)) {
        if (fd_ < 0) {
            throw std::system_error(errno, std::generic_category(), path);
        }
    }
    ~FileSource() override { ::close(fd_); }
    FileSource(const FileSource&) = delete;
    FileSource& operator=(const FileSource&) = delete;

    // Returns 0 at the end of the file and may return fewer bytes than asked for before it. The
    // loop repeats only when a signal interrupted the call before any byte was read; other errors
    // throw.
    std::size_t Read(char* into, std::size_t size) override {
        for (;;) {
            const ssize_t got = ::read(fd_, into, size);
            if (got >= 0) {
                return static_cast<std::size_t>(got);
            }
            if (errno != EINTR) {
                throw std::system_error(errno, std::generic_category(), "read");
            }
        }
    }
    void Seek(std::uint64_t offset) override {
        if (::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) < 0) {
            throw std::system_error(errno, std::generic_category(), "lseek");
        }
    }

private:
    int fd_;
};

double SecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

constexpr std::size_t kBlockSize = std::size_t{256} * 1024;
constexpr std::string_view kSeparator = "$$$$";

// Counts the separators in blocks handed over one after the other, also one split between two.
class SeparatorCount {
public:
    // Matches are found in two places that cannot overlap. The joined text takes at most three
    // characters from each side of the border, so a four-character match in it must cross the
    // border, and the block's own loop never sees that one. Example: "b$$" carried and "$$\n" next
    // join to "b$$$$\n", one match at 1.
    void Scan(std::string_view block) {
        const std::string joined = carried_ + std::string(block.substr(0, kSeparator.size() - 1));
        for (std::size_t at = 0; (at = joined.find(kSeparator, at)) != std::string::npos; ++at) {
            ++count_;
        }
        // After a hit the search goes on one character further, as in the loop above, so five "$"
        // in a row count as two.
        for (std::size_t at = 0;; ++at) {
            const std::size_t hit = ByteScan::Find(block.substr(at), kSeparator);
            if (hit == ByteScan::npos) {
                break;
            }
            at += hit;
            ++count_;
        }
        // The minimum keeps the unsigned subtraction from wrapping when a block is shorter than
        // three characters.
        carried_ = block.substr(block.size() - std::min(block.size(), kSeparator.size() - 1));
    }
    std::uint64_t Count() const { return count_; }

private:
    // A copy rather than a view, because the callers refill their buffers between two calls of
    // Scan.
    std::string carried_;
    std::uint64_t count_ = 0;
};

std::uint64_t ScanOnOneThread(ContentReader& reader) {
    std::vector<char> block(kBlockSize);
    SeparatorCount count;
    while (const std::size_t got = reader.Read(block.data(), block.size())) {
        count.Scan({block.data(), got});
    }
    return count.Count();
}

// Two blocks: the reader's thread fills one while this one scans the other.
std::uint64_t ScanWithReadAhead(ContentReader& reader) {
    // The flag says whose block it is: while full is false only the decoder touches bytes and
    // size, and while it is true only the scanning thread does.
    struct Block {
        std::vector<char> bytes = std::vector<char>(kBlockSize);
        std::size_t size = 0;
        bool full = false;
    };
    std::array<Block, 2> blocks;
    std::mutex mutex;
    std::condition_variable changed;
    std::thread decoder([&] {
        // Both threads start at block 0 and alternate 0, 1, 0, 1, so the blocks are scanned in the
        // order they were read, which the carried characters in SeparatorCount depend on.
        for (std::size_t i = 0;; i ^= 1) {
            Block& block = blocks[i];
            {
                std::unique_lock lock(mutex);
                changed.wait(lock, [&] { return !block.full; });
            }
            // Read without the lock, or decoding and scanning would take turns instead of
            // overlapping. The cleared flag already keeps the scanner out of this block.
            const std::size_t got = reader.Read(block.bytes.data(), block.bytes.size());
            {
                const std::lock_guard lock(mutex);
                block.size = got;
                block.full = true;
            }
            changed.notify_all();
            // The empty block is handed over before the thread ends, since it is the scanner's
            // only sign to stop; leaving earlier would keep the scanner waiting forever.
            if (got == 0) {
                return;
            }
        }
    });
    SeparatorCount count;
    for (std::size_t i = 0;; i ^= 1) {
        Block& block = blocks[i];
        {
            std::unique_lock lock(mutex);
            changed.wait(lock, [&] { return block.full; });
        }
        if (block.size == 0) {
            break;
        }
        count.Scan({block.bytes.data(), block.size});
        {
            // Handed back only after the scan, because the decoder may overwrite the bytes as soon
            // as it sees the flag cleared.
            const std::lock_guard lock(mutex);
            block.full = false;
        }
        changed.notify_all();
    }
    // The thread uses this function's locals by reference, and destroying a std::thread that was
    // not joined ends the program.
    decoder.join();
    return count.Count();
}

int Scan(const std::string& path, bool readAhead) {
    FileSource source(path);
    ContentReader reader(source);
    const auto start = std::chrono::steady_clock::now();
    const std::uint64_t separators =
        readAhead ? ScanWithReadAhead(reader) : ScanOnOneThread(reader);
    std::cout << "separators " << separators << (readAhead ? " with read-ahead" : " on one thread")
              << " seconds " << SecondsSince(start) << "\n";
    return 0;
}

int Run(const std::string& path, int seeks) {
    FileSource source(path);
    ContentReader reader(source);
    std::vector<char> block(kBlockSize);
    const auto start = std::chrono::steady_clock::now();
    std::uint64_t content = 0;
    while (const std::size_t got = reader.Read(block.data(), block.size())) {
        content += got;
    }
    std::cout << "content bytes " << content << " compressed bytes " << reader.CompressedOffset()
              << " seconds " << SecondsSince(start) << "\n";
    // An empty content would make the modulus below divide by zero, and without seeks there are no
    // times to take a median from.
    if (seeks == 0 || content == 0) {
        return 0;
    }
    // The fixed seed gives the same offsets in every run over content of the same size, so runs
    // can be compared.
    std::mt19937_64 random(20);
    std::vector<double> times;
    for (int i = 0; i < seeks; ++i) {
        const auto seekStart = std::chrono::steady_clock::now();
        // The remainder stays below the content's size, so each seek lands on an existing byte;
        // near the end the read may return less than a full block.
        reader.Seek(random() % content);
        reader.Read(block.data(), block.size());
        times.push_back(SecondsSince(seekStart));
    }
    std::sort(times.begin(), times.end());
    std::cout << "seek and read " << block.size() << " bytes, " << seeks << " times: median "
              << times[times.size() / 2] * 1000 << " ms, longest " << times.back() * 1000
              << " ms\n";
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    // "scan" needs exactly three arguments and a file name one or two. The test for an empty list
    // comes first, since args[0] is read after it.
    if (args.empty() || args.size() > 3 || (args[0] == "scan") != (args.size() == 3)) {
        std::cerr << "usage: content_bench FILE [SEEKS]\n"
                     "       content_bench scan FILE one-thread|read-ahead\n";
        return 2;
    }
    try {
        if (args[0] == "scan") {
            return Scan(args[1], args[2] == "read-ahead");
        }
        // atoi gives 0 for text that is not a number, which leaves just the first pass.
        return Run(args[0], args.size() == 2 ? std::atoi(args[1].c_str()) : 0);
    } catch (const std::exception& failure) {
        std::cerr << "content_bench: " << failure.what() << "\n";
        return 1;
    }
}
