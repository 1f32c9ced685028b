// The content reader: detection, the compressed bytes read ahead, the plain pass-through, and
// the one loop that drives every decoder.
#include "io/Decompression.h"

#include <algorithm>
#include <cassert>
#include <cstring>

#include "Errors.h"
#include "io/Decoders.h"

namespace {

// The longest magic: xz's six bytes.
constexpr std::size_t kMagicSize = 6;
// A seek decodes forward in slices of this many bytes, the observer called after each.
constexpr std::size_t kSliceSize = std::size_t{256} * 1024;

// zstd's skippable frames, whose magics run from 0x184D2A50 to 0x184D2A5F, carry data beside the
// content (parallel compressors put frame sizes there); a zstd file may start with one.
bool StartsWithSkippableFrame(std::string_view bytes) {
    using namespace std::string_view_literals;
    return bytes.size() >= 4 && (static_cast<std::uint8_t>(bytes[0]) & 0xf0U) == 0x50U &&
           bytes.substr(1, 3) == "\x2a\x4d\x18"sv;
}

// The bytes of a file that no magic announced, passed on as they are.
class PlainDecoder final : public Decoder {
public:
    Result Decode(CompressedInput& input, char* out, std::size_t size) override {
        const std::span<const std::uint8_t> held = input.Held();
        if (!held.empty()) {
            const std::size_t n = std::min(size, held.size());
            std::memcpy(out, held.data(), n);
            input.Consume(n);
            return {n, Status::Decoding};
        }
        const std::size_t got = input.ReadInto(out, size);
        return {got, got == 0 ? Status::Ended : Status::Decoding};
    }
    std::optional<std::uint64_t> MoveBefore(CompressedInput& input, std::uint64_t target,
                                            std::uint64_t /*current*/) override {
        input.SeekTo(target);
        return target;
    }
};

} // namespace

Compression DetectCompression(std::string_view firstBytes) {
    using namespace std::string_view_literals;
    if (firstBytes.starts_with("\x1f\x8b"sv)) {
        return Compression::Gzip;
    }
    if (firstBytes.starts_with("\x28\xb5\x2f\xfd"sv) || StartsWithSkippableFrame(firstBytes)) {
        return Compression::Zstd;
    }
    // bzip2's magic ends with the block size, a digit from 1 to 9: text may well begin "BZh".
    if (firstBytes.starts_with("BZh"sv) && firstBytes.size() > 3 && firstBytes[3] >= '1' &&
        firstBytes[3] <= '9') {
        return Compression::Bzip2;
    }
    if (firstBytes.starts_with("\xfd\x37\x7a\x58\x5a\x00"sv)) {
        return Compression::Xz;
    }
    return Compression::None;
}

std::unique_ptr<Decoder> MakePlainDecoder() {
    return std::make_unique<PlainDecoder>();
}

CompressedInput::CompressedInput(CompressedSource& source)
    : source_(source), buffer_(std::make_unique_for_overwrite<std::uint8_t[]>(kBlockSize)) {}

bool CompressedInput::ReadMore() {
    if (begin_ > 0) {
        std::memmove(buffer_.get(), buffer_.get() + begin_, end_ - begin_);
        end_ -= begin_;
        begin_ = 0;
    }
    assert(end_ < kBlockSize && "a decoder asks for more input while the buffer is full");
    const std::size_t got =
        source_.Read(reinterpret_cast<char*>(buffer_.get() + end_), kBlockSize - end_);
    end_ += got;
    endOffset_ += got;
    atEnd_ = got == 0;
    return got > 0;
}

std::size_t CompressedInput::ReadInto(char* into, std::size_t size) {
    assert(begin_ == end_);
    const std::size_t got = source_.Read(into, size);
    endOffset_ += got;
    atEnd_ = got == 0;
    return got;
}

void CompressedInput::SeekTo(std::uint64_t offset) {
    source_.Seek(offset);
    begin_ = end_ = 0;
    endOffset_ = offset;
    atEnd_ = false;
}

RecentContent::RecentContent(std::size_t capacity)
    : bytes_(std::make_unique_for_overwrite<char[]>(capacity)), capacity_(capacity) {}

void RecentContent::Append(const char* bytes, std::size_t size) {
    if (end_ + size > keepUntil_) {
        begin_ = end_ = end_ + size;
        return;
    }
    // Bytes that the capacity or the target leave out are not copied at all; what was held
    // before them then no longer joins what follows.
    const std::uint64_t end = end_ + size;
    const std::uint64_t firstKept =
        std::max(end - std::min<std::uint64_t>(end, capacity_), keepFrom_);
    if (firstKept > end_) {
        const auto dropped =
            static_cast<std::size_t>(std::min<std::uint64_t>(firstKept - end_, size));
        bytes += dropped;
        size -= dropped;
        end_ += dropped;
        begin_ = end_;
    }
    while (size > 0) {
        const auto at = static_cast<std::size_t>(end_ % capacity_);
        const std::size_t n = std::min(size, capacity_ - at);
        std::memcpy(bytes_.get() + at, bytes, n);
        bytes += n;
        size -= n;
        end_ += n;
    }
    begin_ = std::max(begin_, end_ - std::min<std::uint64_t>(end_, capacity_));
}

std::size_t RecentContent::CopyOut(std::uint64_t offset, char* into, std::size_t size) const {
    size = static_cast<std::size_t>(std::min<std::uint64_t>(size, end_ - offset));
    std::size_t copied = 0;
    while (copied < size) {
        const auto at = static_cast<std::size_t>((offset + copied) % capacity_);
        const std::size_t n = std::min(size - copied, capacity_ - at);
        std::memcpy(into + copied, bytes_.get() + at, n);
        copied += n;
    }
    return copied;
}

AccessPointStore::AccessPointStore(std::uint64_t spacing, std::size_t memory)
    : spacing_(spacing), memoryLimit_(memory) {}

std::uint64_t AccessPointStore::NextDue(std::uint64_t from) const {
    const std::lock_guard lock(mutex_);
    return (from / spacing_ + 1) * spacing_;
}

bool AccessPointStore::Wants(std::uint64_t contentOffset) const {
    const std::lock_guard lock(mutex_);
    return WantsLocked(contentOffset);
}

// The first point offered in each stretch of the spacing is kept: gzip offers them at the
// stretch's start, formats entered only at frame starts offer every frame start.
bool AccessPointStore::WantsLocked(std::uint64_t contentOffset) const {
    const std::uint64_t stretch = contentOffset / spacing_ * spacing_;
    const auto held = std::ranges::lower_bound(points_, stretch, {}, &Point::contentOffset);
    return contentOffset > 0 &&
           (held == points_.end() || held->contentOffset >= stretch + spacing_);
}

void AccessPointStore::Add(Point point) {
    const std::lock_guard lock(mutex_);
    if (WantsLocked(point.contentOffset)) {
        AddLocked(std::move(point));
    }
}

void AccessPointStore::AddEntry(Point point) {
    const std::lock_guard lock(mutex_);
    if (thinned_
            ? WantsLocked(point.contentOffset)
            : point.contentOffset > 0 && !std::ranges::binary_search(points_, point.contentOffset,
                                                                     {}, &Point::contentOffset)) {
        AddLocked(std::move(point));
    }
}

void AccessPointStore::AddLocked(Point point) {
    memory_ += MemoryOf(point);
    points_.insert(
        std::ranges::upper_bound(points_, point.contentOffset, {}, &Point::contentOffset),
        std::move(point));
    if (memory_ > memoryLimit_) {
        Thin();
    }
}

void AccessPointStore::Thin() {
    thinned_ = true;
    spacing_ *= 2;
    const auto sameStretch = [this](const Point& first, const Point& second) {
        return first.contentOffset / spacing_ == second.contentOffset / spacing_;
    };
    points_.erase(std::unique(points_.begin(), points_.end(), sameStretch), points_.end());
    memory_ = 0;
    for (const Point& point : points_) {
        memory_ += MemoryOf(point);
    }
}

std::optional<AccessPointStore::Point> AccessPointStore::Before(std::uint64_t contentOffset) const {
    const std::lock_guard lock(mutex_);
    const auto after = std::ranges::upper_bound(points_, contentOffset, {}, &Point::contentOffset);
    if (after == points_.begin()) {
        return std::nullopt;
    }
    return *std::prev(after);
}

void AccessPointStore::AddAllTo(AccessPointStore& other) const {
    std::vector<Point> points;
    {
        const std::lock_guard lock(mutex_);
        points = points_;
    }
    for (Point& point : points) {
        other.Add(std::move(point));
    }
}

std::size_t AccessPointStore::MemoryUsed() const {
    const std::lock_guard lock(mutex_);
    return memory_;
}

ContentReader::ContentReader(CompressedSource& source, std::uint64_t accessPointSpacing,
                             std::size_t accessPointMemory, std::size_t recentContentSize)
    : input_(std::make_unique<CompressedInput>(source)),
      points_(std::make_shared<AccessPointStore>(accessPointSpacing, accessPointMemory)),
      recentContentSize_(recentContentSize) {}

ContentReader::~ContentReader() = default;

std::uint64_t ContentReader::CompressedOffset() const {
    return input_->EndOffset();
}

// Reads until the longest magic is held or the file ends: a source may hand out a byte at a time.
void ContentReader::Detect() {
    while (input_->Held().size() < kMagicSize && input_->ReadMore()) {
    }
    const std::span<const std::uint8_t> held = input_->Held();
    kind_ = DetectCompression({reinterpret_cast<const char*>(held.data()), held.size()});
    switch (kind_) {
    case Compression::None:
        decoder_ = MakePlainDecoder();
        break;
    case Compression::Gzip:
        decoder_ = MakeGzipDecoder(points_);
        break;
    case Compression::Zstd:
        decoder_ = MakeZstdDecoder(points_);
        break;
    case Compression::Bzip2:
        decoder_ = MakeBzip2Decoder(points_);
        break;
    case Compression::Xz:
        decoder_ = MakeXzDecoder();
        break;
    }
}

void ContentReader::ShareAccessPoints(const std::shared_ptr<AccessPointStore>& points) {
    if (points == points_) {
        return;
    }
    points_->AddAllTo(*points);
    points_ = points;
    if (decoder_) {
        decoder_->UseAccessPoints(points_);
    }
}

void ContentReader::Fail(int code) {
    failure_ = code;
    throw EInOutError(code);
}

// Returns as soon as any content is decoded and reads the source only when nothing is, so that
// a throw from the source never takes decoded bytes with it.
std::size_t ContentReader::Read(char* into, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    if (!decoder_) {
        Detect();
    }
    if (rewound_) {
        MoveDecoder(0);
        rewound_ = false;
    }
    if (contentOffset_ < decodedOffset_) {
        const std::size_t n = recent_->CopyOut(contentOffset_, into,
                                               static_cast<std::size_t>(std::min<std::uint64_t>(
                                                   size, decodedOffset_ - contentOffset_)));
        contentOffset_ += n;
        return n;
    }
    if (failure_ != 0) {
        Fail(failure_);
    }
    for (;;) {
        const std::uint64_t taken = input_->Offset();
        const Decoder::Result result = decoder_->Decode(*input_, into, size);
        if (recent_) {
            recent_->Append(into, result.produced);
        }
        decodedOffset_ += result.produced;
        contentOffset_ = decodedOffset_;
        const bool failed = result.status == Decoder::Status::Damaged ||
                            result.status == Decoder::Status::Unsupported;
        if (failed) {
            failure_ = result.status == Decoder::Status::Damaged ? kCompressedFileDamaged
                                                                 : kCompressedFileUnsupported;
        }
        if (result.produced > 0 || result.status == Decoder::Status::Ended) {
            return result.produced;
        }
        if (failed) {
            Fail(failure_);
        }
        // A decoder that neither took input nor gave output needs more to go on.
        if (result.status == Decoder::Status::NeedsInput || input_->Offset() == taken) {
            // A decoder that wants more of a file that has ended holds a cut-off stream.
            if (input_->AtEnd()) {
                Fail(kCompressedFileDamaged);
            }
            input_->ReadMore();
        }
    }
}

void ContentReader::MoveDecoder(std::uint64_t offset) {
    contentOffset_ = decodedOffset_;
    if (const auto moved = decoder_->MoveBefore(*input_, offset, decodedOffset_)) {
        contentOffset_ = decodedOffset_ = *moved;
        failure_ = 0;
        if (recent_) {
            recent_->Restart(decodedOffset_);
        }
    }
}

void ContentReader::Seek(std::uint64_t offset) {
    if (!decoder_) {
        Detect();
    }
    // A reader that only reads on needs none: the record index's pass.
    if (offset != contentOffset_ && kind_ != Compression::None && !recent_) {
        recent_ = std::make_unique<RecentContent>(recentContentSize_);
        recent_->Restart(decodedOffset_);
    }
    rewound_ = false;
    if (recent_ && recent_->Reaches(offset) && offset <= decodedOffset_) {
        recent_->HeadFor(offset);
        contentOffset_ = offset;
        return;
    }
    // A rewind moves the decoder only once read from: the seek that often follows it may land in
    // the recent content, which the move would drop.
    if (offset == 0 && kind_ != Compression::None) {
        contentOffset_ = 0;
        rewound_ = true;
        return;
    }
    MoveDecoder(offset);
    if (recent_) {
        recent_->HeadFor(offset);
    }
    seeksFromStart_ = kind_ != Compression::None && decodedOffset_ == 0 && offset > 0;
    try {
        DecodeOnTo(offset);
    } catch (...) {
        seeksFromStart_ = false;
        throw;
    }
    seeksFromStart_ = false;
}

void ContentReader::DecodeOnTo(std::uint64_t offset) {
    if (contentOffset_ < offset && !slice_) {
        slice_ = std::make_unique_for_overwrite<char[]>(kSliceSize);
    }
    while (contentOffset_ < offset) {
        const auto wanted =
            static_cast<std::size_t>(std::min<std::uint64_t>(kSliceSize, offset - contentOffset_));
        if (Read(slice_.get(), wanted) == 0) {
            return;
        }
        if (sliceObserver_) {
            sliceObserver_();
        }
    }
}
