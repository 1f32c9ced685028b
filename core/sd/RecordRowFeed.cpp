// The row feed's thread: the chunk asked for last read first, each failure kept with its chunk.
#include "sd/RecordRowFeed.h"

#include <utility>

#include "Errors.h"

// Reads chunks of rows on a separate thread as they are asked for. Ask enters a chunk's first
// record in waiting and open and wakes the thread; Run takes the newest request, reads it with the
// mutex released, files the result under read and gives notice; TakeRead hands the results over
// and removes them from open. FileSource supplies the reading itself, and its reader is made only
// when the thread calls the maker.
RecordRowFeed::SourceMaker RecordRowFeed::FileSource(std::string path,
                                                     std::shared_ptr<const RecordIndex> index) {
    return [path = std::move(path), index = std::move(index)]() -> Source {
        auto reader = std::make_shared<RecordRowReader>(path);
        return [reader, index](std::int64_t first, const std::stop_token& stop) {
            // The observer refers to the stop token of this call, so each call sets it anew.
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
    : chunks_(std::make_shared<Chunks>()),
      thread_([chunks = chunks_, makeSource = std::move(makeSource),
               onRead = std::move(onRead)](const std::stop_token& stop, PassVoice& voice) {
          Run(*chunks, makeSource, onRead, stop, voice);
      }) {}

void RecordRowFeed::Ask(std::int64_t first) {
    {
        const std::lock_guard lock(chunks_->mutex);
        // The insert fails while the same chunk is waiting, being read or read but not taken, so
        // it is not read twice.
        if (!chunks_->open.insert(first).second) {
            return;
        }
        chunks_->waiting.push_back(first);
    }
    chunks_->asked.notify_one();
}

std::vector<RowChunk> RecordRowFeed::TakeRead() {
    const std::lock_guard lock(chunks_->mutex);
    for (const RowChunk& chunk : chunks_->read) {
        chunks_->open.erase(chunk.first);
    }
    return std::exchange(chunks_->read, {});
}

// A failure to read ends its chunk, not the feed: the next chunk may read well.
void RecordRowFeed::Run(Chunks& chunks, const SourceMaker& makeSource, const Notice& onRead,
                        const std::stop_token& stop, PassVoice& voice) {
    Source source;
    std::string sourceFailure;
    try {
        source = makeSource();
    } catch (...) {
        // Without a source no chunk can be read, so this message becomes the failure of each chunk
        // asked for, rather than ending the thread unheard.
        sourceFailure = MessageOf(std::current_exception());
    }
    for (;;) {
        RowChunk chunk;
        {
            std::unique_lock lock(chunks.mutex);
            // False means that stop was asked for with nothing waiting. With a request still
            // waiting the loop goes on, and a read that then throws ends it in the catch below.
            if (!chunks.asked.wait(lock, stop, [&] { return !chunks.waiting.empty(); })) {
                return;
            }
            chunk.first = chunks.waiting.back();
            chunks.waiting.pop_back();
        }
        try {
            if (!sourceFailure.empty()) {
                chunk.failure = sourceFailure;
            } else {
                chunk.rows = source(chunk.first, stop);
            }
        } catch (...) {
            // An exception after a stop request is taken as the cancel: the chunk is dropped and
            // no notice given.
            if (stop.stop_requested()) {
                return;
            }
            chunk.failure = MessageOf(std::current_exception());
        }
        {
            const std::lock_guard lock(chunks.mutex);
            chunks.read.push_back(std::move(chunk));
        }
        // Told after the lock is released, since TakeRead takes the same mutex.
        voice.Tell(onRead);
    }
}
