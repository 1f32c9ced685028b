// xz content through liblzma: read from the start as one run of streams, and, once a seek asks
// for it, entered at the start of any block through the file's own index.
#include <cstdint>
#include <new>
#include <optional>

#include <lzma.h>

#include "io/Decoders.h"

namespace {

// The filters that a block header names; liblzma allocates their options, which the block
// decoder needs only while it is set up.
struct BlockFilters {
    BlockFilters() = default;
    ~BlockFilters() { lzma_filters_free(list, nullptr); }
    BlockFilters(const BlockFilters&) = delete;
    BlockFilters& operator=(const BlockFilters&) = delete;
    lzma_filter list[LZMA_FILTERS_MAX + 1] = {};
};

// Reads the index of every stream, which sits at each stream's end, seeking as liblzma asks; none
// where the file's size is unknown or its index does not read cleanly. It leaves the input
// wherever the index took it.
lzma_index* ReadIndex(CompressedInput& input) {
    const std::optional<std::uint64_t> size = input.SourceSize();
    if (!size) {
        return nullptr;
    }
    lzma_stream stream = LZMA_STREAM_INIT;
    lzma_index* index = nullptr;
    if (lzma_file_info_decoder(&stream, &index, kDecoderMemoryLimit, *size) != LZMA_OK) {
        throw std::bad_alloc();
    }
    input.SeekTo(0);
    lzma_ret outcome = LZMA_OK;
    try {
        while (outcome == LZMA_OK) {
            if (input.Held().empty() && !input.ReadMore()) {
                outcome = LZMA_DATA_ERROR;
                break;
            }
            const std::span<const std::uint8_t> held = input.Held();
            stream.next_in = held.data();
            stream.avail_in = held.size();
            outcome = lzma_code(&stream, LZMA_RUN);
            input.Consume(held.size() - stream.avail_in);
            if (outcome == LZMA_SEEK_NEEDED) {
                input.SeekTo(stream.seek_pos);
                outcome = LZMA_OK;
            }
        }
    } catch (...) {
        lzma_end(&stream);
        throw;
    }
    lzma_end(&stream);
    if (outcome == LZMA_MEM_ERROR) {
        throw std::bad_alloc();
    }
    return outcome == LZMA_STREAM_END ? index : nullptr;
}

// liblzma reads concatenated streams and their padding itself; it tells a clean end from a cut
// one only when told that the input has ended. Entered at a block, it decodes block after block
// as the index lists them, and the index, read whole before, stands for the streams' ends.
class XzDecoder final : public Decoder {
public:
    XzDecoder() { StartStreams(); }
    ~XzDecoder() override {
        lzma_end(&stream_);
        lzma_index_end(index_, nullptr);
    }
    XzDecoder(const XzDecoder&) = delete;
    XzDecoder& operator=(const XzDecoder&) = delete;

    Result Decode(CompressedInput& input, char* out, std::size_t size) override;
    std::optional<std::uint64_t> MoveBefore(CompressedInput& input, std::uint64_t target,
                                            std::uint64_t current) override;

private:
    void StartStreams();
    Status StartBlock(CompressedInput& input);
    Status BlockEnded();
    static Status StatusOf(lzma_ret outcome);

    lzma_stream stream_ = LZMA_STREAM_INIT;
    // After its end liblzma takes no more calls.
    bool ended_ = false;
    bool outputFilled_ = false;
    // Where the input must stand for the decoding to go on, after reading the index moved it.
    std::optional<std::uint64_t> resumeAt_;
    bool indexRead_ = false;
    lzma_index* index_ = nullptr;
    // Entered at a block: the block being decoded, and whether its header has been read.
    bool inBlocks_ = false;
    lzma_index_iter block_{};
    // The block decoder reads and writes these until the block's end.
    lzma_block blockOptions_{};
    bool blockStarted_ = false;
};

void XzDecoder::StartStreams() {
    if (lzma_stream_decoder(&stream_, kDecoderMemoryLimit, LZMA_CONCATENATED) != LZMA_OK) {
        throw std::bad_alloc();
    }
    inBlocks_ = false;
    ended_ = false;
    outputFilled_ = false;
}

Decoder::Status XzDecoder::StatusOf(lzma_ret outcome) {
    switch (outcome) {
    case LZMA_OK:
        return Status::Decoding;
    case LZMA_STREAM_END:
        return Status::Ended;
    case LZMA_MEM_ERROR:
        throw std::bad_alloc();
    case LZMA_MEMLIMIT_ERROR:
    case LZMA_OPTIONS_ERROR:
        return Status::Unsupported;
    default:
        return Status::Damaged;
    }
}

// Sets the block decoder up from the block's header, with the sizes that the index gives it
// checked as it decodes.
Decoder::Status XzDecoder::StartBlock(CompressedInput& input) {
    if (input.Offset() != block_.block.compressed_file_offset) {
        input.SeekTo(block_.block.compressed_file_offset);
    }
    const std::span<const std::uint8_t> held = input.Held();
    if (held.empty()) {
        return Status::NeedsInput;
    }
    lzma_block& block = blockOptions_;
    block = lzma_block{};
    block.version = 1;
    block.check = block_.stream.flags->check;
    block.header_size = lzma_block_header_size_decode(held[0]);
    if (held.size() < block.header_size) {
        return Status::NeedsInput;
    }
    BlockFilters filters;
    block.filters = filters.list;
    lzma_ret outcome = lzma_block_header_decode(&block, nullptr, held.data());
    if (outcome == LZMA_OK) {
        outcome = lzma_block_compressed_size(&block, block_.block.unpadded_size);
    }
    if (outcome == LZMA_OK && lzma_raw_decoder_memusage(block.filters) > kDecoderMemoryLimit) {
        outcome = LZMA_MEMLIMIT_ERROR;
    }
    block.uncompressed_size = block_.block.uncompressed_size;
    if (outcome == LZMA_OK) {
        outcome = lzma_block_decoder(&stream_, &block);
    }
    block.filters = nullptr;
    if (outcome != LZMA_OK) {
        return StatusOf(outcome == LZMA_STREAM_END ? LZMA_DATA_ERROR : outcome);
    }
    input.Consume(block.header_size);
    blockStarted_ = true;
    outputFilled_ = false;
    return Status::Decoding;
}

// The next block that holds content, wherever it stands; the end after the last.
Decoder::Status XzDecoder::BlockEnded() {
    blockStarted_ = false;
    const bool last = lzma_index_iter_next(&block_, LZMA_INDEX_ITER_NONEMPTY_BLOCK);
    return last ? Status::Ended : Status::Decoding;
}

Decoder::Result XzDecoder::Decode(CompressedInput& input, char* out, std::size_t size) {
    if (ended_) {
        return {0, Status::Ended};
    }
    if (resumeAt_) {
        input.SeekTo(*resumeAt_);
        resumeAt_.reset();
    }
    if (inBlocks_ && !blockStarted_) {
        const Status started = StartBlock(input);
        if (started != Status::Decoding) {
            return {0, started == Status::NeedsInput && input.AtEnd() ? Status::Damaged : started};
        }
    }
    const std::span<const std::uint8_t> held = input.Held();
    // Called without input twice in a row, liblzma takes it for a stream cut off: only a call
    // that filled the output may have left output owed.
    if (held.empty() && !input.AtEnd() && !outputFilled_) {
        return {0, Status::NeedsInput};
    }
    stream_.next_in = held.data();
    stream_.avail_in = held.size();
    stream_.next_out = reinterpret_cast<std::uint8_t*>(out);
    stream_.avail_out = size;
    const lzma_ret outcome = lzma_code(&stream_, input.AtEnd() ? LZMA_FINISH : LZMA_RUN);
    input.Consume(held.size() - stream_.avail_in);
    const std::size_t produced = size - stream_.avail_out;
    outputFilled_ = stream_.avail_out == 0;
    Status status = StatusOf(outcome);
    if (status == Status::Ended) {
        status = inBlocks_ ? BlockEnded() : Status::Ended;
        ended_ = status == Status::Ended;
    }
    return {produced, status};
}

// The index is read at the first seek, and then the seek enters the block that holds the target
// unless decoding on from current is as near; without an index a seek back starts afresh.
std::optional<std::uint64_t> XzDecoder::MoveBefore(CompressedInput& input, std::uint64_t target,
                                                   std::uint64_t current) {
    if (current == target) {
        return std::nullopt;
    }
    if (!indexRead_) {
        resumeAt_ = resumeAt_.value_or(input.Offset());
        index_ = ReadIndex(input);
        indexRead_ = true;
    }
    lzma_index_iter found{};
    if (index_ != nullptr) {
        lzma_index_iter_init(&found, index_);
    }
    const bool located = index_ != nullptr && !lzma_index_iter_locate(&found, target);
    const std::uint64_t start = located ? found.block.uncompressed_file_offset : 0;
    if (current <= target && current >= start) {
        return std::nullopt;
    }
    resumeAt_.reset();
    if (located) {
        block_ = found;
        inBlocks_ = true;
        blockStarted_ = false;
        ended_ = false;
        input.SeekTo(block_.block.compressed_file_offset);
    } else {
        input.SeekTo(0);
        StartStreams();
    }
    return start;
}

} // namespace

std::unique_ptr<Decoder> MakeXzDecoder() {
    return std::make_unique<XzDecoder>();
}
