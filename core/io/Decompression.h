// A file's content whatever its compression: detection by the first bytes, and one reader that
// hands out the decompressed bytes of gzip, zstd, bzip2 and xz files and the bytes of any other.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

// The bytes of a file as stored, over a handle that the caller owns and reads for the reader.
class CompressedSource {
public:
    virtual ~CompressedSource() = default;
    // Reads up to size bytes into into; it may return fewer, and returns 0 only at the end. It may
    // throw (a read error, a cancel): the reader that called it then stands where it stood.
    virtual std::size_t Read(char* into, std::size_t size) = 0;
    // Makes the next read start offset bytes from the start; throws where the file cannot seek.
    virtual void Seek(std::uint64_t offset) = 0;
    // The stored size, where it is known: formats that keep their tables at the end need it.
    virtual std::optional<std::uint64_t> Size() const { return std::nullopt; }
};

enum class Compression { None, Gzip, Zstd, Bzip2, Xz };

// The compression that a file's first bytes announce; None for any other bytes, and for too few.
Compression DetectCompression(std::string_view firstBytes);

// Access points into one version of one file's content, shared by every reader of it: each adds
// the points it passes and resumes from any. Which file they belong to is the holder's to know.
// Each stretch of the spacing's length (from a multiple of it) keeps at most one point, the first
// offered; once they take more than the memory bound, the spacing doubles and each longer stretch
// keeps its first, so endless content keeps a bounded number of points spread over all of it. A
// point is never changed once added, and readers hold their own reference to the one they resume
// from, so one mutex around the list is all that several threads need.
class AccessPointStore {
public:
    static constexpr std::uint64_t kDefaultSpacing = std::uint64_t{8} << 20;
    static constexpr std::size_t kDefaultMemory = std::size_t{16} << 20;

    // The decoder's state at a content offset, opaque here, and where in the file as stored its
    // input stood then.
    struct Point {
        std::uint64_t contentOffset = 0;
        std::uint64_t compressedOffset = 0;
        std::shared_ptr<const std::uint8_t[]> state;
        std::size_t stateSize = 0;
    };

    explicit AccessPointStore(std::uint64_t spacing = kDefaultSpacing,
                              std::size_t memory = kDefaultMemory);

    // The offset past from at which the next stretch starts.
    std::uint64_t NextDue(std::uint64_t from) const;
    // Whether a point at contentOffset would be kept: none held yet in its stretch.
    bool Wants(std::uint64_t contentOffset) const;
    // Keeps point where it is wanted.
    void Add(Point point);
    // Keeps a point where the format itself lets a reader in, which holds little state: every
    // one, until the memory bound first thins the points, and from then on as Add does.
    void AddEntry(Point point);
    // The last point at or before contentOffset.
    std::optional<Point> Before(std::uint64_t contentOffset) const;
    // Adds every point held here to other.
    void AddAllTo(AccessPointStore& other) const;
    std::size_t MemoryUsed() const;

private:
    bool WantsLocked(std::uint64_t contentOffset) const;
    void AddLocked(Point point);
    // A point's state, and its place in the list: frame starts hold no state.
    static std::size_t MemoryOf(const Point& point) { return sizeof(Point) + point.stateSize; }
    void Thin();

    mutable std::mutex mutex_;
    std::uint64_t spacing_;
    std::size_t memoryLimit_;
    std::size_t memory_ = 0;
    bool thinned_ = false;
    // In content order.
    std::vector<Point> points_;
};

class Decoder;
class CompressedInput;
class RecentContent;

// The content of a source: its decompressed bytes where its first bytes announce a compression,
// else its bytes unchanged. Several gzip members, zstd frames, bzip2 or xz streams one after the
// other are one content. It reads the source only when read or moved, and decides the compression
// at its first read. Memory stays fixed whatever the content, beside the access points and the
// recent content below, which are bounded, and bzip2's few blocks in flight.
//
// Moving: in gzip content the reader keeps access points as it reads, one every few MiB of content
// (under 1 % of the content in memory; past a fixed total it keeps every other one), and a seek
// resumes at the nearest one at or before the target. They go to a store of its own, or to one it
// shares with other readers of the same file, which then resume from each other's points too.
// zstd frames can be entered only at their starts: the reader keeps those it meets as access
// points, in the same store and as sparse. bzip2 is entered at any block start it met, each kept
// in the store. xz content is entered at the start of the block that holds the target, by the
// file's own index, which the first seek reads (where the source knows its size). Inside a zstd
// frame, a bzip2 block or an xz block a seek backwards decodes again from its start. Once a seek
// has moved it in compressed content, the reader keeps the content that it decodes near the last
// seek, 16 MiB of it unless told otherwise, and a seek into it reads it again from memory. A seek
// decodes forward in slices, calling the slice observer after each.
//
// Failures: damaged compressed data (a checksum or length that does not match, an end inside a
// member, a corrupt block, other bytes after the last member) fails with EInOutError
// kCompressedFileDamaged, data that needs more memory or a method than the reader grants with
// kCompressedFileUnsupported; either only once every good byte before it has been read, and every
// read after it fails alike until a seek moves before it.
class ContentReader {
public:
    static constexpr std::size_t kRecentContentSize = std::size_t{16} << 20;

    explicit ContentReader(CompressedSource& source,
                           std::uint64_t accessPointSpacing = AccessPointStore::kDefaultSpacing,
                           std::size_t accessPointMemory = AccessPointStore::kDefaultMemory,
                           std::size_t recentContentSize = kRecentContentSize);
    ~ContentReader();
    ContentReader(const ContentReader&) = delete;
    ContentReader& operator=(const ContentReader&) = delete;

    // Reads up to size bytes of content into into: at least one while any is left, 0 at its end.
    // A throw from the source loses no content: the next read goes on where this one stood.
    std::size_t Read(char* into, std::size_t size);
    // Makes the next read start at offset in the content; past the content's end it stands at the
    // end. When the observer or the source throws, the reader stands where the seek had come to.
    void Seek(std::uint64_t offset);
    // Keeps and takes access points in points from now on, which must hold for the same content
    // only, and adds the reader's own to them.
    void ShareAccessPoints(const std::shared_ptr<AccessPointStore>& points);
    using SliceObserver = std::function<void()>;
    void SetSliceObserver(SliceObserver observer) { sliceObserver_ = std::move(observer); }

    // None until the first read or seek has looked at the first bytes.
    Compression Kind() const { return kind_; }
    // The content offset of the next byte read.
    std::uint64_t ContentOffset() const { return contentOffset_; }
    // How far into the stored file reading has come: the progress through the file.
    std::uint64_t CompressedOffset() const;
    // While a seek decodes forward, as its slice observer sees: whether it decodes compressed
    // content from its start, the format or the points met so far giving no place nearer.
    bool SeeksFromStart() const { return seeksFromStart_; }

private:
    void Detect();
    [[noreturn]] void Fail(int code);
    // Moves the decoder as near before offset as it can go, or leaves it where decoding on is as
    // near; the next read follows the decoder.
    void MoveDecoder(std::uint64_t offset);
    // Decodes forward in slices to offset, calling the slice observer after each.
    void DecodeOnTo(std::uint64_t offset);

    std::unique_ptr<CompressedInput> input_;
    std::unique_ptr<Decoder> decoder_;
    std::shared_ptr<AccessPointStore> points_;
    std::size_t recentContentSize_;
    // Once a seek has moved the reader: the content decoded last, read again from there.
    std::unique_ptr<RecentContent> recent_;
    Compression kind_ = Compression::None;
    std::uint64_t contentOffset_ = 0;
    // Where the decoder stands: past contentOffset_ while reads come from the recent content.
    std::uint64_t decodedOffset_ = 0;
    // A seek to the start that has not moved the decoder yet.
    bool rewound_ = false;
    bool seeksFromStart_ = false;
    int failure_ = 0;
    std::unique_ptr<char[]> slice_;
    SliceObserver sliceObserver_;
};
