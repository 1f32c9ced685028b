// Saving chosen records of an SD file to a new file: their bytes as they stand, in the order
// asked for, plain or compressed by the name's ending.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "Decompression.h"
#include "RecordIndex.h"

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
