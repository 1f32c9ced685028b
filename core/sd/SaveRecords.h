// Saving chosen records of an SD file to a new file: their bytes as they stand, in the order
// asked for, plain or compressed by the name's ending.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "io/Decompression.h"
#include "sd/RecordIndex.h"

struct SaveFormat {
    enum class Kind { Sd, Csv, Tsv };
    Kind kind = Kind::Sd;
    Compression compression = Compression::None;
};

// The format a name's ending asks for, any case: .sdf or .sd, either followed by .gz, .zst, .bz2
// or .xz; .csv; .tsv. Any other name is refused as EWriteError.
SaveFormat SaveFormatFor(std::string_view name);

struct SavedRecords {
    std::int64_t records = 0;
    std::uint64_t bytes = 0;
};

// A reader of its own on the SD file a save reads, placed at each record the save asks for, through
// the index where it holds for the file.
class SavedSource {
public:
    // observer is called as the reader reads.
    SavedSource(const std::string& source, const RecordIndex* index, std::size_t blockSize,
                const std::function<void()>& observer);
    InputFile& File() { return reader_; }
    const std::optional<FileIdentity>& Identity() const { return identity_; }
    // Leaves the reader at record wanted's start, reading on from where it stands when that is
    // nearer than the index's landmark before wanted; refuses a record the file does not hold.
    // The caller reads that record whole before it asks for the next.
    void PlaceAt(std::int64_t wanted);

private:
    InputFile reader_;
    std::optional<FileIdentity> identity_;
    const RecordIndex* index_;
    // The record the reader stands at.
    std::int64_t current_ = 1;
};

// Called after each record saved, and while a read or seek takes long; it may throw, ECancelled
// say, to end the save with nothing written.
using SaveProgress = std::function<void(std::int64_t recordsSaved)>;

// Saves the records numbered records, in that order, of the SD file at source to target, in the
// SD format target's name asks for: each record's bytes as they stand, a record the file ended
// without a separator line given one. Records are found through index, where it holds for the
// file. The target is replaced only once complete; it must not be the file at source.
SavedRecords SaveSdRecords(const std::string& source, const RecordIndex* index,
                           const std::vector<std::int64_t>& records, const std::string& target,
                           const SaveProgress& progress,
                           std::size_t blockSize = InputFile::kDefaultBlockSize);

// The most SD text a copy of records puts on the clipboard.
inline constexpr std::uint64_t kMaxCopiedRecordBytes = std::uint64_t{16} << 20;

// The records numbered records of the SD file at source, in that order, as SD text: the bytes
// SaveSdRecords would save. More than kMaxCopiedRecordBytes is refused as EWriteError.
std::string SdTextOf(const std::string& source, const RecordIndex* index,
                     const std::vector<std::int64_t>& records, const SaveProgress& progress,
                     std::size_t blockSize = InputFile::kDefaultBlockSize);
