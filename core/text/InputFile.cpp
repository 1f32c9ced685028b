// The line reader: opening and rewinding, reading, skipping and passing lines, marks and places.
#include "text/InputFile.h"

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <cstring>
#include <limits>

#include "Errors.h"
#include "io/ByteScan.h"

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
    const OpenedFile opened = OpenForReading(path_);
    size_ = opened.size;
    openedAs_ = opened.identity;
    rereadable_ = opened.rereadable;
    reader_.Open(opened.fd, opened.mayWait);
    // Only a regular file, the one kind with an identity, that can be read again has a size
    // that a seek may count on.
    const bool sized = opened.rereadable && opened.identity.has_value();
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

void InputFile::ConsumeWithinLine(std::size_t n) {
    assert(LineEnds::FindFirst(window_.Bytes().substr(0, n), 0, lineFeedEnds_) == n &&
           "no line end may be let go");
    window_.Consume(n);
}

void InputFile::ConsumeThroughLineEnd(std::size_t lineEnd) {
    const std::string_view held = window_.Bytes();
    assert(lineEnd < held.size());
    // The LF that may pair with a CR that ends the bytes held is not read yet; the next block
    // decides.
    const bool awaitsLineFeed = LineEnds::AwaitsLineFeed(held, lineEnd);
    window_.Consume(LineEnds::StartAfter(held, lineEnd));
    if (awaitsLineFeed) {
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
        const ByteScan::NthByte lineEnd = LineEnds::FindNth(window, wanted, lineFeedEnds_);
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

// Only the file's first line end tells whether an LF can stand inside a line.
bool InputFile::CanBeInLine(std::string_view text) {
    if (LineEnds::StyleTellsIfInLine(text) && LineEnds::CanBeInLine(text, false)) {
        while (!lineEndsDecided_ && ReadMore()) {
        }
    }
    return LineEnds::CanBeInLine(text, lineFeedEnds_);
}

// The LF that pairs with a CR may still be unread when the CR is the window's last byte.
std::size_t InputFile::LineStartAfter(std::size_t lineEnd) {
    while (LineEnds::AwaitsLineFeed(window_.Bytes(), lineEnd) && ReadMore()) {
    }
    return LineEnds::StartAfter(window_.Bytes(), lineEnd);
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

bool InputFile::DecodesFromStart() const {
    return content_ && content_->SeeksFromStart();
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
    return IdentityWhileNamed(reader_.Descriptor(), path_);
}

void InputFile::ObserveRead() {
    if (readObserver_) {
        readObserver_(ReadOffset(), size_);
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
        if (const void* mark = std::memchr(fresh, LineEnds::kEndOfFile, got)) {
            got = static_cast<std::size_t>(static_cast<const char*>(mark) - fresh);
            endMarkSeen_ = true;
        }
        // Blocks are read in file order, so the first line end seen is the file's.
        if (const std::optional<bool> style =
                lineEndsDecided_ ? std::nullopt : LineEnds::DecideStyle({fresh, got})) {
            lineEndsDecided_ = true;
            lineFeedEnds_ = *style;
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
