// The row cache: chunks looked up by record, the least recently used let go.
#include "sd/RecordRowCache.h"

#include <algorithm>
#include <utility>

// Keeps rows in chunks that start at fixed records, so that a record's chunk follows from
// arithmetic: for record 130, 129 / 64 * 64 + 1 gives 129. Find looks a chunk up by that start and
// moves it to the front of the list, Add puts new chunks at the front, and eviction takes from the
// back. A chunk added with another start is not found.
std::int64_t RecordRowCache::ChunkStart(std::int64_t record) {
    return (record - 1) / kChunkRows * kChunkRows + 1;
}

std::optional<HeldRow> RecordRowCache::Find(std::int64_t record) {
    if (record < 1) {
        return std::nullopt;
    }
    const std::int64_t first = ChunkStart(record);
    const auto held = std::ranges::find_if(
        chunks_, [first](const Held& candidate) { return candidate.chunk.first == first; });
    if (held == chunks_.end()) {
        return std::nullopt;
    }
    // Splicing relinks the node without copying the rows.
    chunks_.splice(chunks_.begin(), chunks_, held);
    const RowChunk& chunk = chunks_.front().chunk;
    const auto offset = static_cast<std::size_t>(record - first);
    if (offset < chunk.rows.size()) {
        return HeldRow{&chunk.rows[offset], nullptr};
    }
    return HeldRow{nullptr, chunk.failure.empty() ? nullptr : &chunk.failure};
}

void RecordRowCache::Add(RowChunk chunk) {
    std::size_t bytes = sizeof(Held) + chunk.failure.capacity();
    for (const RecordRow& row : chunk.rows) {
        bytes += row.MemoryUsed();
    }
    // A chunk read again replaces the old one, whose bytes are taken off first so that they are
    // not counted twice.
    std::erase_if(chunks_, [&](const Held& held) {
        const bool same = held.chunk.first == chunk.first;
        bytes_ -= same ? held.bytes : 0;
        return same;
    });
    bytes_ += bytes;
    chunks_.push_front({std::move(chunk), bytes});
    // The chunk just added stays even when it exceeds the bound alone.
    while (bytes_ > kMaxBytes && chunks_.size() > 1) {
        bytes_ -= chunks_.back().bytes;
        chunks_.pop_back();
    }
}
