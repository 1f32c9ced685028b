// How a file changed since a version of it was seen: grown by appending, changed otherwise, or
// unchanged, told by its identity and the bytes just before its old end.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "io/FileHandle.h"

enum class FileChange { Unchanged, Grown, Changed };

// A version of a file as seen: its identity and its last stored bytes, which an append leaves as
// they were.
struct FileVersion {
    static constexpr std::size_t kLastBytes = std::size_t{4} * 1024;

    FileIdentity identity;
    std::string lastBytes;
};

// The version path names now; none where it names no regular file that can be read.
std::optional<FileVersion> VersionAt(const std::string& path);

// How the file path names differs from seen; where it only grew, or was touched without change,
// seen moves on to the version now. A file that is missing, another file, shorter, or with other
// bytes before its old end changed otherwise.
FileChange CheckFile(const std::string& path, FileVersion& seen);
