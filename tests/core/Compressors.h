// The compressed fixtures, written with the libraries themselves, gzip with zlib.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>

#include <bzlib.h>
#include <gtest/gtest.h>
#include <lzma.h>
#include <zlib.h>
#include <zstd.h>

#include "io/Decompression.h"

// header, where given, sets the fields a plain gzip leaves out.
inline std::string GzipWith(const std::string& content, gz_header* header) {
    z_stream stream{};
    deflateInit2(&stream, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
    if (header != nullptr) {
        deflateSetHeader(&stream, header);
    }
    std::string out(deflateBound(&stream, content.size()), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(content.data()));
    stream.avail_in = static_cast<uInt>(content.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

inline std::string Gzip(const std::string& content) {
    return GzipWith(content, nullptr);
}

// With a checksum of the content, so that damage to the content is seen.
inline std::string Zstd(const std::string& content) {
    ZSTD_CCtx* context = ZSTD_createCCtx();
    ZSTD_CCtx_setParameter(context, ZSTD_c_checksumFlag, 1);
    std::string out(ZSTD_compressBound(content.size()), '\0');
    // The return value is the compressed size, taken while out still has its full bound as
    // capacity.
    out.resize(ZSTD_compress2(context, out.data(), out.size(), content.data(), content.size()));
    ZSTD_freeCCtx(context);
    return out;
}

// blockSize in units of 100 kB of content before the run-length step: each block is one.
inline std::string Bzip2(const std::string& content, int blockSize = 9) {
    std::string out(content.size() + content.size() / 100 + 600, '\0');
    auto length = static_cast<unsigned int>(out.size());
    BZ2_bzBuffToBuffCompress(out.data(), &length, const_cast<char*>(content.data()),
                             static_cast<unsigned int>(content.size()), blockSize, 0, 0);
    out.resize(length);
    return out;
}

// As the xz tool writes it: block headers without sizes, as it streams.
inline std::string Xz(const std::string& content) {
    lzma_stream stream = LZMA_STREAM_INIT;
    EXPECT_EQ(lzma_easy_encoder(&stream, 6, LZMA_CHECK_CRC64), LZMA_OK);
    std::string out(lzma_stream_buffer_bound(content.size()), '\0');
    stream.next_in = reinterpret_cast<const std::uint8_t*>(content.data());
    stream.avail_in = content.size();
    stream.next_out = reinterpret_cast<std::uint8_t*>(out.data());
    stream.avail_out = out.size();
    // Anything but LZMA_STREAM_END here means the stream was not finished in this one call.
    EXPECT_EQ(lzma_code(&stream, LZMA_FINISH), LZMA_STREAM_END);
    out.resize(stream.total_out);
    lzma_end(&stream);
    return out;
}

// A zstd skippable frame, variant the last hex digit of its magic.
inline std::string ZstdSkippableFrame(unsigned variant, const std::string& payload) {
    std::string frame = {static_cast<char>(0x50U | variant), '\x2a', '\x4d', '\x18'};
    for (unsigned shift = 0; shift < 32; shift += 8) {
        frame += static_cast<char>(payload.size() >> shift);
    }
    return frame + payload;
}

// As the parallel zstd compressor writes it: a frame for every frameSize bytes of content, each
// after a skippable frame that holds its stored size; and one more at the end, where the
// seekable form keeps its table.
inline std::string ZstdFrames(const std::string& content, std::size_t frameSize) {
    std::string out;
    for (std::size_t at = 0; at < content.size() || out.empty(); at += frameSize) {
        const std::string frame = Zstd(content.substr(std::min(at, content.size()), frameSize));
        std::string size;
        for (unsigned shift = 0; shift < 32; shift += 8) {
            size += static_cast<char>(frame.size() >> shift);
        }
        out += ZstdSkippableFrame(0, size) + frame;
    }
    return out + ZstdSkippableFrame(0xe, "table");
}

// As the xz tool writes it with threads: a block for every blockSize bytes of content, each with
// its sizes in its header, and the index of them all.
inline std::string XzBlocks(const std::string& content, std::size_t blockSize) {
    lzma_stream stream = LZMA_STREAM_INIT;
    lzma_mt options{};
    options.threads = 1;
    options.block_size = blockSize;
    options.preset = 1;
    options.check = LZMA_CHECK_CRC64;
    EXPECT_EQ(lzma_stream_encoder_mt(&stream, &options), LZMA_OK);
    std::string out(lzma_stream_buffer_bound(content.size()) + content.size() / blockSize * 64,
                    '\0');
    stream.next_in = reinterpret_cast<const std::uint8_t*>(content.data());
    stream.avail_in = content.size();
    stream.next_out = reinterpret_cast<std::uint8_t*>(out.data());
    stream.avail_out = out.size();
    EXPECT_EQ(lzma_code(&stream, LZMA_FINISH), LZMA_STREAM_END);
    out.resize(stream.total_out);
    lzma_end(&stream);
    return out;
}

// The identity, so that tests can run plain content through the same Format loop with
// Compression::None.
inline std::string Stored(const std::string& content) {
    return content;
}

struct Format {
    const char* name;
    Compression kind;
    std::function<std::string(const std::string&)> compress;
};

inline const Format kCompressed[] = {
    {"gzip", Compression::Gzip, Gzip},
    {"zstd", Compression::Zstd, Zstd},
    {"bzip2", Compression::Bzip2, [](const std::string& content) { return Bzip2(content); }},
    {"xz", Compression::Xz, Xz},
};

// bzip2 as its parallel compressor writes it: a stream for every streamSize bytes of content.
inline std::string Bzip2Streams(const std::string& content, std::size_t streamSize) {
    std::string out;
    for (std::size_t at = 0; at < content.size() || out.empty(); at += streamSize) {
        out += Bzip2(content.substr(std::min(at, content.size()), streamSize));
    }
    return out;
}

// The forms that can be entered at each part's start: those that parallel compressors write, the
// content in three parts, and one bzip2 stream of the smallest blocks.
inline const Format kInParts[] = {
    {"zstd frames", Compression::Zstd,
     [](const std::string& content) { return ZstdFrames(content, content.size() / 3 + 1); }},
    {"bzip2 streams", Compression::Bzip2,
     [](const std::string& content) { return Bzip2Streams(content, content.size() / 3 + 1); }},
    {"xz blocks", Compression::Xz,
     [](const std::string& content) { return XzBlocks(content, content.size() / 3 + 1); }},
    {"bzip2 blocks", Compression::Bzip2,
     [](const std::string& content) { return Bzip2(content, 1); }},
};
