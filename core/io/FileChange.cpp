// Telling a file's versions apart: a stat, and a short read of the bytes before the old end.
#include "io/FileChange.h"

#include <algorithm>
#include <cstdint>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "io/FileHandle.h"

namespace {

// A read-only descriptor, closed on leaving: nothing held that could hinder a writer.
class ReadOnlyFile {
public:
    // O_NONBLOCK keeps the open from hanging on a FIFO that has no writer.
    explicit ReadOnlyFile(const std::string& path)
        : fd_(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)) {}
    ~ReadOnlyFile() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    ReadOnlyFile(const ReadOnlyFile&) = delete;
    ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;

    std::optional<FileIdentity> Identity() const { return IdentityOfOpen(fd_); }

    // The bytes before end, at most FileVersion::kLastBytes; none where they cannot all be read.
    std::optional<std::string> LastBytesBefore(std::uint64_t end) const {
        // An end of 10000 gives 4096 bytes from offset 5904; an end of 100 gives all 100 from
        // offset 0, so the subtraction below cannot wrap.
        const std::uint64_t count = std::min<std::uint64_t>(end, FileVersion::kLastBytes);
        std::string bytes(static_cast<std::size_t>(count), '\0');
        std::size_t got = 0;
        while (got < bytes.size()) {
            const ::ssize_t read = ::pread(fd_, bytes.data() + got, bytes.size() - got,
                                           static_cast<::off_t>(end - count + got));
            // Zero means that the file now ends before end, as when it was cut after its size was
            // taken.
            if (read <= 0) {
                return std::nullopt;
            }
            got += static_cast<std::size_t>(read);
        }
        return bytes;
    }

private:
    int fd_;
};

bool SameFile(const FileIdentity& a, const FileIdentity& b) {
    return a.device == b.device && a.inode == b.inode;
}

} // namespace

std::optional<FileVersion> VersionAt(const std::string& path) {
    const ReadOnlyFile file(path);
    const std::optional<FileIdentity> identity = file.Identity();
    if (!identity) {
        return std::nullopt;
    }
    // Size and bytes come through one descriptor, so a rename over path in between cannot mix two
    // files.
    std::optional<std::string> lastBytes = file.LastBytesBefore(identity->size);
    if (!lastBytes) {
        return std::nullopt;
    }
    return FileVersion{*identity, std::move(*lastBytes)};
}

FileChange CheckFile(const std::string& path, FileVersion& seen) {
    const ReadOnlyFile file(path);
    const std::optional<FileIdentity> now = file.Identity();
    // An empty now equals no identity, so a missing file falls through to the next test.
    if (now == seen.identity) {
        return FileChange::Unchanged;
    }
    // The order matters: now is tested before it is dereferenced. A failed read gives an empty
    // optional, which differs from any lastBytes and so counts as Changed. An old size of 0
    // compares two empty strings, so growth from empty passes.
    if (!now || !SameFile(*now, seen.identity) || now->size < seen.identity.size ||
        file.LastBytesBefore(seen.identity.size) != seen.lastBytes) {
        return FileChange::Changed;
    }
    const bool grown = now->size > seen.identity.size;
    if (grown) {
        // Read before seen is touched, so a failure leaves seen whole. At equal size the bytes
        // just compared are still the last ones.
        std::optional<std::string> lastBytes = file.LastBytesBefore(now->size);
        if (!lastBytes) {
            return FileChange::Changed;
        }
        seen.lastBytes = std::move(*lastBytes);
    }
    seen.identity = *now;
    return grown ? FileChange::Grown : FileChange::Unchanged;
}
