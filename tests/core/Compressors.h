// The compressed fixtures, written with the libraries themselves, gzip with zlib.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include <bzlib.h>
#include <gtest/gtest.h>
#include <lzma.h>
#include <zlib.h>
#include <zstd.h>

#include "Decompression.h"

// Compresses in one call: the output buffer is sized for the worst case first, so a single deflate
// with Z_FINISH can end the stream, and is then cut to the bytes written.
inline std::string Gzip(const std::string& content) {
    z_stream stream{};
    // Adding 16 to the window bits of 15 makes zlib write a gzip header and trailer instead of its
    // own wrapper.
    deflateInit2(&stream, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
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

inline std::string Bzip2(const std::string& content) {
    // bzip2 asks for room of one percent more than the input plus 600 bytes: 100,000 bytes of
    // content get 101,600.
    std::string out(content.size() + content.size() / 100 + 600, '\0');
    // Goes in as the buffer's capacity and comes back as the compressed size.
    auto length = static_cast<unsigned int>(out.size());
    BZ2_bzBuffToBuffCompress(out.data(), &length, const_cast<char*>(content.data()),
                             static_cast<unsigned int>(content.size()), 9, 0, 0);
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

// Tests pick entries by index, gzip as 0 up to xz as 3, so a new format belongs at the end.
inline const Format kCompressed[] = {
    {"gzip", Compression::Gzip, Gzip},
    {"zstd", Compression::Zstd, Zstd},
    {"bzip2", Compression::Bzip2, Bzip2},
    {"xz", Compression::Xz, Xz},
};
