// The line reader over the one input file: reads, skips and passes lines by the rules of
// LineEnds.h, over a read-ahead window, with marks to return to and places to read on from.
//
// A compressed file is read as its content: every rule, offset and position applies to the
// decompressed bytes, and only the read observer and ReadOffset count the bytes as stored.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "io/Decompression.h"
#include "io/DescriptorReader.h"
#include "io/FileHandle.h"
#include "io/StoredBytes.h"
#include "text/LineEnds.h"
#include "text/ReadWindow.h"

class InputFile {
public:
    static constexpr std::size_t kDefaultBlockSize = std::size_t{256} * 1024;

    explicit InputFile(std::size_t blockSize = kDefaultBlockSize);
    ~InputFile();
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    // Stores the path and leaves the file closed; never fails.
    void Assign(std::string path);
    // Opens the stored path, or, when open, reads it again from its first byte: through the same
    // handle and content reader, what it knows of the content kept, while the path names the same
    // unchanged file, else opened afresh. A file that cannot be read again, a pipe or a device,
    // fails once anything of it has been read.
    void Reset();
    bool AtEnd();
    // Reads the next line and moves past its line end; empty at the end of the file.
    // The view stays valid until the next operation on the file.
    std::string_view ReadLine();
    // Reads the next line as ReadLine does where it is at most longest bytes long; a longer one is
    // passed without being held whole, and none is returned.
    std::optional<std::string_view> ReadLineUpTo(std::size_t longest);
    void Close();

    // Called after every block read, every short while a read waits and every slice a seek in
    // compressed content decodes, with the stored file's offset reached and its size (0 when
    // unknown, as for a pipe): the progress through the file as stored, also where the content's
    // size is unknown. It may throw, ECancelled say: the read then ends the command as a failure
    // would, with the block taken into the window, or the read still waiting, its bytes to come
    // first in the next read.
    using ReadObserver = std::function<void(std::uint64_t offset, std::uint64_t size)>;
    void SetReadObserver(ReadObserver observer) { readObserver_ = std::move(observer); }
    const ReadObserver& Observer() const { return readObserver_; }
    // The stored file's offset reached by reading, and the size the file had when it was opened.
    std::uint64_t ReadOffset() const;
    std::uint64_t Size() const { return size_; }
    // The size a regular file had when it was opened, known without asking the system; none for
    // a pipe, a device or no file open.
    std::optional<std::uint64_t> OpenedSize() const {
        return IsOpen() && openedAs_ ? std::optional(size_) : std::nullopt;
    }
    // The compression of the open file, once its first bytes were read; None for a plain file.
    Compression Compressed() const;
    // Whether the return under way decodes compressed content from its start: why it is long.
    bool DecodesFromStart() const;
    // The content's size, once a reading met its end: none before, and none where it ended at the
    // end-of-file byte.
    std::optional<std::uint64_t> ContentSize() const { return contentSize_; }

    // The open file's identity as the system tells it now, while the path still names it; none
    // for a file that is not open, not a regular file (a pipe, a device) or no longer the one its
    // path names: nothing read from those can be kept for later.
    std::optional<FileIdentity> Identity() const;

    // Reads a compressed file's content with points, the access points of identity's content,
    // which other readers of it take and use too; where the open file is not, or no longer, that
    // version, it keeps its own.
    void ShareAccessPoints(const std::shared_ptr<AccessPointStore>& points,
                           const FileIdentity& identity);

    bool IsOpen() const { return reader_.IsOpen(); }
    bool IsAssigned() const { return assigned_; }
    const std::string& Path() const { return path_; }
    std::size_t BlockSize() const { return blockSize_; }

    // Bulk moves for the scans; each leaves the file exactly where the same run of
    // ReadLine calls would.

    // Skips up to count lines; returns how many were skipped (fewer only at the end).
    std::int64_t SkipLines(std::int64_t count);
    // Moves past the line end of the next line that contains pattern, which must be neither
    // empty nor hold a CR or LF; false, with the file at its end, when no further line holds it.
    bool SkipPastLineContaining(std::string_view pattern);
    // Reads and drops everything up to the end of the file.
    void SkipToEnd();
    // Whether the next line is longer than length bytes. Reads ahead until its line end or the
    // first length + 1 of its bytes are held, no further, so a line too long for its reader is
    // never held whole.
    bool NextLineLongerThan(std::size_t length);
    // Moves past the next line, holding no more of it than a block and the longest text, and tells
    // for each of upperTexts, upper-cased by UpperAscii, whether the line holds it, every ASCII
    // letter compared as its capital.
    std::vector<bool> PassLine(const std::vector<std::string_view>& upperTexts);
    // Gives back the memory a long line made the read-ahead take, keeping what is held.
    void GiveBackSpareRoom();

    // The bytes read ahead, lent to a scan that searches them whole and cuts out only the lines
    // around a hit, the record search. It reads on and lets go of lines only through these
    // calls; it finds line ends in them by the rules of LineEnds.h with the file's style
    // (LineFeedEnds). Offsets count from the read position.

    // The bytes read ahead of the read position; never holds the end-of-file byte.
    std::string_view Held() const { return window_.Bytes(); }
    // Reads another block behind the bytes held; false when the file has no more bytes.
    bool ReadMore();
    // Whether ReadMore would wait for bytes to come, as on a pipe whose writer has written none
    // yet; never waits itself.
    bool ReadMoreWouldWait() const { return reader_.ReadWouldWait(); }
    // LineEnds::FindFirst and FindLast with the file's style.
    std::size_t FindLineEnd(std::string_view text, std::size_t from) const {
        return LineEnds::FindFirst(text, from, lineFeedEnds_);
    }
    std::size_t FindLastLineEnd(std::string_view text) const {
        return LineEnds::FindLast(text, lineFeedEnds_);
    }
    // Where the line after the held line end at lineEnd starts; reads on where the LF that may
    // pair with a CR is not held yet.
    std::size_t LineStartAfter(std::size_t lineEnd);
    // Lets go of the bytes held up to the line end at lineEnd, that line end included.
    void ConsumeThroughLineEnd(std::size_t lineEnd);
    // Lets go of the first n bytes held, which hold no line end: a line too long to hold is
    // handed on a part at a time.
    void ConsumeWithinLine(std::size_t n);
    // False for a text that no line can hold, as it holds a line end or the end-of-file byte;
    // reads on to the file's first line end when only that can tell.
    bool CanBeInLine(std::string_view text);

    // A read position to come back to, so that a scan can let go of lines it may need again.
    struct Mark {
        std::uint64_t offset;
        bool lineFeedOwed;
    };
    Mark MarkReadPosition() const;
    // Reads on from the marked position of the same open file, nothing held.
    void ReturnTo(const Mark& mark);
    // False for a file whose bytes cannot be read again, a pipe or a device: there ReturnTo fails,
    // and so does Reset once anything was read.
    bool CanReturn() const { return rereadable_; }
    // Reads on from offset of the same open file, nothing held, as a reading from the file's
    // start would on reaching it without an LF owed: a place found by an earlier pass over the
    // file, the line ends decided as that pass found them (lineFeedEnds).
    void PlaceAt(std::uint64_t offset, bool lineFeedEnds);
    // Whether an LF ends a line, once the file's first line end was read.
    bool LineFeedEnds() const { return lineFeedEnds_; }

private:
    void OpenPath();
    bool SameFileAsOpened() const;
    void Rewind();
    // Nothing held or decided: the state of a file just opened.
    void ForgetReading() noexcept;
    void CloseHandle() noexcept;
    void RequireOpen() const;
    void SkipRestOfLine();
    std::size_t HoldLine(std::size_t most);
    void ObserveRead();

    std::size_t blockSize_;
    std::string path_;
    bool assigned_ = false;
    DescriptorReader reader_;
    std::unique_ptr<StoredBytes> stored_;
    std::unique_ptr<ContentReader> content_;
    std::optional<FileIdentity> openedAs_;
    ReadWindow window_;
    // The content offset of the byte that the next block read lands behind the bytes held.
    std::uint64_t endOffset_ = 0;
    std::optional<std::uint64_t> contentSize_;
    bool endMarkSeen_ = false;
    // A read found no more bytes, for now at least, as a pipe without a writer.
    bool endReached_ = false;
    bool rereadable_ = false;
    // Set by the first CR or LF read since the file was opened; an LF there makes LF a line end.
    bool lineEndsDecided_ = false;
    bool lineFeedEnds_ = false;
    std::uint64_t size_ = 0;
    ReadObserver readObserver_;
};
