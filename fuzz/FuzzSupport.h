// What every fuzz target shares: the failure report, a file held in memory, the plain line
// splitter the reader is held against, what a damaged file may end with, and the choice of block
// size.
#pragma once

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include <fuzzer/FuzzedDataProvider.h>
#include <sys/mman.h>
#include <unistd.h>

#include "Errors.h"
#include "text/InputFile.h"

// A disagreement with the model is a finding like a crash: libFuzzer keeps the input.
inline void Require(bool holds, const char* what) {
    if (!holds) {
        std::fprintf(stderr, "model disagrees: %s\n", what);
        std::abort();
    }
}

// A file without a disk: the reader opens it by path like any other, at no disk cost per run.
class MemoryFile {
public:
    explicit MemoryFile(std::string_view bytes) : fd_(::memfd_create("fuzz-input", MFD_CLOEXEC)) {
        Require(fd_ >= 0, "memfd_create");
        std::size_t written = 0;
        while (written < bytes.size()) {
            const ssize_t got = ::write(fd_, bytes.data() + written, bytes.size() - written);
            Require(got > 0, "write to the memory file");
            written += static_cast<std::size_t>(got);
        }
        path_ = "/proc/self/fd/" + std::to_string(fd_);
    }
    ~MemoryFile() { ::close(fd_); }
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;

    const std::string& Path() const { return path_; }

private:
    int fd_;
    std::string path_;
};

// Thrown by the line model where it cannot tell what the reader reads: past the good bytes of a
// damaged file.
struct BeyondModel {};

// The line rules as written, one byte at a time: the first CR or LF before the first Ctrl-Z
// decides whether an LF ends a line or is a character; a CR always ends one and takes one LF
// straight after it along; the first Ctrl-Z is the end of the file. Where the end is not known,
// the bytes are only those known to come first.
class LineModel {
public:
    explicit LineModel(std::string_view bytes, bool endKnown = true)
        : text_(bytes.substr(0, bytes.find('\x1a'))),
          endKnown_(endKnown || text_.size() < bytes.size()) {
        const std::size_t first = text_.find_first_of("\r\n");
        lineFeedEnds_ = first != std::string::npos && text_[first] == '\n';
    }

    bool AtEnd() const { return position_ >= Known(); }
    void Rewind() { position_ = 0; }
    std::size_t Position() const { return position_; }
    void MoveTo(std::size_t position) { position_ = position; }

    std::string ReadLine() {
        std::string line;
        while (position_ < Known() && !EndsLine(text_[position_])) {
            line += text_[position_];
            ++position_;
        }
        if (position_ < text_.size()) {
            const bool carriageReturn = text_[position_] == '\r';
            ++position_;
            if (carriageReturn && position_ < text_.size() && text_[position_] == '\n') {
                ++position_;
            }
        }
        return line;
    }

private:
    bool EndsLine(char byte) const { return byte == '\r' || (lineFeedEnds_ && byte == '\n'); }
    // The size of the text, once reading needs no byte past it.
    std::size_t Known() const {
        if (!endKnown_ && position_ >= text_.size()) {
            throw BeyondModel{};
        }
        return text_.size();
    }

    std::string text_;
    bool endKnown_;
    std::size_t position_ = 0;
    bool lineFeedEnds_ = false;
};

inline bool IsCompressedFileFailure(int code) {
    return code == kCompressedFileDamaged || code == kCompressedFileUnsupported;
}

// A reader's failure is the damage of a damaged file, met where the model still knows the bytes
// or sooner, as it may be when decoded in other pieces.
inline void RequireDamageOf(const EInOutError& failure, bool damaged) {
    Require(damaged && IsCompressedFileFailure(failure.Code()), "a failure of a sound file");
}

// Reading on past what the model knows of a damaged file meets the damage, unless the reader
// decoded more than the model and met the end-of-file byte there.
inline void RequireDamageMet(InputFile& reader) {
    try {
        while (!reader.AtEnd()) {
            reader.ReadLine();
        }
    } catch (const EInOutError& failure) {
        Require(IsCompressedFileFailure(failure.Code()), "a failure of the compressed file");
        return;
    }
    Require(!reader.ContentSize(), "a damaged file read to its end without failure");
}

// Containment by trying every start position; an empty text is in no line.
inline bool NaiveContains(std::string_view line, std::string_view text) {
    if (text.empty()) {
        return false;
    }
    for (std::size_t start = 0; start + text.size() <= line.size(); ++start) {
        std::size_t k = 0;
        while (k < text.size() && line[start + k] == text[k]) {
            ++k;
        }
        if (k == text.size()) {
            return true;
        }
    }
    return false;
}

inline std::string NaiveUpper(std::string_view text) {
    std::string upper;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        upper += static_cast<char>(byte >= 0x61 && byte <= 0x7A ? byte - 0x20 : byte);
    }
    return upper;
}

// Tiny blocks put every line end and pattern across refills; the production size is the one
// that ships.
inline std::size_t PickBlockSize(FuzzedDataProvider& input) {
    if (input.ConsumeBool()) {
        return input.ConsumeIntegralInRange<std::size_t>(1, 16);
    }
    return input.ConsumeIntegralInRange<std::size_t>(1, InputFile::kDefaultBlockSize);
}
