// The compact line store: page-mapped growth without copies, the 16-bit length index, cutting.
#include "text/LineStore.h"

#include <algorithm>
#include <cstring>

#include "io/ByteScan.h"

namespace {
// A cleared store keeps memory up to this size, so that a run of small records reuses it.
constexpr std::size_t kRetainedBytes = std::size_t{16} << 20;
// The most room a store takes at a time beyond what it needs: remapping makes small steps cheap.
constexpr std::size_t kMaxByteStep = std::size_t{32} << 20;
constexpr std::size_t kMaxIndexStep = std::size_t{8} << 20;
constexpr std::size_t kNoLimit = std::numeric_limits<std::size_t>::max();
} // namespace

void LineStore::Swap(LineStore& other) noexcept {
    bytes_.Swap(other.bytes_);
    lengths_.Swap(other.lengths_);
    groupStarts_.Swap(other.groupStarts_);
    std::swap(longLengths_, other.longLengths_);
    std::swap(byteCount_, other.byteCount_);
    std::swap(count_, other.count_);
    std::swap(indexRoom_, other.indexRoom_);
    cachedLine_ = cachedStart_ = 0;
    other.cachedLine_ = other.cachedStart_ = 0;
}

void LineStore::AppendWithRoom(std::string_view line) {
    bytes_.Reserve(byteCount_ + line.size(), kMaxByteStep, byteLimit_);
    lengths_.Reserve((count_ + 1) * sizeof(std::uint16_t), kMaxIndexStep, kNoLimit);
    const std::size_t group = count_ / kLinesPerGroup;
    groupStarts_.Reserve((group + 1) * sizeof(std::size_t), kMaxIndexStep, kNoLimit);
    indexRoom_ = std::min(lengths_.Size() / sizeof(std::uint16_t),
                          groupStarts_.Size() / sizeof(std::size_t) * kLinesPerGroup);
    if (line.size() >= kLongLength) {
        longLengths_.emplace_back(count_, line.size());
    }
    Store(line);
}

void LineStore::Clear() {
    count_ = 0;
    indexRoom_ = 0;
    byteCount_ = 0;
    cachedLine_ = cachedStart_ = 0;
    for (Pages* pages : {&bytes_, &lengths_, &groupStarts_}) {
        if (pages->Size() > kRetainedBytes) {
            pages->Free();
        }
    }
    std::vector<std::pair<std::size_t, std::size_t>>().swap(longLengths_);
}

std::size_t LineStore::LongLength(std::size_t i) const {
    const auto entry = std::lower_bound(longLengths_.begin(), longLengths_.end(),
                                        std::pair<std::size_t, std::size_t>{i, 0});
    return entry->second;
}

std::size_t LineStore::Length(std::size_t i) const {
    const std::uint16_t length = Lengths()[i];
    return length == kLongLength ? LongLength(i) : length;
}

std::size_t LineStore::Start(std::size_t i) const {
    if (i == cachedLine_) {
        return cachedStart_;
    }
    if (i == cachedLine_ + 1 && i < count_) {
        return cachedStart_ + Length(cachedLine_);
    }
    const std::size_t groupFirst = i - i % kLinesPerGroup;
    std::size_t start = GroupStarts()[i / kLinesPerGroup];
    const std::uint16_t* lengths = Lengths();
    for (std::size_t j = groupFirst; j < i; ++j) {
        start += lengths[j] == kLongLength ? LongLength(j) : lengths[j];
    }
    return start;
}

std::string_view LineStore::Line(std::size_t i) const {
    const std::size_t start = Start(i);
    cachedLine_ = i;
    cachedStart_ = start;
    return {bytes_.Data() + start, Length(i)};
}

std::size_t LineStore::LineAt(std::size_t offset) const {
    const std::size_t* starts = GroupStarts();
    const std::size_t groups = (count_ + kLinesPerGroup - 1) / kLinesPerGroup;
    // Groups that start at the same offset before it hold only empty lines.
    const std::size_t group =
        static_cast<std::size_t>(std::upper_bound(starts, starts + groups, offset) - starts) - 1;
    std::size_t line = group * kLinesPerGroup;
    std::size_t start = starts[group];
    for (std::size_t length = Length(line); start + length <= offset; length = Length(line)) {
        start += length;
        ++line;
    }
    cachedLine_ = line;
    cachedStart_ = start;
    return line;
}

// One search over the whole store instead of one per line; a hit that runs past its line's end,
// or lies past what is searched of it, is no hit.
std::size_t LineStore::FindLine(std::size_t from, std::string_view upperText,
                                std::size_t maxLength) const {
    if (from >= count_ || upperText.empty()) {
        return count_;
    }
    const std::string_view bytes = Bytes();
    std::size_t at = Start(from);
    for (;;) {
        const std::size_t hit = ByteScan::FindUpperAscii(bytes.substr(at), upperText);
        if (hit == ByteScan::npos) {
            return count_;
        }
        const std::size_t offset = at + hit;
        const std::size_t line = LineAt(offset);
        const std::size_t start = cachedStart_;
        const std::size_t length = Length(line);
        const std::size_t searchedEnd = start + std::min(length, maxLength);
        if (offset + upperText.size() <= searchedEnd) {
            return line;
        }
        // Any later hit in this line runs past its searched end too.
        at = start + length;
    }
}

void LineStore::CutLines(std::size_t maxLength) {
    const bool anyLonger =
        maxLength < kLongLength
            ? std::any_of(Lengths(), Lengths() + count_,
                          [&](std::uint16_t length) { return length > maxLength; })
            : std::any_of(longLengths_.begin(), longLengths_.end(),
                          [&](const auto& entry) { return entry.second > maxLength; });
    if (!anyLonger) {
        return;
    }
    std::size_t read = 0;
    std::size_t written = 0;
    std::size_t longKept = 0;
    for (std::size_t i = 0; i < count_; ++i) {
        // The long-line list is rewritten in place behind the entry that line i reads.
        const std::size_t length = Length(i);
        const std::size_t kept = std::min(length, maxLength);
        if (i % kLinesPerGroup == 0) {
            GroupStarts()[i / kLinesPerGroup] = written;
        }
        if (kept >= kLongLength) {
            longLengths_[longKept++] = {i, kept};
        }
        Lengths()[i] = static_cast<std::uint16_t>(std::min<std::size_t>(kept, kLongLength));
        if (kept > 0 && written != read) {
            std::memmove(bytes_.Data() + written, bytes_.Data() + read, kept);
        }
        read += length;
        written += kept;
    }
    longLengths_.resize(longKept);
    byteCount_ = written;
    cachedLine_ = cachedStart_ = 0;
}
