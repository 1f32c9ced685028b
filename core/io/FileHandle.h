// Opening a file for reading: the errno-to-code table, what the open learns of the file (its
// size, whether it can be read again, whether reads may wait long) and the file's identity.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

// What tells one version of a file from another: what is known of a file's bytes holds while
// its identity is unchanged.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t size = 0;
    std::int64_t modifiedNs = 0;
    bool operator==(const FileIdentity&) const = default;
};

// The identity of the file open at fd as the system tells it now; none for what is not a regular
// file.
std::optional<FileIdentity> IdentityOfOpen(int fd);

// The input-file code that a failing call's errno shows as.
int SystemErrorCode(int err);

// A descriptor open for reading, which the caller closes, and what the open learnt of it.
struct OpenedFile {
    int fd = -1;
    // The size it had when opened; 0 where it is not a regular file.
    std::uint64_t size = 0;
    // None for what is not a regular file, a pipe or a device.
    std::optional<FileIdentity> identity;
    // Its bytes can be read again from any offset: false for a pipe or a character device.
    bool rereadable = false;
    // A read may wait long: a pipe, a device, a file on a network file system.
    bool mayWait = false;
};

// Opens path for reading, sharing it with other readers; a failure is thrown as EInOutError with
// the code the user knows. A FIFO without a writer opens without waiting.
OpenedFile OpenForReading(const std::string& path);

// The identity of the file open at fd as the system tells it now, while path still names it;
// none for a file that is not a regular one or no longer the one its path names.
std::optional<FileIdentity> IdentityWhileNamed(int fd, const std::string& path);
