// The table's rows read on a thread of their own as the window asks for them: the window never
// waits for the file, and hears of each chunk once it is read.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <stop_token>
#include <string>
#include <vector>

#include "sd/PassThread.h"
#include "sd/RecordIndex.h"
#include "sd/RecordRowCache.h"

class RecordRowFeed {
public:
    // Reads the rows of RecordRowCache::kChunkRows records from first, fewer where the file ends;
    // throws what reading fails on. Made, called and dropped on the feed's thread, which may
    // outlive the feed; stop is asked for when the feed goes.
    using Source =
        std::function<std::vector<RecordRow>(std::int64_t first, const std::stop_token& stop)>;
    using SourceMaker = std::function<Source()>;
    // Called on the feed's thread once a chunk is read; must not throw.
    using Notice = std::function<void()>;

    // The rows of the file at path through index, on a reader of the feed's own.
    static SourceMaker FileSource(std::string path, std::shared_ptr<const RecordIndex> index);

    RecordRowFeed(SourceMaker makeSource, Notice onRead);
    RecordRowFeed(const RecordRowFeed&) = delete;
    RecordRowFeed& operator=(const RecordRowFeed&) = delete;

    // Asks for the chunk from first, unless it is asked for already and not yet taken. The chunk
    // asked for last is read first: it is the one on screen.
    void Ask(std::int64_t first);
    // The chunks read since the last call, each asked for anew after.
    [[nodiscard]] std::vector<RowChunk> TakeRead();

private:
    // What the feed's thread shares with the feed, kept by the thread until it ends.
    struct Chunks {
        std::mutex mutex;
        std::condition_variable_any asked;
        std::vector<std::int64_t> waiting;
        // Chunks asked for and not yet taken: waiting, being read or read.
        std::set<std::int64_t> open;
        std::vector<RowChunk> read;
    };

    static void Run(Chunks& chunks, const SourceMaker& makeSource, const Notice& onRead,
                    const std::stop_token& stop, PassVoice& voice);

    const std::shared_ptr<Chunks> chunks_;
    PassThread thread_;
};
