// Lines in one contiguous byte store with a compact index: about two bytes of index per line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string_view>
#include <utility>
#include <vector>

#include "io/Pages.h"

class LineStore {
public:
    // Room for bytes is never reserved past byteLimit, unless a line needs it.
    explicit LineStore(std::size_t byteLimit = std::numeric_limits<std::size_t>::max())
        : byteLimit_(byteLimit) {}
    LineStore(const LineStore&) = delete;
    LineStore& operator=(const LineStore&) = delete;
    // Exchanges the lines; each store keeps its byte limit.
    void Swap(LineStore& other) noexcept;

    // Throws std::bad_alloc and then holds the lines it held before.
    void Append(std::string_view line) {
        if (line.size() <= bytes_.Size() - byteCount_ && count_ < indexRoom_ &&
            line.size() < kLongLength) {
            Store(line);
        } else {
            AppendWithRoom(line);
        }
    }
    // Empties the store and gives all but a small reserve of its memory back to the system.
    void Clear();
    // Cuts every line to at most its first maxLength bytes, in place.
    void CutLines(std::size_t maxLength);

    std::size_t Count() const { return count_; }
    std::size_t ByteCount() const { return byteCount_; }
    // Valid until the store changes. Reading lines in order costs the same for each line.
    std::string_view Line(std::size_t i) const;
    // The first line at or after from whose first maxLength bytes hold upperText, comparing
    // every ASCII letter as its capital; Count() when none does or upperText is empty.
    std::size_t FindLine(std::size_t from, std::string_view upperText, std::size_t maxLength) const;
    // Every line's bytes back to back.
    std::string_view Bytes() const { return {bytes_.Data(), byteCount_}; }

private:
    // A line's length is kept in 16 bits; longer lines, at most one per 64 KiB of bytes, are
    // listed apart. Each group of lines keeps the offset of its first line.
    static constexpr std::size_t kLinesPerGroup = 256;
    static constexpr std::uint16_t kLongLength = 0xFFFF;

    std::uint16_t* Lengths() const { return reinterpret_cast<std::uint16_t*>(lengths_.Data()); }
    std::size_t* GroupStarts() const { return reinterpret_cast<std::size_t*>(groupStarts_.Data()); }
    void AppendWithRoom(std::string_view line);
    // Writes a line into room already there.
    void Store(std::string_view line) {
        if (count_ % kLinesPerGroup == 0) {
            GroupStarts()[count_ / kLinesPerGroup] = byteCount_;
        }
        Lengths()[count_] =
            static_cast<std::uint16_t>(line.size() < kLongLength ? line.size() : kLongLength);
        if (!line.empty()) {
            std::memcpy(bytes_.Data() + byteCount_, line.data(), line.size());
        }
        byteCount_ += line.size();
        ++count_;
    }
    std::size_t Length(std::size_t i) const;
    std::size_t LongLength(std::size_t i) const;
    std::size_t Start(std::size_t i) const;
    // The line that holds the byte at offset, which must be below ByteCount().
    std::size_t LineAt(std::size_t offset) const;

    std::size_t byteLimit_;
    Pages bytes_;
    Pages lengths_;
    Pages groupStarts_;
    std::vector<std::pair<std::size_t, std::size_t>> longLengths_;
    std::size_t byteCount_ = 0;
    std::size_t count_ = 0;
    // Lines the index has room for.
    std::size_t indexRoom_ = 0;
    // The line read last and its offset, for reading in order.
    mutable std::size_t cachedLine_ = 0;
    mutable std::size_t cachedStart_ = 0;
};
