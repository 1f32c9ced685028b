// gzip content through ISA-L's inflate, with the access points that let a seek resume midway.
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>

#include <isa-l/igzip_lib.h>

#include "io/Decoders.h"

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
    explicit GzipDecoder(std::shared_ptr<AccessPointStore> points)
        : state_(std::make_unique<inflate_state>()), points_(std::move(points)) {
        StartMember();
    }

    Result Decode(CompressedInput& input, char* out, std::size_t size) override;
    std::optional<std::uint64_t> MoveBefore(CompressedInput& input, std::uint64_t target,
                                            std::uint64_t current) override;
    void UseAccessPoints(const std::shared_ptr<AccessPointStore>& points) override {
        points_ = points;
    }

private:
    void StartMember();
    int Inflate();
    Status AfterMember(CompressedInput& input);
    void TakeAccessPoint(std::uint64_t compressedOffset);

    // Value-initialised: on damaged data the decoder may read output it never wrote.
    std::unique_ptr<inflate_state> state_;
    std::shared_ptr<AccessPointStore> points_;
    // The member's header read so far: its flags and checksum carry from one call to the next.
    isal_gzip_header header_{};
    std::uint64_t contentOffset_ = 0;
    // Zero bytes after the last member: gzip reads them as padding.
    bool padding_ = false;
};

// The init leaves some fields as it finds them, the window size among them: each member starts
// from zeros, the unused output buffer aside.
void GzipDecoder::StartMember() {
    std::memset(state_.get(), 0, kFixedStateSize);
    isal_inflate_init(state_.get());
    state_->crc_flag = ISAL_GZIP;
    header_ = {};
    isal_gzip_header_init(&header_);
}

// ISA-L's inflate reads a header that spans calls with its flags and checksum forgotten between
// them, so it skips fields or reads deflate data as a name: the header is read here first.
int GzipDecoder::Inflate() {
    if (state_->wrapper_flag == 0) {
        const int outcome = isal_read_gzip_header(state_.get(), &header_);
        if (outcome != ISAL_DECOMP_OK) {
            return std::min(outcome, ISAL_DECOMP_OK);
        }
    }
    return isal_inflate(state_.get());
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
        // Each call stops at the next point due, so that points lie where every reader takes them.
        const std::uint64_t nextPoint = points_->NextDue(contentOffset_);
        const auto room = static_cast<std::size_t>(
            std::min<std::uint64_t>(size - produced, nextPoint - contentOffset_));
        constexpr std::size_t kMaxCall = std::numeric_limits<std::uint32_t>::max();
        state_->next_in = const_cast<std::uint8_t*>(held.data());
        state_->avail_in = static_cast<std::uint32_t>(std::min(held.size(), kMaxCall));
        state_->next_out = reinterpret_cast<std::uint8_t*>(out + produced);
        state_->avail_out = static_cast<std::uint32_t>(std::min(room, kMaxCall));
        const std::uint32_t availOut = state_->avail_out;
        const std::uint32_t availIn = state_->avail_in;
        const int outcome = Inflate();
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
        if (contentOffset_ == nextPoint && state_->block_state != ISAL_BLOCK_FINISH &&
            points_->Wants(contentOffset_)) {
            TakeAccessPoint(input.Offset());
        }
    }
    return {produced, Status::Decoding};
}

void GzipDecoder::TakeAccessPoint(std::uint64_t compressedOffset) {
    const std::size_t stateSize = UsedStateSize(*state_);
    auto saved = std::make_shared_for_overwrite<std::uint8_t[]>(stateSize);
    std::memcpy(saved.get(), state_.get(), stateSize);
    points_->Add({contentOffset_, compressedOffset, std::move(saved), stateSize});
}

std::optional<std::uint64_t> GzipDecoder::MoveBefore(CompressedInput& input, std::uint64_t target,
                                                     std::uint64_t current) {
    const std::optional<AccessPointStore::Point> point = points_->Before(target);
    const std::uint64_t best = point ? point->contentOffset : 0;
    if (current <= target && current >= best) {
        return std::nullopt;
    }
    if (point) {
        input.SeekTo(point->compressedOffset);
        std::memcpy(state_.get(), point->state.get(), point->stateSize);
        contentOffset_ = point->contentOffset;
    } else {
        input.SeekTo(0);
        StartMember();
        contentOffset_ = 0;
    }
    padding_ = false;
    return contentOffset_;
}

} // namespace

std::unique_ptr<Decoder> MakeGzipDecoder(std::shared_ptr<AccessPointStore> points) {
    return std::make_unique<GzipDecoder>(std::move(points));
}
