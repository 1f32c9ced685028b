// bzip2 blocks apart from their stream: their magics found at any bit offset, and one block
// decoded alone through libbz2 as a stream of its own.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include <bzlib.h>

// Where a block's magic or a stream's end magic lies, in bits from the start of the stored file.
struct Bzip2Mark {
    std::uint64_t bit = 0;
    bool streamEnd = false;
};

// Finds the magics in bytes fed in order. Compressed data may hold either magic by chance: a
// mark is only a candidate until the block it starts or ends decodes.
class Bzip2MarkFinder {
public:
    // The next byte fed lies at stored offset byteOffset; nothing fed before joins it.
    void Restart(std::uint64_t byteOffset) {
        window_ = 0;
        fed_ = 0;
        byteOffset_ = byteOffset;
    }
    // Appends to marks every magic whose last bit lies in bytes.
    void Feed(std::span<const std::uint8_t> bytes, std::vector<Bzip2Mark>& marks);

private:
    std::uint64_t window_ = 0;
    // Bytes fed since the restart: a magic needs six of them at least.
    std::uint64_t fed_ = 0;
    std::uint64_t byteOffset_ = 0;
};

// The bits of one block, from its magic to the next magic, as a stream of its own: the stream
// header with the block size digit, the block shifted to a byte boundary, the end magic and, as
// the stream's checksum, the block's own, which is what a stream of one block holds there. libbz2
// then checks the block's checksum and that the block ends exactly where the next magic stood.
// bytes holds the stored file from stored offset firstByte on.
std::vector<std::uint8_t> OneBlockStream(std::span<const std::uint8_t> bytes,
                                         std::uint64_t firstByte, std::uint64_t beginBit,
                                         std::uint64_t endBit, char level);

// The 32 bits at bit in bytes, which hold the stored file from firstByte on.
std::uint32_t BitsAt(std::span<const std::uint8_t> bytes, std::uint64_t firstByte,
                     std::uint64_t bit);

// One block decoded alone, on whichever thread runs it. It holds its decoded bytes up to a cap;
// a block larger than that pauses there, and is decoded on by whoever reads it.
class Bzip2Block {
public:
    static constexpr std::size_t kOutputCap = std::size_t{4} << 20;

    enum class Outcome {
        Pending,     // not decoded yet, or paused at the cap
        Whole,       // ended where its bits did, its checksum right
        Failed,      // its bits are no block: a false mark, or damage
        OutOfMemory, // libbz2 could not allocate
    };

    Bzip2Block(std::vector<std::uint8_t> stream, std::uint64_t beginBit, std::uint64_t endBit,
               std::uint32_t checksum);
    ~Bzip2Block();
    Bzip2Block(const Bzip2Block&) = delete;
    Bzip2Block& operator=(const Bzip2Block&) = delete;

    // Decodes until the block ends, fails, fills the cap or is abandoned.
    void DecodeToCap();
    // Decodes the rest of a paused block straight into out; returns the bytes given.
    std::size_t DecodeInto(char* out, std::size_t size);
    // Stops a decode running on another thread at its next step: its output is not wanted.
    void Abandon() { abandoned_ = true; }

    Outcome Result() const { return outcome_; }
    // The decoded bytes held, from offset on.
    std::span<const char> Held(std::size_t offset) const {
        return {output_.get() + offset, held_ - offset};
    }
    std::uint64_t BeginBit() const { return beginBit_; }
    std::uint64_t EndBit() const { return endBit_; }
    std::uint32_t Checksum() const { return checksum_; }

private:
    // One call of the library into out; false once the block ended or failed.
    bool Step(char* out, std::size_t size, std::size_t& produced);

    std::vector<std::uint8_t> stream_;
    std::uint64_t beginBit_;
    std::uint64_t endBit_;
    std::uint32_t checksum_;
    bz_stream library_{};
    bool begun_ = false;
    std::unique_ptr<char[]> output_;
    std::size_t held_ = 0;
    Outcome outcome_ = Outcome::Pending;
    std::atomic<bool> abandoned_ = false;
};
