// The number of the record that starts at an offset, counted through the index on a reader and a
// thread of its own, so that the reader of the record on show stays where it stands.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "sd/RecordIndex.h"
#include "sd/RecordPass.h"

class RecordNumberPass final : public RecordPass {
public:
    RecordNumberPass(const std::string& path, std::shared_ptr<const RecordIndex> index,
                     std::uint64_t start, std::size_t blockSize, Notices notices);
    std::uint64_t Start() const { return start_; }
    // Once Done: the number of the record that starts at Start; none where none starts there or
    // the file is no longer the version the index holds for.
    std::optional<std::int64_t> Number() const;

private:
    class Counter;
    const std::uint64_t start_;
};
