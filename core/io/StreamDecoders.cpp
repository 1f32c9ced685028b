// zstd content through its own library, entered at the start or at a frame that reading met
// before. The library may owe output decoded ahead, so it is called also without input until it
// gives nothing more.
#include <algorithm>
#include <bit>
#include <new>
#include <optional>

#include <zstd.h>
#include <zstd_errors.h>

#include "Errors.h"
#include "io/Decoders.h"

namespace {

// Entered at its start, or at a frame start that an access point holds; decoding on from current
// is as near whenever no point lies between it and the target.
class FromStartDecoder : public Decoder {
public:
    explicit FromStartDecoder(std::shared_ptr<AccessPointStore> points)
        : points_(std::move(points)) {}

    std::optional<std::uint64_t> MoveBefore(CompressedInput& input, std::uint64_t target,
                                            std::uint64_t current) override {
        const std::optional<AccessPointStore::Point> point = points_->Before(target);
        const std::uint64_t best = point ? point->contentOffset : 0;
        if (current <= target && current >= best) {
            return std::nullopt;
        }
        input.SeekTo(point ? point->compressedOffset : 0);
        Restart();
        contentOffset_ = best;
        return best;
    }
    void UseAccessPoints(const std::shared_ptr<AccessPointStore>& points) override {
        points_ = points;
    }

protected:
    // Ready for a frame or stream that starts at the input's next byte.
    virtual void Restart() = 0;
    void Produced(std::size_t n) { contentOffset_ += n; }
    // Called where a frame has ended and the input's next byte starts whatever follows it.
    void FrameEnded(const CompressedInput& input) {
        if (points_->Wants(contentOffset_)) {
            points_->Add({contentOffset_, input.Offset(), nullptr, 0});
        }
    }

private:
    std::shared_ptr<AccessPointStore> points_;
    std::uint64_t contentOffset_ = 0;
};

// Frames one after the other, skippable frames among them, are one content. Every frame can be
// entered at its start: the frame ends met while reading are its access points.
class ZstdDecoder final : public FromStartDecoder {
public:
    explicit ZstdDecoder(std::shared_ptr<AccessPointStore> points)
        : FromStartDecoder(std::move(points)), stream_(ZSTD_createDStream()) {
        if (stream_ == nullptr) {
            throw std::bad_alloc();
        }
        // The decoder never runs without its memory limit.
        if (ZSTD_isError(ZSTD_DCtx_setParameter(stream_, ZSTD_d_windowLogMax,
                                                std::countr_zero(kDecoderMemoryLimit)))) {
            ZSTD_freeDStream(stream_);
            throw EInOutError(kCompressedFileUnsupported);
        }
    }
    ~ZstdDecoder() override { ZSTD_freeDStream(stream_); }
    ZstdDecoder(const ZstdDecoder&) = delete;
    ZstdDecoder& operator=(const ZstdDecoder&) = delete;

    Result Decode(CompressedInput& input, char* out, std::size_t size) override {
        const std::span<const std::uint8_t> held = input.Held();
        if (held.empty() && frameLeft_ == 0) {
            return {0, input.AtEnd() ? Status::Ended : Status::NeedsInput};
        }
        if (!declared_) {
            if (const std::optional<Status> status = BeginFrame(input, held)) {
                return {0, *status};
            }
        }
        ZSTD_inBuffer in{held.data(), held.size(), 0};
        ZSTD_outBuffer output{out, size, 0};
        const std::size_t outcome = ZSTD_decompressStream(stream_, &output, &in);
        input.Consume(in.pos);
        Produced(output.pos);
        if (ZSTD_isError(outcome) != 0U) {
            switch (ZSTD_getErrorCode(outcome)) {
            case ZSTD_error_memory_allocation:
                throw std::bad_alloc();
            case ZSTD_error_frameParameter_windowTooLarge:
                return {output.pos, Status::Unsupported};
            default:
                return {output.pos, Status::Damaged};
            }
        }
        frameLeft_ = outcome;
        frameDecoded_ += output.pos;
        if (outcome == 0) {
            const bool sizeKnown =
                *declared_ != ZSTD_CONTENTSIZE_UNKNOWN && *declared_ != ZSTD_CONTENTSIZE_ERROR;
            const bool wrongSize = sizeKnown && frameDecoded_ != *declared_;
            declared_.reset();
            if (wrongSize) {
                return {output.pos, Status::Damaged};
            }
            FrameEnded(input);
        }
        return {output.pos, Status::Decoding};
    }

private:
    // A frame's magic, descriptor, window, dictionary and content size at their longest.
    static constexpr std::size_t kLongestFrameHeader = 18;
    static constexpr std::size_t kMagicSize = 4;

    // At a frame's start: what to return before decoding it, if anything. Fed in pieces, the
    // library takes a frame whose last block is empty for whole, whatever content size its header
    // declares, so the size is counted here. The frames of the format's versions before 0.8,
    // which the library reads too, hand out bytes never written when damaged: they are refused.
    std::optional<Status> BeginFrame(const CompressedInput& input,
                                     std::span<const std::uint8_t> held) {
        if (held.size() < kMagicSize) {
            return input.AtEnd() ? Status::Damaged : Status::NeedsInput;
        }
        std::uint32_t magic = 0;
        for (std::size_t i = 0; i < kMagicSize; ++i) {
            magic |= static_cast<std::uint32_t>(held[i]) << (8 * i);
        }
        if (magic != ZSTD_MAGICNUMBER &&
            (magic & ZSTD_MAGIC_SKIPPABLE_MASK) != ZSTD_MAGIC_SKIPPABLE_START) {
            return Status::Damaged;
        }
        const unsigned long long declared = ZSTD_getFrameContentSize(held.data(), held.size());
        if (declared == ZSTD_CONTENTSIZE_ERROR && held.size() < kLongestFrameHeader &&
            !input.AtEnd()) {
            return Status::NeedsInput;
        }
        declared_ = declared;
        frameDecoded_ = 0;
        return std::nullopt;
    }

    void Restart() override {
        ZSTD_DCtx_reset(stream_, ZSTD_reset_session_only);
        frameLeft_ = 1;
        declared_.reset();
    }

    ZSTD_DStream* stream_;
    // What ZSTD_decompressStream last said: 0 once a frame is whole, before any other begins.
    std::size_t frameLeft_ = 1;
    // The content size that the frame being decoded declares, none between frames, and what it
    // gave so far.
    std::optional<unsigned long long> declared_;
    std::uint64_t frameDecoded_ = 0;
};

} // namespace

std::unique_ptr<Decoder> MakeZstdDecoder(std::shared_ptr<AccessPointStore> points) {
    return std::make_unique<ZstdDecoder>(std::move(points));
}
