// The one input file: POSIX reads in large blocks, the errno-to-code table and the line rules.
//
// Line rules: a line ends at CR (0x0D); one LF directly after the CR belongs to the line end,
// also when a block refill splits the pair. An LF anywhere else is an ordinary byte. The first
// Ctrl-Z (0x1A) is the end of the file; nothing after it is ever read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

class InputFile {
public:
    static constexpr std::size_t kDefaultBlockSize = std::size_t{256} * 1024;
    static constexpr char kLineEnd = '\r';
    static constexpr char kLineFeed = '\n';
    static constexpr char kEndOfFile = '\x1a';

    explicit InputFile(std::size_t blockSize = kDefaultBlockSize);
    ~InputFile();
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    // Stores the path and leaves the file closed; never fails.
    void Assign(std::string path);
    // Opens the stored path, or, when open, closes and opens it afresh at the first byte.
    void Reset();
    bool AtEnd();
    // Reads the next line and moves past its line end; empty at the end of the file.
    // The view stays valid until the next operation on the file.
    std::string_view ReadLine();
    void Close();

    // Called after every block read with the file offset reached and the file's size (0 when
    // unknown, as for a pipe). It may throw, ECancelled say: the read then ends the command as a
    // failure would, with the block taken into the window.
    using ReadObserver = std::function<void(std::uint64_t offset, std::uint64_t size)>;
    void SetReadObserver(ReadObserver observer) { readObserver_ = std::move(observer); }
    // The file offset reached by reading, and the size the file had when it was opened.
    std::uint64_t ReadOffset() const { return endOffset_; }
    std::uint64_t Size() const { return size_; }

    bool IsOpen() const { return fd_ >= 0; }
    bool IsAssigned() const { return assigned_; }
    const std::string& Path() const { return path_; }
    std::size_t BlockSize() const { return blockSize_; }

    // Bulk moves for the scans; each leaves the file exactly where the same run of
    // ReadLine calls would.

    // Skips up to count lines; returns how many were skipped (fewer only at the end).
    std::int64_t SkipLines(std::int64_t count);
    // Moves past the line end of the next line that contains pattern (which holds no CR or LF);
    // false, with the file at its end, when no further line holds it.
    bool SkipPastLineContaining(std::string_view pattern);

    // The window primitives the scans are built on.

    // The bytes read ahead from the read position; never holds the end-of-file byte.
    std::string_view Window() const { return {buffer_.get() + begin_, end_ - begin_}; }
    // Reads another block behind the window; false when the file has no more bytes.
    bool ReadMore();
    // Moves the read position n bytes on, within the window.
    void Consume(std::size_t n) { begin_ += n; }
    // Moves the read position past the line end whose CR stands at window offset crOffset.
    void ConsumeThroughLineEnd(std::size_t crOffset);
    // Offset of the line end at or after from in text, or text.size() when there is none.
    static std::size_t FindLineEnd(std::string_view text, std::size_t from);
    // Offset of the last line end in text, or npos when there is none.
    static std::size_t FindLastLineEnd(std::string_view text);
    // False for a text that no line can hold, as it holds a line end or the end-of-file byte.
    static bool CanBeInLine(std::string_view text);

    // Window offsets for scans that keep a run of lines in the window; reading more blocks grows
    // the window at its end and leaves these offsets valid.

    // True when the window holds a byte at offset, after reading more blocks as needed.
    bool Reaches(std::size_t offset);
    // Offset of the next line end at or after from, reading more blocks as needed;
    // Window().size() when the file ends first.
    std::size_t ReachLineEnd(std::size_t from);
    // Offset where the line after the line end at crOffset starts.
    std::size_t LineStartAfter(std::size_t crOffset);
    // Start of the line that holds offset at, given a line start at or before it.
    std::size_t LineStartOf(std::size_t at, std::size_t knownLineStart) const;
    // Reads and drops everything up to the end of the file.
    void SkipToEnd();

    // A read position to come back to, so that a scan can let go of lines it may need again.
    struct Mark {
        std::uint64_t offset;
        bool skipLeadingLineFeed;
    };
    Mark MarkReadPosition() const;
    // Reads on from the marked position of the same open file, the window empty.
    void ReturnTo(const Mark& mark);
    // False for a file that cannot seek, such as a pipe: there ReturnTo fails.
    bool CanReturn() const { return seekable_; }

private:
    void OpenPath();
    void CloseHandle() noexcept;
    void RequireOpen() const;
    void SkipRestOfLine();
    void MakeRoomForBlock();
    std::size_t ReadBlock(char* into, std::size_t size);

    std::size_t blockSize_;
    std::string path_;
    bool assigned_ = false;
    int fd_ = -1;
    std::unique_ptr<char[]> buffer_;
    std::size_t capacity_ = 0;
    std::size_t begin_ = 0;
    std::size_t end_ = 0;
    // The file offset of the byte that the next block read lands at end_.
    std::uint64_t endOffset_ = 0;
    bool endMarkSeen_ = false;
    bool skipLeadingLineFeed_ = false;
    bool seekable_ = false;
    std::uint64_t size_ = 0;
    ReadObserver readObserver_;
};
