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

void OpenFileIndex::Start(const InputFile& file) {
    indexing_ = true;
    Follow(file);
}

void OpenFileIndex::Stop() {
    indexing_ = false;
    indexer_.Stop();
}

// A rewind of a grown file keeps its index, which Grow takes on: a pass from the start at every
// command would never end while a writer appends.
void OpenFileIndex::Follow(const InputFile& file) {
    if (!indexing_) {
        return;
    }
    const std::shared_ptr<const RecordIndex> index = indexer_.Index();
    const std::optional<FileIdentity> identity = file.Identity();
    if (index && identity &&
        (*identity == index->Identity() || GrewInPlace(*identity, index->Identity()))) {
        return;
    }
    StartAnew(file);
}

void OpenFileIndex::StartAnew(const InputFile& file) {
    indexer_.Stop();
    if (!file.Identity()) {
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
void OpenFileIndex::Grow(const InputFile& file) {
    const std::shared_ptr<const RecordIndex> index = indexer_.Index();
    grownMeanwhile_ = indexing_ && index && !index->Ended();
    if (!indexing_ || grownMeanwhile_) {
        return;
    }
    const std::optional<FileIdentity> identity = file.Identity();
    if (!index || !identity || *identity == index->Identity()) {
        Follow(file);
        return;
    }
    // A pass that read on into bytes appended meanwhile ended complete, if without a total.
    if (!GrewInPlace(*identity, index->Identity()) || index->Failure() ||
        file.Compressed() != Compression::None) {
        StartAnew(file);
        return;
    }
    try {
        indexer_.Start(file.Path(), file.BlockSize(), index.get());
    } catch (const Exception&) {
        // A file the pass cannot open is read as without an index.
    }
}

void OpenFileIndex::GrowIfGrownMeanwhile(const InputFile& file) {
    const std::shared_ptr<const RecordIndex> index = indexer_.Index();
    if (grownMeanwhile_ && index && index->Ended()) {
        Grow(file);
    }
}

std::shared_ptr<const RecordIndex> OpenFileIndex::For(const InputFile& file) const {
    std::shared_ptr<const RecordIndex> index = indexer_.Index();
    if (index && file.Identity() == index->Identity()) {
        return index;
    }
    return nullptr;
}
