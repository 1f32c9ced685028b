// The content of a compressed file decoded in one piece with the same library, the model the
// content reader and every reading of a file are held against, and the stored file in memory as
// a source for the reader.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <bzlib.h>
#include <isa-l/igzip_lib.h>
#include <lzma.h>
#include <zstd.h>

#include "io/Decoders.h"
#include "io/Decompression.h"

// Content past this is not compared: a few bytes may stand for gigabytes.
inline constexpr std::size_t kCompared = std::size_t{256} << 10;

// Holds at most kCompared bytes. On failure the content keeps what was decoded before the damage;
// failed stays false when the limit was reached first, so it says nothing about the bytes beyond.
struct Decoded {
    std::string content;
    bool failed = false;
};

// How many bytes decoded before a failure may be no content: ISA-L writes a match out before it
// finds that the match reaches back before the member's start, and what it writes, and where it
// finds the damage, depends on the pieces it decodes. 258 bytes is deflate's longest match.
inline std::size_t UnsureBeforeFailure(Compression kind) {
    return kind == Compression::Gzip ? 258 : 0;
}

// bzip2 hands out a block only once it has checked the block whole: where one-piece decoding
// stopped at the compared end inside a damaged block, the reader fails before that end.
inline bool MayFailBeforeTheComparedEnd(Compression kind, const Decoded& whole) {
    return kind == Compression::Bzip2 && !whole.failed && whole.content.size() >= kCompared;
}

// Every gzip member in one call each, then zero padding or nothing; the bytes that may be no
// content left out.
inline Decoded WholeGzip(std::string_view stored) {
    Decoded decoded;
    std::vector<std::uint8_t> out(kCompared);
    inflate_state state{};
    std::size_t at = 0;
    while (at < stored.size() && decoded.content.size() < kCompared) {
        if (stored[at] == 0 && at > 0) {
            decoded.failed = stored.find_first_not_of('\0', at) != std::string_view::npos;
            return decoded;
        }
        if (stored.substr(at, 2) != "\x1f\x8b") {
            decoded.failed = true;
            return decoded;
        }
        isal_inflate_init(&state);
        state.crc_flag = ISAL_GZIP;
        state.next_in = reinterpret_cast<std::uint8_t*>(const_cast<char*>(stored.data() + at));
        state.avail_in = static_cast<std::uint32_t>(stored.size() - at);
        state.next_out = out.data();
        state.avail_out = static_cast<std::uint32_t>(kCompared - decoded.content.size());
        const int outcome = isal_inflate(&state);
        const auto* begin = reinterpret_cast<const char*>(out.data());
        const auto* end = reinterpret_cast<const char*>(state.next_out);
        decoded.failed =
            outcome < 0 || (state.block_state != ISAL_BLOCK_FINISH && state.avail_out > 0);
        if (decoded.failed) {
            end -= std::min(UnsureBeforeFailure(Compression::Gzip),
                            static_cast<std::size_t>(end - begin));
        }
        decoded.content.append(begin, end);
        if (decoded.failed) {
            return decoded;
        }
        at = stored.size() - state.avail_in;
    }
    return decoded;
}

// Whether bytes begin a frame of the format since version 0.8, skippable frames included: the
// library reads older ones too, which the content reader refuses.
inline bool ZstdFrameStart(std::string_view bytes) {
    std::uint32_t magic = 0;
    for (std::size_t i = 0; i < 4 && i < bytes.size(); ++i) {
        magic |= static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes[i])) << (8 * i);
    }
    return bytes.size() >= 4 && (magic == ZSTD_MAGICNUMBER ||
                                 (magic & ZSTD_MAGIC_SKIPPABLE_MASK) == ZSTD_MAGIC_SKIPPABLE_START);
}

// Whether a zstd file holds an RLE block of no bytes, which the library's one-piece decoding
// reads and its decoding in pieces takes for damage at some piece sizes and not at others: no
// model holds for it.
inline bool ZstdHoldsEmptyRunBlock(std::string_view stored) {
    const auto byte = [&](std::size_t at) {
        return at < stored.size() ? static_cast<std::uint8_t>(stored[at]) : std::uint32_t{0};
    };
    const auto little = [&](std::size_t at, std::size_t size) {
        std::uint64_t value = 0;
        for (std::size_t i = 0; i < size; ++i) {
            value |= static_cast<std::uint64_t>(byte(at + i)) << (8 * i);
        }
        return value;
    };
    std::size_t at = 0;
    while (at + 4 < stored.size()) {
        const std::uint64_t magic = little(at, 4);
        if ((magic & ZSTD_MAGIC_SKIPPABLE_MASK) == ZSTD_MAGIC_SKIPPABLE_START) {
            at += 8 + little(at + 4, 4);
            continue;
        }
        if (magic != ZSTD_MAGICNUMBER) {
            return false;
        }
        const std::uint32_t descriptor = byte(at + 4);
        const bool singleSegment = (descriptor & 0x20U) != 0;
        constexpr std::size_t kDictionarySizes[] = {0, 1, 2, 4};
        constexpr std::size_t kContentSizes[] = {0, 2, 4, 8};
        const std::size_t contentSizeBytes =
            descriptor >> 6 == 0 ? (singleSegment ? 1 : 0) : kContentSizes[descriptor >> 6];
        at += 5 + (singleSegment ? 0 : 1) + kDictionarySizes[descriptor & 3U] + contentSizeBytes;
        for (bool last = false; !last && at + 3 <= stored.size();) {
            const std::uint64_t header = little(at, 3);
            const std::uint64_t type = (header >> 1) & 3U;
            const std::uint64_t size = header >> 3;
            if (type == 1 && size == 0) {
                return true;
            }
            last = (header & 1U) != 0;
            at += 3 + (type == 1 ? 1 : size);
        }
        at += (descriptor & 0x04U) != 0 ? 4 : 0;
    }
    return false;
}

// Whether one-piece decoding models the reading of a stored file at all.
inline bool ModelHolds(std::string_view stored) {
    return DetectCompression(stored) != Compression::Zstd || !ZstdHoldsEmptyRunBlock(stored);
}

// Frame after frame, each held to the content size its header declares.
inline Decoded WholeZstd(std::string_view stored) {
    Decoded decoded;
    ZSTD_DStream* stream = ZSTD_createDStream();
    ZSTD_DCtx_setParameter(stream, ZSTD_d_windowLogMax, std::countr_zero(kDecoderMemoryLimit));
    std::vector<char> out(kCompared);
    ZSTD_inBuffer in{stored.data(), stored.size(), 0};
    ZSTD_outBuffer output{out.data(), out.size(), 0};
    while (!decoded.failed && in.pos < in.size && output.pos < output.size) {
        const std::string_view frame = stored.substr(in.pos);
        const unsigned long long declared = ZSTD_getFrameContentSize(frame.data(), frame.size());
        const std::size_t frameStart = output.pos;
        decoded.failed = !ZstdFrameStart(frame);
        // What the last call that moved on said: 0 once the frame is whole.
        std::size_t left = 1;
        while (!decoded.failed && left != 0 && output.pos < output.size) {
            const std::size_t before = in.pos + output.pos;
            const std::size_t outcome = ZSTD_decompressStream(stream, &output, &in);
            decoded.failed = ZSTD_isError(outcome) != 0U;
            if (in.pos + output.pos == before) {
                break;
            }
            left = outcome;
        }
        const bool sizeKnown =
            declared != ZSTD_CONTENTSIZE_UNKNOWN && declared != ZSTD_CONTENTSIZE_ERROR;
        decoded.failed =
            decoded.failed || (output.pos < output.size &&
                               (left != 0 || (sizeKnown && output.pos - frameStart != declared)));
    }
    decoded.content.assign(out.data(), output.pos);
    ZSTD_freeDStream(stream);
    return decoded;
}

// Streams one after the other, each in one call.
inline Decoded WholeBzip2(std::string_view stored) {
    Decoded decoded;
    std::vector<char> out(kCompared);
    std::size_t at = 0;
    while (at < stored.size() && decoded.content.size() < kCompared) {
        bz_stream stream{};
        BZ2_bzDecompressInit(&stream, 0, 0);
        stream.next_in = const_cast<char*>(stored.data() + at);
        stream.avail_in = static_cast<unsigned int>(stored.size() - at);
        stream.next_out = out.data();
        stream.avail_out = static_cast<unsigned int>(kCompared - decoded.content.size());
        const int outcome = BZ2_bzDecompress(&stream);
        decoded.content.append(out.data(), stream.next_out);
        BZ2_bzDecompressEnd(&stream);
        // With room left, anything but the end of the stream is damage or missing input. Bytes
        // after the last stream are tried as another stream, so zero padding, accepted for gzip,
        // fails here.
        if (outcome != BZ_STREAM_END && stream.avail_out > 0) {
            decoded.failed = true;
            return decoded;
        }
        at = stored.size() - stream.avail_in;
    }
    return decoded;
}

inline Decoded WholeXz(std::string_view stored) {
    Decoded decoded;
    std::vector<std::uint8_t> out(kCompared);
    lzma_stream stream = LZMA_STREAM_INIT;
    // LZMA_CONCATENATED makes the decoder go on through following streams, so no loop over offsets
    // is needed. If the setup fails, the loop below is skipped and the result is an empty, failed
    // content.
    lzma_ret outcome = lzma_stream_decoder(&stream, kDecoderMemoryLimit, LZMA_CONCATENATED);
    stream.next_in = reinterpret_cast<const std::uint8_t*>(stored.data());
    stream.avail_in = stored.size();
    stream.next_out = out.data();
    stream.avail_out = out.size();
    while (outcome == LZMA_OK && stream.avail_out > 0) {
        // All input is handed over at the start, hence LZMA_FINISH, without which a concatenated
        // decoder never reports LZMA_STREAM_END. On truncated input the calls stop making progress
        // and end in LZMA_BUF_ERROR.
        outcome = lzma_code(&stream, LZMA_FINISH);
    }
    decoded.content.assign(reinterpret_cast<char*>(out.data()), kCompared - stream.avail_out);
    decoded.failed = stream.avail_out > 0 && outcome != LZMA_STREAM_END;
    lzma_end(&stream);
    return decoded;
}

inline Decoded Whole(Compression kind, std::string_view stored) {
    switch (kind) {
    case Compression::Gzip:
        return WholeGzip(stored);
    case Compression::Zstd:
        return WholeZstd(stored);
    case Compression::Bzip2:
        return WholeBzip2(stored);
    case Compression::Xz:
        return WholeXz(stored);
    case Compression::None:
        break;
    }
    // Uncompressed bytes are their own content and cannot be damaged; they are cut at the same
    // limit.
    return {std::string(stored.substr(0, kCompared)), false};
}

// Whether the content decoded ends where the reader's does, unless a damaged file fails sooner:
// at an end-of-file byte, or at the end of a sound decoding that the comparison did not cut.
inline bool EndKnown(const Decoded& decoded) {
    return decoded.content.find('\x1a') != std::string::npos ||
           (!decoded.failed && decoded.content.size() < kCompared);
}

// What the input file reads of a stored file: its content, decoded where the first bytes announce
// a compression. None for sound content longer than is compared, which only the compressed-file
// target reads that far, and where no model holds.
inline std::optional<Decoded> ModelledContent(std::string_view stored) {
    if (!ModelHolds(stored)) {
        return std::nullopt;
    }
    Decoded decoded = Whole(DetectCompression(stored), stored);
    if (!decoded.failed && !EndKnown(decoded)) {
        return std::nullopt;
    }
    return decoded;
}

// The stored file in memory, handed out a chunk at most each read.
class ChunkSource : public CompressedSource {
public:
    // Keeps a view, so the bytes must outlive the source. A chunk of 0 would make each read look
    // like the end.
    ChunkSource(std::string_view bytes, std::size_t chunk) : bytes_(bytes), chunk_(chunk) {}
    std::size_t Read(char* into, std::size_t size) override {
        // With 10 bytes, a chunk of 7 and a large size, the reads give 7, 3 and then 0 for the
        // end.
        const std::size_t n =
            std::min({size, chunk_, bytes_.size() - std::min(at_, bytes_.size())});
        bytes_.copy(into, n, at_);
        at_ += n;
        return n;
    }
    void Seek(std::uint64_t offset) override { at_ = offset; }

private:
    std::string_view bytes_;
    std::size_t chunk_;
    std::size_t at_ = 0;
};
