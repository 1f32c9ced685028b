// The input file over POSIX calls; the one home of the line rules and the errno table.
#include "InputFile.h"

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "ByteScan.h"
#include "Errors.h"

namespace {

// errno values outside the table show as "I/O error <1000 + errno>", clear of the named codes.
constexpr int kSystemErrorBase = 1000;

int SystemErrorCode(int err) {
    switch (err) {
    case ENOENT:
        return kFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
        return kPathNotFound;
    case EMFILE:
    case ENFILE:
        return kTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EISDIR:
        return kAccessDenied;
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
    return (code == kFileNotFound && !FolderExists(path)) ? kPathNotFound : code;
}

// Where the n-th line end of text stands. A file whose lines end with LF seldom holds a CR; a
// block without one is counted as fast as CRs are.
ByteScan::NthByte FindNthLineEnd(std::string_view text, std::size_t n, bool lineFeedEnds) {
    if (!lineFeedEnds) {
        return ByteScan::FindNthByte(text, InputFile::kLineEnd, n);
    }
    if (std::memchr(text.data(), InputFile::kLineEnd, text.size()) == nullptr) {
        return ByteScan::FindNthByte(text, InputFile::kLineFeed, n);
    }
    return ByteScan::FindNthOfPair(text, InputFile::kLineEnd, InputFile::kLineFeed, n);
}

} // namespace

char ReadWindow::At(std::size_t offset) const {
    assert(offset < Size());
    return buffer_[begin_ + offset];
}

void ReadWindow::Consume(std::size_t n) {
    assert(n <= Size());
    begin_ += std::min(n, Size());
}

void ReadWindow::OweLineFeed() {
    assert(Size() == 0);
    lineFeedOwed_ = true;
}

char* ReadWindow::MakeRoom(std::size_t size) {
    if (capacity_ - end_ >= size) {
        return buffer_.get() + end_;
    }
    const std::size_t kept = Size();
    const std::size_t needed = kept + size;
    const std::size_t usual = 2 * size;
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
    return buffer_.get() + end_;
}

void ReadWindow::Hold(std::size_t got) {
    assert(got <= capacity_ - end_);
    const std::size_t fresh = end_;
    end_ += got;
    if (lineFeedOwed_ && got > 0) {
        lineFeedOwed_ = false;
        // Owed only while nothing is held, so the fresh bytes start at the read position.
        if (buffer_[fresh] == InputFile::kLineFeed) {
            ++begin_;
        }
    }
}

void ReadWindow::Clear(bool lineFeedOwed) {
    begin_ = end_ = 0;
    lineFeedOwed_ = lineFeedOwed;
}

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
        throw EInOutError(kPathNotFound);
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
    window_.Clear();
    endOffset_ = 0;
    endMarkSeen_ = false;
    lineEndsDecided_ = false;
    lineFeedEnds_ = false;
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
    return window_.Size() == 0 && !ReadMore();
}

std::size_t InputFile::FindLineEnd(std::string_view text, std::size_t from) const {
    if (from >= text.size()) {
        return text.size();
    }
    if (lineFeedEnds_) {
        const std::size_t lineEnd =
            ByteScan::FindEitherByte(text.substr(from), kLineEnd, kLineFeed);
        return lineEnd == ByteScan::npos ? text.size() : from + lineEnd;
    }
    const void* cr = std::memchr(text.data() + from, kLineEnd, text.size() - from);
    return cr == nullptr ? text.size()
                         : static_cast<std::size_t>(static_cast<const char*>(cr) - text.data());
}

void InputFile::ConsumeThroughLineEnd(std::size_t lineEnd) {
    const bool pairs = window_.At(lineEnd) == kLineEnd;
    window_.Consume(lineEnd + 1);
    if (!pairs) {
        return;
    }
    if (window_.Size() > 0) {
        if (window_.At(0) == kLineFeed) {
            window_.Consume(1);
        }
    } else {
        // The LF that may pair with this CR is not read yet; the next block decides.
        window_.OweLineFeed();
    }
}

std::string_view InputFile::ReadLine() {
    RequireOpen();
    std::size_t scanned = 0;
    for (;;) {
        const std::string_view window = window_.Bytes();
        const std::size_t lineEnd = FindLineEnd(window, scanned);
        if (lineEnd < window.size()) {
            ConsumeThroughLineEnd(lineEnd);
            return window.substr(0, lineEnd);
        }
        scanned = window.size();
        if (!ReadMore()) {
            // The last line has no line end; the refill may have moved it.
            const std::string_view lastLine = window_.Bytes();
            window_.ConsumeAll();
            return lastLine;
        }
    }
}

void InputFile::SkipRestOfLine() {
    for (;;) {
        const std::string_view window = window_.Bytes();
        const std::size_t lineEnd = FindLineEnd(window, 0);
        if (lineEnd < window.size()) {
            ConsumeThroughLineEnd(lineEnd);
            return;
        }
        window_.ConsumeAll();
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
        const std::string_view window = window_.Bytes();
        if (window.empty()) {
            if (ReadMore()) {
                continue;
            }
            return insideLine ? skipped + 1 : skipped;
        }
        const auto wanted = static_cast<std::size_t>(count - skipped);
        const ByteScan::NthByte lineEnd = FindNthLineEnd(window, wanted, lineFeedEnds_);
        if (lineEnd.offset != ByteScan::npos) {
            ConsumeThroughLineEnd(lineEnd.offset);
            return count;
        }
        skipped += static_cast<std::int64_t>(lineEnd.count);
        if (lineEnd.count > 0) {
            ConsumeThroughLineEnd(FindLastLineEnd(window));
            insideLine = false;
        }
        if (window_.Size() > 0) {
            window_.ConsumeAll();
            insideLine = true;
        }
    }
    return skipped;
}

// An empty pattern is in no line, by the rule of Contains.
bool InputFile::SkipPastLineContaining(std::string_view pattern) {
    assert(!pattern.empty() && "the skip pattern must not be empty");
    RequireOpen();
    if (pattern.empty()) {
        SkipToEnd();
        return false;
    }
    for (;;) {
        const std::string_view window = window_.Bytes();
        const std::size_t hit = ByteScan::Find(window, pattern);
        if (hit != ByteScan::npos) {
            window_.Consume(hit);
            SkipRestOfLine();
            return true;
        }
        // Keep the tail that could start an occurrence completed by the next block.
        const std::size_t keep = std::min(window.size(), pattern.size() - 1);
        window_.Consume(window.size() - keep);
        if (!ReadMore()) {
            window_.ConsumeAll();
            return false;
        }
    }
}

// A CR after the last LF is the later line end; none before it needs looking at.
std::size_t InputFile::FindLastLineEnd(std::string_view text) const {
    if (text.empty()) {
        return std::string_view::npos;
    }
    std::size_t lineEnd = std::string_view::npos;
    std::size_t searchFrom = 0;
    if (lineFeedEnds_) {
        if (const void* lf = ::memrchr(text.data(), kLineFeed, text.size())) {
            lineEnd = static_cast<std::size_t>(static_cast<const char*>(lf) - text.data());
            searchFrom = lineEnd + 1;
        }
    }
    const void* cr = ::memrchr(text.data() + searchFrom, kLineEnd, text.size() - searchFrom);
    return cr == nullptr ? lineEnd
                         : static_cast<std::size_t>(static_cast<const char*>(cr) - text.data());
}

bool InputFile::CanBeInLine(std::string_view text) {
    if (text.find(kLineEnd) != std::string_view::npos ||
        text.find(kEndOfFile) != std::string_view::npos) {
        return false;
    }
    if (text.find(kLineFeed) == std::string_view::npos) {
        return true;
    }
    // Only the file's first line end tells whether an LF can stand inside a line.
    while (!lineEndsDecided_ && ReadMore()) {
    }
    return !lineFeedEnds_;
}

// The LF that pairs with a CR may still be unread when the CR is the window's last byte.
std::size_t InputFile::LineStartAfter(std::size_t lineEnd) {
    const std::size_t next = lineEnd + 1;
    if (window_.At(lineEnd) != kLineEnd) {
        return next;
    }
    while (next >= window_.Size()) {
        if (!ReadMore()) {
            return next;
        }
    }
    return window_.At(next) == kLineFeed ? next + 1 : next;
}

void InputFile::SkipToEnd() {
    RequireOpen();
    do {
        window_.ConsumeAll();
    } while (ReadMore());
}

InputFile::Mark InputFile::MarkReadPosition() const {
    return {endOffset_ - window_.Size(), window_.LineFeedOwed()};
}

void InputFile::ReturnTo(const Mark& mark) {
    RequireOpen();
    if (::lseek(fd_, static_cast<off_t>(mark.offset), SEEK_SET) < 0) {
        throw EInOutError(SystemErrorCode(errno));
    }
    window_.Clear(mark.lineFeedOwed);
    endOffset_ = mark.offset;
    // The marked position lies before the end-of-file byte, which the reads will meet again.
    endMarkSeen_ = false;
    // The line-end style stays: when still open to decide, no byte before the mark decides it.
}

void InputFile::PlaceAt(std::uint64_t offset, bool lineFeedEnds) {
    ReturnTo({offset, false});
    lineEndsDecided_ = true;
    lineFeedEnds_ = lineFeedEnds;
}

namespace {

std::optional<FileIdentity> IdentityOf(const struct stat& info) {
    if (!S_ISREG(info.st_mode)) {
        return std::nullopt;
    }
    constexpr std::int64_t kNsPerSecond = 1'000'000'000;
    return FileIdentity{
        static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino),
        static_cast<std::uint64_t>(info.st_size),
        static_cast<std::int64_t>(info.st_mtim.tv_sec) * kNsPerSecond + info.st_mtim.tv_nsec};
}

} // namespace

std::optional<FileIdentity> InputFile::Identity() const {
    struct stat opened {};
    struct stat named {};
    if (fd_ < 0 || ::fstat(fd_, &opened) != 0 || ::stat(path_.c_str(), &named) != 0) {
        return std::nullopt;
    }
    const std::optional<FileIdentity> identity = IdentityOf(opened);
    return identity == IdentityOf(named) ? identity : std::nullopt;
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

// Blocks are read in file order up to the first line end, so the first one seen is the file's.
void InputFile::DecideLineEnds(std::string_view fresh) {
    const std::size_t first = ByteScan::FindEitherByte(fresh, kLineEnd, kLineFeed);
    if (first != ByteScan::npos) {
        lineEndsDecided_ = true;
        lineFeedEnds_ = fresh[first] == kLineFeed;
    }
}

bool InputFile::ReadMore() {
    RequireOpen();
    const std::size_t oldSize = window_.Size();
    while (!endMarkSeen_) {
        char* fresh = window_.MakeRoom(blockSize_);
        std::size_t got = ReadBlock(fresh, blockSize_);
        if (got == 0) {
            return false;
        }
        if (const void* mark = std::memchr(fresh, kEndOfFile, got)) {
            got = static_cast<std::size_t>(static_cast<const char*>(mark) - fresh);
            endMarkSeen_ = true;
        }
        if (!lineEndsDecided_) {
            DecideLineEnds({fresh, got});
        }
        window_.Hold(got);
        endOffset_ += got;
        if (readObserver_) {
            readObserver_(endOffset_, size_);
        }
        if (window_.Size() > oldSize) {
            return true;
        }
    }
    return false;
}
