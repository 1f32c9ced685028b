// The record index of the file open: started for it, started again when a rewind finds the file
// changed, gone on with where it grew, and handed out only while it holds for the file as it is
// now.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "sd/RecordIndex.h"
#include "text/InputFile.h"

class OpenFileIndex {
public:
    explicit OpenFileIndex(std::uint64_t landmarkSpacing) : indexer_(landmarkSpacing) {}

    // onProgress is called on the pass's thread, at every whole percent and at its end.
    void SetProgress(RecordIndexer::Progress onProgress) {
        indexer_.SetProgress(std::move(onProgress));
    }
    void Start(const InputFile& file);
    void Stop();
    // A file that changed since its pass began, other than by growing in place, is indexed anew;
    // until that pass is done the commands read as without an index.
    void Follow(const InputFile& file);
    // A file that grew by appending, its bytes before the old end unchanged, is indexed on from
    // where its complete pass ended; any other change as Follow tells. A pass still running
    // reads on by itself, and GrowIfGrownMeanwhile goes on once it ended.
    void Grow(const InputFile& file);
    void GrowIfGrownMeanwhile(const InputFile& file);
    // How many passes read the file from its start: a grown file's index goes on without one.
    std::int64_t PassesFromStart() const { return indexer_.PassesFromStart(); }
    // The index, while it holds for file.
    std::shared_ptr<const RecordIndex> For(const InputFile& file) const;

private:
    void StartAnew(const InputFile& file);

    RecordIndexer indexer_;
    bool indexing_ = false;
    bool grownMeanwhile_ = false;
};
