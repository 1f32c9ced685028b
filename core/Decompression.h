// A file's content whatever its compression: detection by the first bytes, and one reader that
// hands out the decompressed bytes of gzip, zstd, bzip2 and xz files and the bytes of any other.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

// The bytes of a file as stored, over a handle that the caller owns and reads for the reader.
class CompressedSource {
public:
    virtual ~CompressedSource() = default;
    // Reads up to size bytes into into; it may return fewer, and returns 0 only at the end. It may
    // throw (a read error, a cancel): the reader that called it then stands where it stood.
    virtual std::size_t Read(char* into, std::size_t size) = 0;
    // Makes the next read start offset bytes from the start; throws where the file cannot seek.
    virtual void Seek(std::uint64_t offset) = 0;
};

enum class Compression { None, Gzip, Zstd, Bzip2, Xz };

// The compression that a file's first bytes announce; None for any other bytes, and for too few.
Compression DetectCompression(std::string_view firstBytes);

class Decoder;
class CompressedInput;

// The content of a source: its decompressed bytes where its first bytes announce a compression,
// else its bytes unchanged. Several gzip members, zstd frames, bzip2 or xz streams one after the
// other are one content. It reads the source only when read or moved, and decides the compression
// at its first read. Memory stays fixed whatever the content, beside the gzip access points.
//
// Moving: in gzip content the reader keeps access points while it reads on into content it has
// not read before, one every few MiB of content (under 1 % of the content in memory; past a fixed
// total it keeps every other one), and a seek resumes at the nearest one at or before the target.
// zstd, bzip2 and xz content cannot be entered midway: a seek backwards decodes again from the
// start. A seek decodes forward in slices, calling the slice observer after each.
//
// Failures: damaged compressed data (a checksum or length that does not match, an end inside a
// member, a corrupt block, other bytes after the last member) fails with EInOutError
// kCompressedFileDamaged, data that needs more memory or a method than the reader grants with
// kCompressedFileUnsupported; either only once every good byte before it has been read, and every
// read after it fails alike until a seek moves before it.
class ContentReader {
public:
    static constexpr std::uint64_t kDefaultAccessPointSpacing = std::uint64_t{8} << 20;
    static constexpr std::size_t kDefaultAccessPointMemory = std::size_t{16} << 20;

    explicit ContentReader(CompressedSource& source,
                           std::uint64_t accessPointSpacing = kDefaultAccessPointSpacing,
                           std::size_t accessPointMemory = kDefaultAccessPointMemory);
    ~ContentReader();
    ContentReader(const ContentReader&) = delete;
    ContentReader& operator=(const ContentReader&) = delete;

    // Reads up to size bytes of content into into: at least one while any is left, 0 at its end.
    // A throw from the source loses no content: the next read goes on where this one stood.
    std::size_t Read(char* into, std::size_t size);
    // Makes the next read start at offset in the content; past the content's end it stands at the
    // end. When the observer or the source throws, the reader stands where the seek had come to.
    void Seek(std::uint64_t offset);
    using SliceObserver = std::function<void()>;
    void SetSliceObserver(SliceObserver observer) { sliceObserver_ = std::move(observer); }

    // None until the first read or seek has looked at the first bytes.
    Compression Kind() const { return kind_; }
    // The content offset of the next byte read.
    std::uint64_t ContentOffset() const { return contentOffset_; }
    // How far into the stored file reading has come: the progress through the file.
    std::uint64_t CompressedOffset() const;

private:
    void Detect();
    [[noreturn]] void Fail(int code);

    std::unique_ptr<CompressedInput> input_;
    std::unique_ptr<Decoder> decoder_;
    std::uint64_t accessPointSpacing_;
    std::size_t accessPointMemory_;
    Compression kind_ = Compression::None;
    std::uint64_t contentOffset_ = 0;
    int failure_ = 0;
    std::unique_ptr<char[]> slice_;
    SliceObserver sliceObserver_;
};
