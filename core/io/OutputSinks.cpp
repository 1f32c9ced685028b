// The compressors behind the saved files: ISA-L's deflate for gzip, libzstd, libbz2, liblzma.
#include "io/OutputSinks.h"

#include <bzlib.h>
#include <isa-l/igzip_lib.h>
#include <lzma.h>
#include <zstd.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "Errors.h"

namespace {

// Turns content bytes into the chosen format and hands the result to a NewFile. MakeSink picks the
// sink; the caller writes as often as it likes, calls Finish once and then commits the file
// itself. The compressing sinks share one loop: offer the library the input and an output chunk of
// this size, pass on what it produced, and repeat until the input is taken or, on Finish, the
// stream has ended. Sinks hold the file by reference, so it must outlive them, and a library
// failure is thrown through NewFile::Fail.
constexpr std::size_t kOutputChunk = std::size_t{256} * 1024;

[[noreturn]] void CompressorFailed(const NewFile& file, std::string_view format) {
    file.Fail("the " + std::string(format) + " compressor failed");
}

class PlainSink final : public ByteSink {
public:
    explicit PlainSink(NewFile& file) : file_(file) {}
    void Write(std::string_view bytes) override { file_.Write(bytes); }
    // Plain bytes need no trailer; what the file still holds in memory is written by its Commit.
    void Finish() override {}

private:
    NewFile& file_;
};

class GzipSink final : public ByteSink {
public:
    explicit GzipSink(NewFile& file)
        : file_(file), levelBuffer_(ISAL_DEF_LVL1_DEFAULT), out_(kOutputChunk) {
        // The init puts the settings back to their defaults, so the wrapper, level and level
        // buffer must be set after it. Level 1 works in memory that the caller supplies, which has
        // to live as long as the stream.
        isal_deflate_init(&stream_);
        stream_.gzip_flag = IGZIP_GZIP;
        stream_.level = 1;
        stream_.level_buf = levelBuffer_.data();
        stream_.level_buf_size = static_cast<std::uint32_t>(levelBuffer_.size());
    }
    void Write(std::string_view bytes) override {
        // The stream counts its input in 32 bits.
        constexpr std::size_t kMostIn = std::numeric_limits<std::uint32_t>::max() / 2;
        // A write of 5 GiB goes in three pieces: two of 2147483647 bytes and a last one of
        // 1073741826, where substr stops at the end. An empty write makes no call at all.
        for (std::size_t at = 0; at < bytes.size(); at += kMostIn) {
            Deflate(bytes.substr(at, kMostIn), false);
        }
    }
    void Finish() override { Deflate({}, true); }

private:
    void Deflate(std::string_view bytes, bool end) {
        stream_.next_in = reinterpret_cast<std::uint8_t*>(const_cast<char*>(bytes.data()));
        stream_.avail_in = static_cast<std::uint32_t>(bytes.size());
        stream_.end_of_stream = end ? 1 : 0;
        // Without a flush the compressor may keep bytes back between calls, so a write need not
        // produce output before Finish.
        stream_.flush = NO_FLUSH;
        // The body runs before the test because Finish brings no input and still has output to
        // fetch. A full chunk means that more may be waiting, so the loop goes round again; at the
        // end it also goes on until the state says that the gzip trailer is out.
        do {
            stream_.next_out = out_.data();
            stream_.avail_out = static_cast<std::uint32_t>(out_.size());
            if (isal_deflate(&stream_) != COMP_OK) {
                CompressorFailed(file_, "gzip");
            }
            file_.Write(
                {reinterpret_cast<const char*>(out_.data()), out_.size() - stream_.avail_out});
        } while (stream_.avail_in > 0 || stream_.avail_out == 0 ||
                 (end && stream_.internal_state.state != ZSTATE_END));
    }

    NewFile& file_;
    isal_zstream stream_{};
    std::vector<std::uint8_t> levelBuffer_;
    std::vector<std::uint8_t> out_;
};

class ZstdSink final : public ByteSink {
public:
    explicit ZstdSink(NewFile& file)
        : file_(file), context_(ZSTD_createCCtx()), out_(kOutputChunk) {
        if (context_ == nullptr ||
            ZSTD_isError(ZSTD_CCtx_setParameter(context_, ZSTD_c_checksumFlag, 1))) {
            // The destructor will not run after a throw here, so the context is freed first;
            // freeing a null one does nothing.
            ZSTD_freeCCtx(context_);
            CompressorFailed(file_, "zstd");
        }
    }
    ~ZstdSink() override { ZSTD_freeCCtx(context_); }
    // A copy would free the same context a second time.
    ZstdSink(const ZstdSink&) = delete;
    ZstdSink& operator=(const ZstdSink&) = delete;
    void Write(std::string_view bytes) override { Compress(bytes, ZSTD_e_continue); }
    void Finish() override { Compress({}, ZSTD_e_end); }

private:
    void Compress(std::string_view bytes, ZSTD_EndDirective directive) {
        // Declared outside the loop, so its position carries over from pass to pass, while the
        // output starts afresh at 0 each time.
        ZSTD_inBuffer in{bytes.data(), bytes.size(), 0};
        for (;;) {
            ZSTD_outBuffer out{out_.data(), out_.size(), 0};
            const std::size_t left = ZSTD_compressStream2(context_, &out, &in, directive);
            if (ZSTD_isError(left)) {
                CompressorFailed(file_, "zstd");
            }
            file_.Write({out_.data(), out.pos});
            // With ZSTD_e_end the result counts the bytes still to be flushed, and 0 means the
            // frame is complete. With ZSTD_e_continue it is only a hint, so the input position
            // decides; output held back comes with a later call.
            const bool done = directive == ZSTD_e_end ? left == 0 : in.pos == in.size;
            if (done) {
                return;
            }
        }
    }

    NewFile& file_;
    ZSTD_CCtx* context_;
    std::vector<char> out_;
};

class Bzip2Sink final : public ByteSink {
public:
    explicit Bzip2Sink(NewFile& file) : file_(file), out_(kOutputChunk) {
        if (BZ2_bzCompressInit(&stream_, 9, 0, 0) != BZ_OK) {
            CompressorFailed(file_, "bzip2");
        }
    }
    ~Bzip2Sink() override { BZ2_bzCompressEnd(&stream_); }
    Bzip2Sink(const Bzip2Sink&) = delete;
    Bzip2Sink& operator=(const Bzip2Sink&) = delete;
    void Write(std::string_view bytes) override {
        constexpr std::size_t kMostIn = std::numeric_limits<unsigned int>::max() / 2;
        // Besides keeping each piece within the library's 32-bit count, the loop skips an empty
        // write, which matters: BZ2_bzCompress reports an error for BZ_RUN when it has nothing to
        // take or give.
        for (std::size_t at = 0; at < bytes.size(); at += kMostIn) {
            Compress(bytes.substr(at, kMostIn), BZ_RUN);
        }
    }
    void Finish() override { Compress({}, BZ_FINISH); }

private:
    void Compress(std::string_view bytes, int action) {
        stream_.next_in = const_cast<char*>(bytes.data());
        stream_.avail_in = static_cast<unsigned int>(bytes.size());
        for (;;) {
            stream_.next_out = out_.data();
            stream_.avail_out = static_cast<unsigned int>(out_.size());
            const int result = BZ2_bzCompress(&stream_, action);
            // Only negative results are errors; BZ_RUN_OK, BZ_FINISH_OK and BZ_STREAM_END are
            // positive and mean progress.
            if (result < 0) {
                CompressorFailed(file_, "bzip2");
            }
            file_.Write({out_.data(), out_.size() - stream_.avail_out});
            // Running stops as soon as the input is taken, even if the chunk came back full, since
            // the rest stays in the stream for the next call. Finishing must go on until
            // BZ_STREAM_END, or the file would lack its end.
            const bool done = action == BZ_FINISH ? result == BZ_STREAM_END : stream_.avail_in == 0;
            if (done) {
                return;
            }
        }
    }

    NewFile& file_;
    bz_stream stream_{};
    std::vector<char> out_;
};

class XzSink final : public ByteSink {
public:
    explicit XzSink(NewFile& file) : file_(file), out_(kOutputChunk) {
        if (lzma_easy_encoder(&stream_, LZMA_PRESET_DEFAULT, LZMA_CHECK_CRC64) != LZMA_OK) {
            CompressorFailed(file_, "xz");
        }
    }
    ~XzSink() override { lzma_end(&stream_); }
    XzSink(const XzSink&) = delete;
    XzSink& operator=(const XzSink&) = delete;
    // No splitting here: liblzma counts its input in size_t.
    void Write(std::string_view bytes) override { Compress(bytes, LZMA_RUN); }
    void Finish() override { Compress({}, LZMA_FINISH); }

private:
    void Compress(std::string_view bytes, lzma_action action) {
        stream_.next_in = reinterpret_cast<const std::uint8_t*>(bytes.data());
        stream_.avail_in = bytes.size();
        for (;;) {
            stream_.next_out = out_.data();
            stream_.avail_out = out_.size();
            const lzma_ret result = lzma_code(&stream_, action);
            // LZMA_STREAM_END is a success too, the one that ends the loop when finishing.
            if (result != LZMA_OK && result != LZMA_STREAM_END) {
                CompressorFailed(file_, "xz");
            }
            file_.Write(
                {reinterpret_cast<const char*>(out_.data()), out_.size() - stream_.avail_out});
            const bool done =
                action == LZMA_FINISH ? result == LZMA_STREAM_END : stream_.avail_in == 0;
            if (done) {
                return;
            }
        }
    }

    NewFile& file_;
    // liblzma requires this initial value before the stream is first used.
    lzma_stream stream_ = LZMA_STREAM_INIT;
    std::vector<std::uint8_t> out_;
};

} // namespace

std::unique_ptr<ByteSink> MakeSink(Compression compression, NewFile& file) {
    switch (compression) {
    case Compression::Gzip:
        return std::make_unique<GzipSink>(file);
    case Compression::Zstd:
        return std::make_unique<ZstdSink>(file);
    case Compression::Bzip2:
        return std::make_unique<Bzip2Sink>(file);
    case Compression::Xz:
        return std::make_unique<XzSink>(file);
    case Compression::None:
        // Leaves the switch for the plain sink below.
        break;
    }
    return std::make_unique<PlainSink>(file);
}
