// The record index of the file open: started for it, started again when a rewind finds the file
// changed, gone on with where it grew, and handed out only while it holds for the file's version
// the caller names. Nothing here asks the system for the file's identity: the caller tells it.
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
    // now is the open file's identity, none for what has none (a pipe, a file gone).
    void Start(const InputFile& file, const std::optional<FileIdentity>& now);
    void Stop();
    // A file that changed since its pass began, other than by growing in place, is indexed anew;
    // until that pass is done the commands read as without an index.
    void Follow(const InputFile& file, const std::optional<FileIdentity>& now);
    // A file that grew by appending, its bytes before the old end unchanged, is indexed on from
    // where its complete pass ended; any other change as Follow tells. A pass still running
    // reads on by itself, and GrowIfGrownMeanwhile goes on once it ended.
    void Grow(const InputFile& file, const std::optional<FileIdentity>& now);
    void GrowIfGrownMeanwhile(const InputFile& file, const std::optional<FileIdentity>& now);
    // How many passes read the file from its start: a grown file's index goes on without one.
    std::int64_t PassesFromStart() const { return indexer_.PassesFromStart(); }
    // The index, while it holds for the file's version now.
    std::shared_ptr<const RecordIndex> For(const std::optional<FileIdentity>& now) const;

private:
    void StartAnew(const InputFile& file, const std::optional<FileIdentity>& now);

    RecordIndexer indexer_;
    bool indexing_ = false;
    bool grownMeanwhile_ = false;
};
