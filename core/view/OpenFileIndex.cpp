// The record index kept beside the file open.
#include "view/OpenFileIndex.h"

#include "Errors.h"

namespace {

// The same file, longer: whether it only grew is the watch's to tell, by the bytes before the old
// end.
bool GrewInPlace(const FileIdentity& now, const FileIdentity& indexed) {
    return now.device == indexed.device && now.inode == indexed.inode && now.size > indexed.size;
}

} // namespace

void OpenFileIndex::Start(const InputFile& file, const std::optional<FileIdentity>& now) {
    indexing_ = true;
    Follow(file, now);
}

void OpenFileIndex::Stop() {
    indexing_ = false;
    indexer_.Stop();
}

// A rewind of a grown file keeps its index, which Grow takes on: a pass from the start at every
// command would never end while a writer appends.
void OpenFileIndex::Follow(const InputFile& file, const std::optional<FileIdentity>& now) {
    if (!indexing_) {
        return;
    }
    const std::shared_ptr<const RecordIndex> index = indexer_.Index();
    if (index && now && (*now == index->Identity() || GrewInPlace(*now, index->Identity()))) {
        return;
    }
    StartAnew(file, now);
}

void OpenFileIndex::StartAnew(const InputFile& file, const std::optional<FileIdentity>& now) {
    indexer_.Stop();
    if (!now) {
        return;
    }
    try {
        indexer_.Start(file.Path(), file.BlockSize());
    } catch (const Exception&) {
        // A file the pass cannot open is read as without an index.
    }
}

// A pass still running reads on to the file's end by itself, appended bytes included; it is
// asked again once it ended. The decoders keep no state to go on from: compressed content is
// indexed anew, and so is a file whose pass failed.
void OpenFileIndex::Grow(const InputFile& file, const std::optional<FileIdentity>& now) {
    const std::shared_ptr<const RecordIndex> index = indexer_.Index();
    grownMeanwhile_ = indexing_ && index && !index->Ended();
    if (!indexing_ || grownMeanwhile_) {
        return;
    }
    if (!index || !now || *now == index->Identity()) {
        Follow(file, now);
        return;
    }
    // A pass that read on into bytes appended meanwhile ended complete, if without a total.
    if (!GrewInPlace(*now, index->Identity()) || index->Failure() ||
        file.Compressed() != Compression::None) {
        StartAnew(file, now);
        return;
    }
    try {
        indexer_.Start(file.Path(), file.BlockSize(), index.get());
    } catch (const Exception&) {
        // A file the pass cannot open is read as without an index.
    }
}

void OpenFileIndex::GrowIfGrownMeanwhile(const InputFile& file,
                                         const std::optional<FileIdentity>& now) {
    const std::shared_ptr<const RecordIndex> index = indexer_.Index();
    if (grownMeanwhile_ && index && index->Ended()) {
        Grow(file, now);
    }
}

std::shared_ptr<const RecordIndex>
OpenFileIndex::For(const std::optional<FileIdentity>& now) const {
    std::shared_ptr<const RecordIndex> index = indexer_.Index();
    if (index && now == index->Identity()) {
        return index;
    }
    return nullptr;
}
