// The row feed's thread: the chunk asked for last read first, each failure kept with its chunk.
#include "sd/RecordRowFeed.h"

#include <utility>

#include "Errors.h"

RecordRowFeed::SourceMaker RecordRowFeed::FileSource(std::string path,
                                                     std::shared_ptr<const RecordIndex> index) {
    return [path = std::move(path), index = std::move(index)]() -> Source {
        auto reader = std::make_shared<RecordRowReader>(path);
        return [reader, index](std::int64_t first, const std::stop_token& stop) {
            reader->SetReadObserver([&stop](std::uint64_t /*offset*/, std::uint64_t /*size*/) {
                if (stop.stop_requested()) {
                    throw ECancelled();
                }
            });
            return reader->Read(index.get(), first, RecordRowCache::kChunkRows);
        };
    };
}

RecordRowFeed::RecordRowFeed(SourceMaker makeSource, Notice onRead)
    : makeSource_(std::move(makeSource)), onRead_(std::move(onRead)),
      thread_([this](const std::stop_token& stop) { Run(stop); }) {}

void RecordRowFeed::Ask(std::int64_t first) {
    {
        const std::lock_guard lock(mutex_);
        if (!open_.insert(first).second) {
            return;
        }
        waiting_.push_back(first);
    }
    asked_.notify_one();
}

std::vector<RowChunk> RecordRowFeed::TakeRead() {
    const std::lock_guard lock(mutex_);
    for (const RowChunk& chunk : read_) {
        open_.erase(chunk.first);
    }
    return std::exchange(read_, {});
}

// A failure to read ends its chunk, not the feed: the next chunk may read well.
void RecordRowFeed::Run(const std::stop_token& stop) {
    Source source;
    std::string sourceFailure;
    try {
        source = makeSource_();
    } catch (...) {
        sourceFailure = MessageOf(std::current_exception());
    }
    for (;;) {
        RowChunk chunk;
        {
            std::unique_lock lock(mutex_);
            if (!asked_.wait(lock, stop, [this] { return !waiting_.empty(); })) {
                return;
            }
            chunk.first = waiting_.back();
            waiting_.pop_back();
        }
        try {
            if (!sourceFailure.empty()) {
                chunk.failure = sourceFailure;
            } else {
                chunk.rows = source(chunk.first, stop);
            }
        } catch (...) {
            if (stop.stop_requested()) {
                return;
            }
            chunk.failure = MessageOf(std::current_exception());
        }
        {
            const std::lock_guard lock(mutex_);
            read_.push_back(std::move(chunk));
        }
        onRead_();
    }
}
