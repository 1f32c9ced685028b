// bzip2 blocks apart from their stream: the magic finder, the one-block stream, its decoding.
#include "io/Bzip2Blocks.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <new>

namespace {

// Blocks follow one another in a bzip2 stream with no padding, so either magic can start at any
// bit of a byte. That is why positions in this code are counted in bits.
constexpr std::uint64_t kBlockMagic = 0x314159265359;
constexpr std::uint64_t kEndMagic = 0x177245385090;
constexpr unsigned kMagicBits = 48;
constexpr std::uint64_t kMagicMask = (std::uint64_t{1} << kMagicBits) - 1;
// The library is called for this much output at a time, so that an abandoned block stops soon.
constexpr std::size_t kStep = std::size_t{1} << 20;

// For the last two bytes fed, which magics may end in them and at which bit: bit k for a block's
// magic whose last bit lies k bits before the end, bit 8 + k for the end magic. A magic ends in
// the last byte at one bit only, so every magic is found once.
using EndTable = std::array<std::uint16_t, 65536>;

// Shifting the two bytes right by k drops the k bits after the magic, and the 16 - k bits left
// must equal the magic's lowest ones. For example, the block magic ends in 0x5359, so entry 0x5359
// gets bit 0, while 0xA6B2 and 0xA6B3, which both give 0x5359 when shifted by one, get bit 1.
EndTable MakeEndTable() {
    EndTable table{};
    for (std::uint32_t last = 0; last < table.size(); ++last) {
        for (unsigned k = 0; k < 8; ++k) {
            const std::uint32_t lowBits = (std::uint32_t{1} << (16 - k)) - 1;
            if ((last >> k) == (kBlockMagic & lowBits)) {
                table[last] = static_cast<std::uint16_t>(table[last] | (1U << k));
            }
            if ((last >> k) == (kEndMagic & lowBits)) {
                table[last] = static_cast<std::uint16_t>(table[last] | (1U << (8 + k)));
            }
        }
    }
    return table;
}

const EndTable& EndsTable() {
    static const EndTable table = MakeEndTable();
    return table;
}

// Bits written most significant first, as bzip2 writes them.
class BitWriter {
public:
    explicit BitWriter(std::vector<std::uint8_t>& out) : out_(out) {}
    void Put(std::uint64_t bits, unsigned count) {
        for (unsigned i = count; i-- > 0;) {
            pending_ = static_cast<std::uint8_t>((unsigned{pending_} << 1U) | ((bits >> i) & 1U));
            if (++used_ == 8) {
                out_.push_back(pending_);
                pending_ = 0;
                used_ = 0;
            }
        }
    }
    void Flush() {
        if (used_ > 0) {
            Put(0, 8 - used_);
        }
    }

private:
    std::vector<std::uint8_t>& out_;
    std::uint8_t pending_ = 0;
    unsigned used_ = 0;
};

// Here bit counts from the start of the whole input, and bytes[0] is input byte firstByte. With
// firstByte 2, bit 19 is in bytes[0], three places below its top bit, so the shift is 4.
unsigned BitAt(std::span<const std::uint8_t> bytes, std::uint64_t firstByte, std::uint64_t bit) {
    const std::uint64_t at = bit / 8 - firstByte;
    assert(at < bytes.size());
    return (unsigned{bytes[static_cast<std::size_t>(at)]} >>
            (7U - static_cast<unsigned>(bit % 8))) &
           1U;
}

} // namespace

// The window and the counters outlive the call, so a magic split between two calls is still found.
void Bzip2MarkFinder::Feed(std::span<const std::uint8_t> bytes, std::vector<Bzip2Mark>& marks) {
    const EndTable& table = EndsTable();
    for (const std::uint8_t byte : bytes) {
        window_ = (window_ << 8) | byte;
        ++fed_;
        ++byteOffset_;
        const std::uint16_t ends = table[window_ & 0xffffU];
        if (ends == 0) {
            continue;
        }
        // The earliest start first.
        for (unsigned k = 8; k-- > 0;) {
            // A magic ending k bits early needs 48 + k bits fed: six bytes for k = 0, seven for
            // the others. Before that the window holds bits that were never input.
            if (fed_ * 8 < kMagicBits + k) {
                continue;
            }
            // The table has compared only the last 9 to 16 bits, so all 48 are compared here.
            const std::uint64_t bits = (window_ >> k) & kMagicMask;
            const bool block = (ends & (1U << k)) != 0 && bits == kBlockMagic;
            const bool end = (ends & (1U << (8 + k))) != 0 && bits == kEndMagic;
            if (block || end) {
                // The mark is the magic's first bit: with byteOffset_ 10 and k = 3 it is 80 - 3 -
                // 48 = 29.
                marks.push_back({byteOffset_ * 8 - k - kMagicBits, end});
            }
        }
    }
}

std::uint32_t BitsAt(std::span<const std::uint8_t> bytes, std::uint64_t firstByte,
                     std::uint64_t bit) {
    std::uint32_t value = 0;
    for (unsigned i = 0; i < 32; ++i) {
        value = (value << 1) | BitAt(bytes, firstByte, bit + i);
    }
    return value;
}

// Wraps the bits from beginBit up to, not including, endBit in a stream header and trailer, so the
// library can decode the block alone. The bytes must cover that range and the block's checksum.
std::vector<std::uint8_t> OneBlockStream(std::span<const std::uint8_t> bytes,
                                         std::uint64_t firstByte, std::uint64_t beginBit,
                                         std::uint64_t endBit, char level) {
    const std::uint64_t bits = endBit - beginBit;
    std::vector<std::uint8_t> stream;
    stream.reserve(static_cast<std::size_t>(bits / 8 + 20));
    stream.insert(stream.end(), {'B', 'Z', 'h', static_cast<std::uint8_t>(level)});
    const auto from = static_cast<std::size_t>(beginBit / 8 - firstByte);
    const auto shift = static_cast<unsigned>(beginBit % 8);
    const auto whole = static_cast<std::size_t>(bits / 8);
    // An aligned block is copied on its own path because the shifting loop also reads the byte
    // after the last whole one, which may lie past the end of bytes.
    if (shift == 0) {
        stream.insert(stream.end(), bytes.begin() + static_cast<std::ptrdiff_t>(from),
                      bytes.begin() + static_cast<std::ptrdiff_t>(from + whole));
    } else {
        for (std::size_t i = 0; i < whole; ++i) {
            stream.push_back(static_cast<std::uint8_t>((bytes[from + i] << shift) |
                                                       (bytes[from + i + 1] >> (8 - shift))));
        }
    }
    BitWriter writer(stream);
    // Up to seven bits remain, and the trailer must follow them directly, so both go through the
    // bit writer.
    for (std::uint64_t bit = beginBit + std::uint64_t{whole} * 8; bit < endBit; ++bit) {
        writer.Put(BitAt(bytes, firstByte, bit), 1);
    }
    writer.Put(kEndMagic, kMagicBits);
    // The checksum of a stream with a single block equals that block's own, which stands right
    // after its magic.
    writer.Put(BitsAt(bytes, firstByte, beginBit + kMagicBits), 32);
    writer.Flush();
    return stream;
}

Bzip2Block::Bzip2Block(std::vector<std::uint8_t> stream, std::uint64_t beginBit,
                       std::uint64_t endBit, std::uint32_t checksum)
    : stream_(std::move(stream)), beginBit_(beginBit), endBit_(endBit), checksum_(checksum) {}

Bzip2Block::~Bzip2Block() {
    if (begun_) {
        BZ2_bzDecompressEnd(&library_);
    }
}

// Returns true while more output may follow; produced can be above zero even when it returns
// false. The size must not be zero, since a call that yields nothing ends the block as Failed. The
// library checks the checksum only at the block's end, so earlier output is provisional until the
// outcome is Whole.
bool Bzip2Block::Step(char* out, std::size_t size, std::size_t& produced) {
    produced = 0;
    if (outcome_ != Outcome::Pending) {
        return false;
    }
    if (!begun_) {
        if (BZ2_bzDecompressInit(&library_, 0, 0) != BZ_OK) {
            outcome_ = Outcome::OutOfMemory;
            return false;
        }
        // From here the library's state refers back to library_ and reads from stream_, so neither
        // may move until decoding ends.
        begun_ = true;
        // The library's pointers are not const, but it only reads the input.
        library_.next_in = reinterpret_cast<char*>(stream_.data());
        library_.avail_in = static_cast<unsigned int>(stream_.size());
    }
    library_.next_out = out;
    library_.avail_out = static_cast<unsigned int>(std::min(size, kStep));
    const unsigned int room = library_.avail_out;
    const int status = BZ2_bzDecompress(&library_);
    produced = room - library_.avail_out;
    if (status == BZ_OK && produced > 0) {
        return true;
    }
    // Bits that run out before the block's end, the library then giving nothing, are no block.
    outcome_ = status == BZ_STREAM_END  ? Outcome::Whole
               : status == BZ_MEM_ERROR ? Outcome::OutOfMemory
                                        : Outcome::Failed;
    BZ2_bzDecompressEnd(&library_);
    // Keeps the destructor from ending the library's state a second time.
    begun_ = false;
    stream_ = {};
    return false;
}

// Can be called again after stopping: it goes on at held_. Only the first held_ bytes of the
// buffer are set, as it is allocated without being cleared. Filling the buffer exactly leaves the
// outcome Pending, even if no output remains.
void Bzip2Block::DecodeToCap() {
    if (!output_) {
        output_ = std::make_unique_for_overwrite<char[]>(kOutputCap);
    }
    bool more = true;
    while (more && !abandoned_ && held_ < kOutputCap) {
        std::size_t produced = 0;
        more = Step(output_.get() + held_, kOutputCap - held_, produced);
        held_ += produced;
    }
}

// Takes a single step, so it gives at most kStep bytes, continuing wherever the last step stopped,
// and leaves held_ alone. Zero means the block has ended, and the outcome tells how.
std::size_t Bzip2Block::DecodeInto(char* out, std::size_t size) {
    std::size_t produced = 0;
    Step(out, size, produced);
    return produced;
}
