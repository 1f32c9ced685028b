// Counting an SD file's records on a reader of its own, for work off the command's thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

// The number of records that "Go!" can show in the file at path: the separator lines, plus one
// when lines follow the last of them. None when cancel is set before the count ends; a failure
// to read is thrown as by the input file.
std::optional<std::int64_t> CountRecords(const std::string& path, const std::atomic<bool>& cancel);
