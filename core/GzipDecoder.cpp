// gzip content through ISA-L's inflate, with the access points that let a seek resume midway.
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <limits>
#include <vector>

#include <isa-l/igzip_lib.h>

#include "Decoders.h"

namespace {

// The decoder's whole state sits in its own structure: its bit buffer, the Huffman tables of the
// block it is in, the gzip header and checksum so far, and, at its end, the last 32 KiB of output
// that later matches refer to, with output it still owes. ISA-L does not stop at block
// boundaries, so an access point keeps that state as it stood when a call returned; the unused
// end of the output buffer is left out.
constexpr std::size_t kFixedStateSize = offsetof(inflate_state, tmp_out_buffer);

std::size_t UsedStateSize(const inflate_state& state) {
    return kFixedStateSize + static_cast<std::size_t>(state.tmp_out_valid);
}

class GzipDecoder final : public Decoder {
public:
    GzipDecoder(std::uint64_t accessPointSpacing, std::size_t accessPointMemory)
        : state_(std::make_unique<inflate_state>()), spacing_(accessPointSpacing),
          memoryLimit_(accessPointMemory), nextPoint_(accessPointSpacing) {
        StartMember();
    }

    Result Decode(CompressedInput& input, char* out, std::size_t size) override;
    std::optional<std::uint64_t> MoveBefore(CompressedInput& input, std::uint64_t target,
                                            std::uint64_t current) override;

private:
    // The decoder state at a content offset, and where in the file the input stood then.
    struct AccessPoint {
        std::uint64_t contentOffset;
        std::uint64_t compressedOffset;
        std::unique_ptr<std::uint8_t[]> state;
        std::size_t stateSize;
    };

    void StartMember();
    Status AfterMember(CompressedInput& input);
    void TakeAccessPoint(std::uint64_t compressedOffset);
    void ThinAccessPoints();

    // Value-initialised: on damaged data the decoder may read output it never wrote.
    std::unique_ptr<inflate_state> state_;
    std::uint64_t spacing_;
    std::size_t memoryLimit_;
    std::uint64_t contentOffset_ = 0;
    // The content offset from which the next access point is due: points are taken only in
    // content read for the first time.
    std::uint64_t nextPoint_;
    std::vector<AccessPoint> points_;
    std::size_t pointsMemory_ = 0;
    // Zero bytes after the last member: gzip reads them as padding.
    bool padding_ = false;
};

// The init leaves some fields as it finds them, the window size among them: each member starts
// from zeros, the unused output buffer aside.
void GzipDecoder::StartMember() {
    std::memset(state_.get(), 0, kFixedStateSize);
    isal_inflate_init(state_.get());
    state_->crc_flag = ISAL_GZIP;
}

// Between members: another member, zero padding to the end, or damage.
Decoder::Status GzipDecoder::AfterMember(CompressedInput& input) {
    const std::span<const std::uint8_t> held = input.Held();
    if (held.empty()) {
        return input.AtEnd() ? Status::Ended : Status::NeedsInput;
    }
    if (padding_ || held[0] == 0) {
        padding_ = true;
        const auto zeros = static_cast<std::size_t>(
            std::find_if(held.begin(), held.end(), [](std::uint8_t b) { return b != 0; }) -
            held.begin());
        input.Consume(zeros);
        return zeros < held.size() ? Status::Damaged : Status::Decoding;
    }
    if (held[0] != 0x1f || (held.size() >= 2 && held[1] != 0x8b)) {
        return Status::Damaged;
    }
    if (held.size() < 2) {
        return input.AtEnd() ? Status::Damaged : Status::NeedsInput;
    }
    StartMember();
    return Status::Decoding;
}

Decoder::Result GzipDecoder::Decode(CompressedInput& input, char* out, std::size_t size) {
    std::size_t produced = 0;
    while (produced < size) {
        if (state_->block_state == ISAL_BLOCK_FINISH) {
            const Status status = AfterMember(input);
            if (status != Status::Decoding) {
                return {produced, status};
            }
            continue;
        }
        // Called also without input: it may owe output that it decoded ahead.
        const std::span<const std::uint8_t> held = input.Held();
        std::size_t room = size - produced;
        if (contentOffset_ < nextPoint_) {
            room = static_cast<std::size_t>(
                std::min<std::uint64_t>(room, nextPoint_ - contentOffset_));
        }
        constexpr std::size_t kMaxCall = std::numeric_limits<std::uint32_t>::max();
        state_->next_in = const_cast<std::uint8_t*>(held.data());
        state_->avail_in = static_cast<std::uint32_t>(std::min(held.size(), kMaxCall));
        state_->next_out = reinterpret_cast<std::uint8_t*>(out + produced);
        state_->avail_out = static_cast<std::uint32_t>(std::min(room, kMaxCall));
        const std::uint32_t availOut = state_->avail_out;
        const std::uint32_t availIn = state_->avail_in;
        const int outcome = isal_inflate(state_.get());
        input.Consume(availIn - state_->avail_in);
        const std::size_t got = availOut - state_->avail_out;
        produced += got;
        contentOffset_ += got;
        if (outcome < 0) {
            return {produced, Status::Damaged};
        }
        // Held bytes it leaves untaken wait for more: it needs them together.
        if (got == 0 && state_->avail_in == availIn) {
            return {produced, produced > 0 ? Status::Decoding : Status::NeedsInput};
        }
        if (contentOffset_ >= nextPoint_ && state_->block_state != ISAL_BLOCK_FINISH) {
            TakeAccessPoint(input.Offset());
        }
    }
    return {produced, Status::Decoding};
}

void GzipDecoder::TakeAccessPoint(std::uint64_t compressedOffset) {
    const std::size_t stateSize = UsedStateSize(*state_);
    auto saved = std::make_unique_for_overwrite<std::uint8_t[]>(stateSize);
    std::memcpy(saved.get(), state_.get(), stateSize);
    points_.push_back({contentOffset_, compressedOffset, std::move(saved), stateSize});
    pointsMemory_ += stateSize;
    nextPoint_ = contentOffset_ + spacing_;
    if (pointsMemory_ > memoryLimit_) {
        ThinAccessPoints();
    }
}

// Keeps every other point and doubles the spacing, so that endless content keeps a bounded
// number of points spread over all of it.
void GzipDecoder::ThinAccessPoints() {
    std::vector<AccessPoint> kept;
    pointsMemory_ = 0;
    for (std::size_t i = 1; i < points_.size(); i += 2) {
        pointsMemory_ += points_[i].stateSize;
        kept.push_back(std::move(points_[i]));
    }
    points_ = std::move(kept);
    spacing_ *= 2;
    nextPoint_ = (points_.empty() ? 0 : points_.back().contentOffset) + spacing_;
}

std::optional<std::uint64_t> GzipDecoder::MoveBefore(CompressedInput& input, std::uint64_t target,
                                                     std::uint64_t current) {
    const auto after = std::upper_bound(points_.begin(), points_.end(), target,
                                        [](std::uint64_t offset, const AccessPoint& point) {
                                            return offset < point.contentOffset;
                                        });
    const std::uint64_t best = after == points_.begin() ? 0 : std::prev(after)->contentOffset;
    if (current <= target && current >= best) {
        return std::nullopt;
    }
    if (after == points_.begin()) {
        input.SeekTo(0);
        StartMember();
        contentOffset_ = 0;
    } else {
        const AccessPoint& point = *std::prev(after);
        input.SeekTo(point.compressedOffset);
        std::memcpy(state_.get(), point.state.get(), point.stateSize);
        contentOffset_ = point.contentOffset;
    }
    padding_ = false;
    return contentOffset_;
}

} // namespace

std::unique_ptr<Decoder> MakeGzipDecoder(std::uint64_t accessPointSpacing,
                                         std::size_t accessPointMemory) {
    return std::make_unique<GzipDecoder>(accessPointSpacing, accessPointMemory);
}
