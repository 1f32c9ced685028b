// The record count: the record-skipping scan that "Go!" uses, on its own file handle.
#include "RecordCount.h"

#include "InputFile.h"
#include "RecordScan.h"

std::optional<std::int64_t> CountRecords(const std::string& path, const std::atomic<bool>& cancel) {
    InputFile file;
    file.Assign(path);
    file.Reset();
    std::int64_t count = 0;
    while (!file.AtEnd()) {
        if (cancel.load(std::memory_order_relaxed)) {
            return std::nullopt;
        }
        ++count;
        if (!file.SkipPastLineContaining(RecordSeparator)) {
            break;
        }
    }
    file.Close();
    return count;
}
