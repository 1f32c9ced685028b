// The record index kept beside the file open.
#include "view/OpenFileIndex.h"

#include "Errors.h"

void OpenFileIndex::Start(const InputFile& file) {
    indexing_ = true;
    Follow(file);
}

void OpenFileIndex::Stop() {
    indexing_ = false;
    indexer_.Stop();
}

void OpenFileIndex::Follow(const InputFile& file) {
    if (!indexing_) {
        return;
    }
    const std::shared_ptr<const RecordIndex> index = indexer_.Index();
    const std::optional<FileIdentity> identity = file.Identity();
    if (index && identity == index->Identity()) {
        return;
    }
    indexer_.Stop();
    if (!identity) {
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
    if (!indexing_ || (index && !index->Ended())) {
        return;
    }
    const std::optional<FileIdentity> identity = file.Identity();
    // A pass that read on into bytes appended meanwhile ended complete, if without a total.
    const bool goesOn =
        index && identity && !index->Failure() && file.Compressed() == Compression::None &&
        identity->device == index->Identity().device &&
        identity->inode == index->Identity().inode && identity->size > index->Identity().size;
    if (!goesOn) {
        Follow(file);
        return;
    }
    try {
        indexer_.Start(file.Path(), file.BlockSize(), index.get());
    } catch (const Exception&) {
        // A file the pass cannot open is read as without an index.
    }
}

std::shared_ptr<const RecordIndex> OpenFileIndex::For(const InputFile& file) const {
    std::shared_ptr<const RecordIndex> index = indexer_.Index();
    if (index && file.Identity() == index->Identity()) {
        return index;
    }
    return nullptr;
}
