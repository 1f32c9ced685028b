// The input file over POSIX calls; the one home of the line rules and the errno table.
#include "InputFile.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <mutex>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include "ByteScan.h"
#include "Errors.h"

namespace {

// A long line makes the window grow in steps of at most this much beyond what it needs.
constexpr std::size_t kMaxGrowth = std::size_t{32} << 20;
constexpr std::size_t kNoLimit = std::numeric_limits<std::size_t>::max();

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

// Reads there may wait on a server or a daemon for as long as it takes to answer.
bool OnNetworkFileSystem(int fd) {
    constexpr std::array<long, 12> kNetworkTypes = {
        0x6969,     // NFS
        0x517B,     // SMB
        0xFF534D42, // CIFS
        0xFE534D42, // SMB2
        0x65735546, // FUSE, sshfs and the like
        0x00C36400, // Ceph
        0x5346414F, // AFS
        0x01021997, // 9P
        0x73757245, // Coda
        0x564C,     // NCP
        0x0BD00BD0, // Lustre
        0x01161970, // GFS2
    };
    struct statfs info {};
    if (::fstatfs(fd, &info) != 0) {
        return false;
    }
    const auto type = static_cast<long>(info.f_type);
    return std::find(kNetworkTypes.begin(), kNetworkTypes.end(), type) != kNetworkTypes.end();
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
    return buffer_.Data()[begin_ + offset];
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
    // Once nothing of a long line is held, the room it made the buffer take goes back.
    if (Size() == 0 && buffer_.Size() > 4 * size) {
        begin_ = end_ = 0;
        buffer_.Shrink(2 * size);
    }
    if (buffer_.Size() - end_ < size) {
        const std::size_t kept = Size();
        if (kept > 0 && begin_ > 0) {
            std::memmove(buffer_.Data(), buffer_.Data() + begin_, kept);
        }
        begin_ = 0;
        end_ = kept;
        buffer_.Reserve(kept + size, kMaxGrowth, kNoLimit);
    }
    return buffer_.Data() + end_;
}

void ReadWindow::GiveBackRoom(std::size_t spare) {
    const std::size_t kept = Size();
    if (buffer_.Size() <= kept + spare) {
        return;
    }
    if (kept > 0 && begin_ > 0) {
        std::memmove(buffer_.Data(), buffer_.Data() + begin_, kept);
    }
    begin_ = 0;
    end_ = kept;
    buffer_.Shrink(kept + spare);
}

void ReadWindow::Hold(std::size_t got) {
    assert(got <= buffer_.Size() - end_);
    const std::size_t fresh = end_;
    end_ += got;
    if (lineFeedOwed_ && got > 0) {
        lineFeedOwed_ = false;
        // Owed only while nothing is held, so the fresh bytes start at the read position.
        if (buffer_.Data()[fresh] == InputFile::kLineFeed) {
            ++begin_;
        }
    }
}

void ReadWindow::Clear(bool lineFeedOwed) {
    begin_ = end_ = 0;
    lineFeedOwed_ = lineFeedOwed;
}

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
    // Opening a pipe afresh would read on where this reader left it, not at its start. Before
    // anything was read it stands at its start: closing it then could end its writer, unless it
    // met its end with none.
    if (IsOpen() && !rereadable_) {
        if (content_->CompressedOffset() != 0) {
            throw EInOutError(kCannotReadAgain);
        }
        if (!endReached_) {
            return;
        }
    }
    if (IsOpen() && rereadable_ && SameFileAsOpened()) {
        Rewind();
        return;
    }
    CloseHandle();
    OpenPath();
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

// The file as opened, unchanged, and still the one its path names.
bool InputFile::SameFileAsOpened() const {
    return openedAs_ && Identity() == openedAs_;
}

// A compressed file's content reader keeps its access points: a later seek resumes near its
// target instead of decoding from the start. The line ends are decided again, as on opening.
void InputFile::Rewind() {
    content_->Seek(0);
    ForgetReading();
}

void InputFile::ForgetReading() noexcept {
    window_.Clear();
    window_.GiveBackRoom(0);
    endOffset_ = 0;
    endMarkSeen_ = false;
    endReached_ = false;
    lineEndsDecided_ = false;
    lineFeedEnds_ = false;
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
    openedAs_ = known ? IdentityOf(info) : std::nullopt;
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) {
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    }
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    // A device may seek and still give other bytes on a second reading.
    const bool regular = known && (S_ISREG(info.st_mode) || S_ISBLK(info.st_mode));
    rereadable_ = regular && ::lseek(fd, 0, SEEK_CUR) >= 0;
    reader_.Open(fd, !known || !S_ISREG(info.st_mode) || OnNetworkFileSystem(fd));
    const bool sized = rereadable_ && S_ISREG(info.st_mode);
    stored_ = std::make_unique<StoredBytes>(reader_, blockSize_,
                                            sized ? std::optional(size_) : std::nullopt,
                                            [this] { ObserveRead(); });
    content_ = std::make_unique<ContentReader>(*stored_);
    content_->SetSliceObserver([this] { ObserveRead(); });
}

void InputFile::CloseHandle() noexcept {
    content_.reset();
    stored_.reset();
    openedAs_.reset();
    contentSize_.reset();
    reader_.Close();
    ForgetReading();
}

void InputFile::Close() {
    if (!IsOpen()) {
        throw EInOutError(kFileNotOpen);
    }
    const int err = reader_.Close();
    CloseHandle();
    if (err != 0 && err != EINTR) {
        throw EInOutError(SystemErrorCode(err));
    }
}

void InputFile::RequireOpen() const {
    if (!IsOpen()) {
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

void InputFile::ConsumeWithinLine(std::size_t n) {
    assert(FindLineEnd(window_.Bytes().substr(0, n), 0) == n && "no line end may be let go");
    window_.Consume(n);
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

// Reads ahead until the next line's end is held, or more than most bytes of it, or the file ends;
// returns where its line end stands, or the size held when there is none.
std::size_t InputFile::HoldLine(std::size_t most) {
    std::size_t scanned = 0;
    for (;;) {
        const std::string_view window = window_.Bytes();
        const std::size_t lineEnd = FindLineEnd(window, scanned);
        if (lineEnd < window.size() || window.size() > most) {
            return lineEnd;
        }
        scanned = window.size();
        if (!ReadMore()) {
            return window_.Size();
        }
    }
}

std::string_view InputFile::ReadLine() {
    return *ReadLineUpTo(std::numeric_limits<std::size_t>::max());
}

std::optional<std::string_view> InputFile::ReadLineUpTo(std::size_t longest) {
    RequireOpen();
    const std::size_t lineEnd = HoldLine(longest);
    if (lineEnd > longest) {
        SkipLines(1);
        return std::nullopt;
    }
    // The refill may have moved the bytes held.
    const std::string_view window = window_.Bytes();
    if (lineEnd < window.size()) {
        ConsumeThroughLineEnd(lineEnd);
    } else {
        // The last line has no line end.
        window_.ConsumeAll();
    }
    return window.substr(0, lineEnd);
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

bool InputFile::NextLineLongerThan(std::size_t length) {
    RequireOpen();
    return HoldLine(length) > length;
}

// A text may begin in one block and end in the next: the bytes that could start one are kept.
std::vector<bool> InputFile::PassLine(const std::vector<std::string_view>& upperTexts) {
    RequireOpen();
    std::vector<bool> holds(upperTexts.size(), false);
    std::size_t longest = 1;
    for (const std::string_view text : upperTexts) {
        longest = std::max(longest, text.size());
    }
    for (;;) {
        const std::string_view window = window_.Bytes();
        const std::size_t lineEnd = FindLineEnd(window, 0);
        const std::string_view part = window.substr(0, lineEnd);
        for (std::size_t i = 0; i < upperTexts.size(); ++i) {
            holds[i] =
                holds[i] || (!upperTexts[i].empty() &&
                             ByteScan::FindUpperAscii(part, upperTexts[i]) != ByteScan::npos);
        }
        if (lineEnd < window.size()) {
            ConsumeThroughLineEnd(lineEnd);
            return holds;
        }
        window_.Consume(window.size() - std::min(window.size(), longest - 1));
        if (!ReadMore()) {
            window_.ConsumeAll();
            return holds;
        }
    }
}

void InputFile::GiveBackSpareRoom() {
    window_.GiveBackRoom(blockSize_);
}

InputFile::Mark InputFile::MarkReadPosition() const {
    return {endOffset_ - window_.Size(), window_.LineFeedOwed()};
}

// A seek in compressed content that a throw stops leaves the content reader where it came to:
// reading goes on from there, nothing held.
void InputFile::ReturnTo(const Mark& mark) {
    RequireOpen();
    try {
        content_->Seek(mark.offset);
    } catch (...) {
        if (content_->ContentOffset() != endOffset_) {
            window_.Clear();
            endOffset_ = content_->ContentOffset();
            endMarkSeen_ = false;
        }
        throw;
    }
    window_.Clear(mark.lineFeedOwed);
    endOffset_ = mark.offset;
    // The marked position lies before the end-of-file byte, which the reads will meet again.
    endMarkSeen_ = false;
    // The line-end style stays: when still open to decide, no byte before the mark decides it.
}

std::uint64_t InputFile::ReadOffset() const {
    return content_ ? content_->CompressedOffset() : 0;
}

Compression InputFile::Compressed() const {
    return content_ ? content_->Kind() : Compression::None;
}

void InputFile::PlaceAt(std::uint64_t offset, bool lineFeedEnds) {
    ReturnTo({offset, false});
    lineEndsDecided_ = true;
    lineFeedEnds_ = lineFeedEnds;
}

void InputFile::ShareAccessPoints(const std::shared_ptr<AccessPointStore>& points,
                                  const FileIdentity& identity) {
    if (content_ && openedAs_ == identity && Identity() == identity) {
        content_->ShareAccessPoints(points);
    }
}

std::optional<FileIdentity> InputFile::Identity() const {
    struct stat opened {};
    struct stat named {};
    const int fd = reader_.Descriptor();
    if (fd < 0 || ::fstat(fd, &opened) != 0 || ::stat(path_.c_str(), &named) != 0) {
        return std::nullopt;
    }
    const std::optional<FileIdentity> identity = IdentityOf(opened);
    return identity == IdentityOf(named) ? identity : std::nullopt;
}

void InputFile::ObserveRead() {
    if (readObserver_) {
        readObserver_(ReadOffset(), size_);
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
        std::size_t got = content_->Read(fresh, blockSize_);
        if (got == 0) {
            endReached_ = true;
            contentSize_ = endOffset_;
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
        ObserveRead();
        if (window_.Size() > oldSize) {
            return true;
        }
    }
    return false;
}
