// The input file over POSIX calls; the one home of the line rules and the errno table.
#include "InputFile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "ByteScan.h"
#include "Errors.h"

namespace {

// errno values outside the table show as "I/O error <1000 + errno>", clear of 2..5 and 102..104.
constexpr int kSystemErrorBase = 1000;

int SystemErrorCode(int err) {
    switch (err) {
    case ENOENT:
        return 2;
    case ENOTDIR:
    case ENAMETOOLONG:
        return 3;
    case EMFILE:
    case ENFILE:
        return 4;
    case EACCES:
    case EPERM:
    case EISDIR:
        return 5;
    default:
        return kSystemErrorBase + err;
    }
}

bool FolderExists(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    struct stat info {};
    return ::stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// A missing file in a missing folder is a bad path, as the user sees it.
int OpenErrorCode(int err, const std::string& path) {
    const int code = SystemErrorCode(err);
    return (code == 2 && !FolderExists(path)) ? 3 : code;
}

} // namespace

InputFile::InputFile(std::size_t blockSize) : blockSize_(std::max<std::size_t>(blockSize, 1)) {}

InputFile::~InputFile() {
    CloseHandle();
}

void InputFile::Assign(std::string path) {
    CloseHandle();
    path_ = std::move(path);
    assigned_ = true;
}

void InputFile::Reset() {
    if (!assigned_) {
        throw EInOutError(kFileNotAssigned);
    }
    CloseHandle();
    OpenPath();
}

void InputFile::OpenPath() {
    // A path with a NUL byte cannot be named to the system; cutting it would name another file.
    if (path_.find('\0') != std::string::npos) {
        throw EInOutError(3);
    }
    // Non-blocking so that a FIFO without a writer cannot hang the open.
    const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        throw EInOutError(OpenErrorCode(errno, path_));
    }
    struct stat info {};
    const bool known = ::fstat(fd, &info) == 0;
    if (known && S_ISDIR(info.st_mode)) {
        ::close(fd);
        throw EInOutError(SystemErrorCode(EISDIR));
    }
    size_ = known && S_ISREG(info.st_mode) ? static_cast<std::uint64_t>(info.st_size) : 0;
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) {
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    }
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    seekable_ = ::lseek(fd, 0, SEEK_CUR) >= 0;
    fd_ = fd;
}

void InputFile::CloseHandle() noexcept {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    begin_ = end_ = 0;
    endOffset_ = 0;
    endMarkSeen_ = false;
    skipLeadingLineFeed_ = false;
}

void InputFile::Close() {
    if (fd_ < 0) {
        throw EInOutError(kFileNotOpen);
    }
    const int fd = fd_;
    fd_ = -1;
    CloseHandle();
    if (::close(fd) != 0 && errno != EINTR) {
        throw EInOutError(SystemErrorCode(errno));
    }
}

void InputFile::RequireOpen() const {
    if (fd_ < 0) {
        throw EInOutError(kFileNotOpenForInput);
    }
}

bool InputFile::AtEnd() {
    RequireOpen();
    return begin_ == end_ && !ReadMore();
}

std::size_t InputFile::FindLineEnd(std::string_view text, std::size_t from) {
    if (from >= text.size()) {
        return text.size();
    }
    const void* cr = std::memchr(text.data() + from, kLineEnd, text.size() - from);
    return cr == nullptr ? text.size()
                         : static_cast<std::size_t>(static_cast<const char*>(cr) - text.data());
}

void InputFile::ConsumeThroughLineEnd(std::size_t crOffset) {
    begin_ += crOffset + 1;
    if (begin_ < end_) {
        if (buffer_[begin_] == kLineFeed) {
            ++begin_;
        }
    } else {
        // The LF that may pair with this CR is not read yet; the next block decides.
        skipLeadingLineFeed_ = true;
    }
}

std::string_view InputFile::ReadLine() {
    RequireOpen();
    std::size_t scanned = 0;
    for (;;) {
        const std::string_view window = Window();
        const std::size_t lineEnd = FindLineEnd(window, scanned);
        if (lineEnd < window.size()) {
            ConsumeThroughLineEnd(lineEnd);
            return window.substr(0, lineEnd);
        }
        scanned = window.size();
        if (!ReadMore()) {
            // The last line has no line end; the refill may have moved it.
            const std::string_view lastLine = Window();
            Consume(lastLine.size());
            return lastLine;
        }
    }
}

void InputFile::SkipRestOfLine() {
    for (;;) {
        const std::string_view window = Window();
        const std::size_t lineEnd = FindLineEnd(window, 0);
        if (lineEnd < window.size()) {
            ConsumeThroughLineEnd(lineEnd);
            return;
        }
        Consume(window.size());
        if (!ReadMore()) {
            return;
        }
    }
}

// Counts line ends in bulk instead of reading line by line; a line begun in one block and
// ended in a later one counts once, and a last line without a line end counts too.
std::int64_t InputFile::SkipLines(std::int64_t count) {
    RequireOpen();
    std::int64_t skipped = 0;
    bool insideLine = false;
    while (skipped < count) {
        const std::string_view window = Window();
        if (window.empty()) {
            if (ReadMore()) {
                continue;
            }
            return insideLine ? skipped + 1 : skipped;
        }
        const auto wanted = static_cast<std::size_t>(count - skipped);
        const ByteScan::NthByte lineEnd = ByteScan::FindNthByte(window, kLineEnd, wanted);
        if (lineEnd.offset != ByteScan::npos) {
            ConsumeThroughLineEnd(lineEnd.offset);
            return count;
        }
        skipped += static_cast<std::int64_t>(lineEnd.count);
        if (lineEnd.count > 0) {
            ConsumeThroughLineEnd(FindLastLineEnd(window));
            insideLine = false;
        }
        const std::size_t rest = Window().size();
        if (rest > 0) {
            Consume(rest);
            insideLine = true;
        }
    }
    return skipped;
}

bool InputFile::SkipPastLineContaining(std::string_view pattern) {
    RequireOpen();
    for (;;) {
        const std::string_view window = Window();
        const std::size_t hit = ByteScan::Find(window, pattern);
        if (hit != ByteScan::npos) {
            Consume(hit);
            SkipRestOfLine();
            return true;
        }
        // Keep the tail that could start an occurrence completed by the next block.
        const std::size_t keep = std::min(window.size(), pattern.size() - 1);
        Consume(window.size() - keep);
        if (!ReadMore()) {
            Consume(Window().size());
            return false;
        }
    }
}

std::size_t InputFile::FindLastLineEnd(std::string_view text) {
    const void* cr = text.empty() ? nullptr : ::memrchr(text.data(), kLineEnd, text.size());
    return cr == nullptr ? std::string_view::npos
                         : static_cast<std::size_t>(static_cast<const char*>(cr) - text.data());
}

bool InputFile::CanBeInLine(std::string_view text) {
    return text.find(kLineEnd) == std::string_view::npos &&
           text.find(kEndOfFile) == std::string_view::npos;
}

bool InputFile::Reaches(std::size_t offset) {
    while (offset >= end_ - begin_) {
        if (!ReadMore()) {
            return false;
        }
    }
    return true;
}

std::size_t InputFile::ReachLineEnd(std::size_t from) {
    for (;;) {
        const std::string_view window = Window();
        const std::size_t lineEnd = FindLineEnd(window, from);
        if (lineEnd < window.size()) {
            return lineEnd;
        }
        from = std::max(from, window.size());
        if (!ReadMore()) {
            return Window().size();
        }
    }
}

// The LF that pairs with the CR may still be unread when the CR is the window's last byte.
std::size_t InputFile::LineStartAfter(std::size_t crOffset) {
    const std::size_t next = crOffset + 1;
    return Reaches(next) && buffer_[begin_ + next] == kLineFeed ? next + 1 : next;
}

std::size_t InputFile::LineStartOf(std::size_t at, std::size_t knownLineStart) const {
    const std::string_view before = Window().substr(knownLineStart, at - knownLineStart);
    const std::size_t lineEnd = FindLastLineEnd(before);
    if (lineEnd == std::string_view::npos) {
        return knownLineStart;
    }
    const std::size_t next = knownLineStart + lineEnd + 1;
    return next < end_ - begin_ && buffer_[begin_ + next] == kLineFeed ? next + 1 : next;
}

void InputFile::SkipToEnd() {
    RequireOpen();
    do {
        Consume(Window().size());
    } while (ReadMore());
}

InputFile::Mark InputFile::MarkReadPosition() const {
    return {endOffset_ - (end_ - begin_), skipLeadingLineFeed_};
}

void InputFile::ReturnTo(const Mark& mark) {
    RequireOpen();
    if (::lseek(fd_, static_cast<off_t>(mark.offset), SEEK_SET) < 0) {
        throw EInOutError(SystemErrorCode(errno));
    }
    begin_ = end_ = 0;
    endOffset_ = mark.offset;
    // The marked position lies before the end-of-file byte, which the reads will meet again.
    endMarkSeen_ = false;
    skipLeadingLineFeed_ = mark.skipLeadingLineFeed;
}

void InputFile::MakeRoomForBlock() {
    if (capacity_ - end_ >= blockSize_) {
        return;
    }
    const std::size_t kept = end_ - begin_;
    const std::size_t needed = kept + blockSize_;
    const std::size_t usual = 2 * blockSize_;
    std::size_t target = capacity_;
    if (target < needed) {
        target = std::max({needed, 2 * capacity_, usual});
    } else if (target > 4 * std::max(needed, usual)) {
        // Give back what one very long line made the buffer grow to.
        target = std::max(needed, usual);
    }
    if (target != capacity_) {
        auto grown = std::make_unique_for_overwrite<char[]>(target);
        if (kept > 0) {
            std::memcpy(grown.get(), buffer_.get() + begin_, kept);
        }
        buffer_ = std::move(grown);
        capacity_ = target;
    } else if (kept > 0) {
        std::memmove(buffer_.get(), buffer_.get() + begin_, kept);
    }
    begin_ = 0;
    end_ = kept;
}

std::size_t InputFile::ReadBlock(char* into, std::size_t size) {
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

bool InputFile::ReadMore() {
    RequireOpen();
    const std::size_t oldEnd = end_ - begin_;
    while (!endMarkSeen_) {
        MakeRoomForBlock();
        char* fresh = buffer_.get() + end_;
        std::size_t got = ReadBlock(fresh, blockSize_);
        if (got == 0) {
            return false;
        }
        if (const void* mark = std::memchr(fresh, kEndOfFile, got)) {
            got = static_cast<std::size_t>(static_cast<const char*>(mark) - fresh);
            endMarkSeen_ = true;
        }
        end_ += got;
        endOffset_ += got;
        if (skipLeadingLineFeed_ && got > 0) {
            skipLeadingLineFeed_ = false;
            if (*fresh == kLineFeed) {
                ++begin_;
            }
        }
        if (readObserver_) {
            readObserver_(endOffset_, size_);
        }
        if (end_ - begin_ > oldEnd) {
            return true;
        }
    }
    return false;
}
