// The rows read of the table's records, in chunks of consecutive records, within a memory bound:
// what the window may show without reading.
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <optional>
#include <string>
#include <vector>

#include "sd/RecordRows.h"

// The rows of consecutive records from first, as one reading gave them.
struct RowChunk {
    std::int64_t first = 1;
    std::vector<RecordRow> rows;
    // Why the records after the rows could not be read; empty where the file ended there.
    std::string failure;
};

// What the cache holds of a record: its row, or the failure that kept it from being read, or
// neither past the file's end. Valid until the next Add.
struct HeldRow {
    const RecordRow* row = nullptr;
    const std::string* failure = nullptr;
};

class RecordRowCache {
public:
    static constexpr std::int64_t kChunkRows = 64;
    static constexpr std::size_t kMaxBytes = std::size_t{32} << 20;

    // The first record of the chunk that holds record.
    static std::int64_t ChunkStart(std::int64_t record);
    // What is held of record, the chunk then the most recently used; none when it is not held.
    std::optional<HeldRow> Find(std::int64_t record);
    // Holds chunk as the most recently used, letting go of the least recently used beyond the
    // bound.
    void Add(RowChunk chunk);

private:
    struct Held {
        RowChunk chunk;
        std::size_t bytes;
    };
    // The most recently used first.
    std::list<Held> chunks_;
    std::size_t bytes_ = 0;
};
