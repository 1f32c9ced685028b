// Inside the content reader: the compressed bytes read ahead, and one decoder per compression.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "io/Decompression.h"

// The compressed bytes read from the source and not yet decoded, in one fixed buffer.
class CompressedInput {
public:
    static constexpr std::size_t kBlockSize = std::size_t{256} * 1024;

    explicit CompressedInput(CompressedSource& source);

    std::span<const std::uint8_t> Held() const { return {buffer_.get() + begin_, end_ - begin_}; }
    void Consume(std::size_t n) { begin_ += n; }
    // Reads more behind the bytes held; false, and AtEnd, when the source has no more.
    bool ReadMore();
    // Reads the source straight into into, once nothing is held; 0 at its end.
    std::size_t ReadInto(char* into, std::size_t size);
    bool AtEnd() const { return atEnd_; }
    // The stored offset of the first byte held, and of the byte the next read fetches.
    std::uint64_t Offset() const { return endOffset_ - (end_ - begin_); }
    std::uint64_t EndOffset() const { return endOffset_; }
    // Drops the bytes held and reads on from offset.
    void SeekTo(std::uint64_t offset);
    std::optional<std::uint64_t> SourceSize() const { return source_.Size(); }

private:
    CompressedSource& source_;
    std::unique_ptr<std::uint8_t[]> buffer_;
    std::size_t begin_ = 0;
    std::size_t end_ = 0;
    std::uint64_t endOffset_ = 0;
    bool atEnd_ = false;
};

// The content decoded since the last seek, up to a fixed capacity, in a ring: a step back into it
// is read from here instead of decoded again. Content read on further than the capacity from the
// seek is not kept at all: copying every byte of a long scan would cost more than the scan, and
// its end lies far from the place of the seek.
class RecentContent {
public:
    static constexpr std::size_t kKeptBeforeSeek = std::size_t{1} << 20;

    explicit RecentContent(std::size_t capacity);

    // Holds nothing, the next byte appended being at content offset at, where a seek landed.
    void Restart(std::uint64_t at) {
        begin_ = end_ = keepFrom_ = at;
        keepUntil_ = at + capacity_;
    }
    // Keeps the bytes that follow those held, dropping the oldest beyond the capacity.
    void Append(const char* bytes, std::size_t size);
    // A seek decodes on to target: of what it passes only the last MiB is kept, as the first
    // touch of fresh memory costs more than decoding.
    void HeadFor(std::uint64_t target) {
        keepFrom_ = target - std::min<std::uint64_t>(target, std::min(capacity_, kKeptBeforeSeek));
        keepUntil_ = target + capacity_;
    }
    // Whether a read from offset starts among the bytes held or at their end.
    bool Reaches(std::uint64_t offset) const { return offset >= begin_ && offset <= end_; }
    // Copies up to size bytes held from offset on.
    std::size_t CopyOut(std::uint64_t offset, char* into, std::size_t size) const;

private:
    std::unique_ptr<char[]> bytes_;
    std::size_t capacity_;
    std::uint64_t begin_ = 0;
    std::uint64_t end_ = 0;
    // What is kept of the content around the last seek.
    std::uint64_t keepFrom_ = 0;
    std::uint64_t keepUntil_ = 0;
};

class Decoder {
public:
    enum class Status {
        Decoding,    // more output may come without more input
        NeedsInput,  // every byte held is taken in; the source must give more
        Ended,       // the content ended where the input did, cleanly
        Damaged,     // kCompressedFileDamaged
        Unsupported, // kCompressedFileUnsupported
    };
    struct Result {
        std::size_t produced;
        Status status;
    };

    virtual ~Decoder() = default;
    // Decodes the input held into out (size > 0), taking in what it decodes. Failing statuses
    // come with the good bytes decoded before the failure.
    virtual Result Decode(CompressedInput& input, char* out, std::size_t size) = 0;
    // Moves for a seek to target from current, both content offsets, and returns the content
    // offset it moved to, at most target; none where decoding on from current is as near.
    virtual std::optional<std::uint64_t> MoveBefore(CompressedInput& input, std::uint64_t target,
                                                    std::uint64_t current) = 0;
    // Where the format can be entered midway: keeps and takes its access points in points.
    virtual void UseAccessPoints(const std::shared_ptr<AccessPointStore>& /*points*/) {}
};

std::unique_ptr<Decoder> MakePlainDecoder();
std::unique_ptr<Decoder> MakeGzipDecoder(std::shared_ptr<AccessPointStore> points);
std::unique_ptr<Decoder> MakeZstdDecoder(std::shared_ptr<AccessPointStore> points);
std::unique_ptr<Decoder> MakeBzip2Decoder(std::shared_ptr<AccessPointStore> points);
std::unique_ptr<Decoder> MakeXzDecoder();

// Memory granted to a zstd window or an xz dictionary: the largest that the tools' own presets
// ask for fits.
inline constexpr std::uint64_t kDecoderMemoryLimit = std::uint64_t{128} << 20;
