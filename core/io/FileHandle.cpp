// Opening a file for reading over POSIX calls; the one home of the errno table.
#include "io/FileHandle.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include "Errors.h"

namespace {

// errno values outside the table show as "I/O error <1000 + errno>", clear of the named codes.
constexpr int kSystemErrorBase = 1000;

bool FolderExists(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    struct stat info {};
    return ::stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Reads there may wait on a server or a daemon for as long as it takes to answer.
bool OnNetworkFileSystem(int fd) {
    constexpr std::array<long, 12> kNetworkTypes = {
        0x6969,     // NFS
        0x517B,     // SMB
        0xFF534D42, // CIFS
        0xFE534D42, // SMB2
        0x65735546, // FUSE, sshfs and the like
        0x00C36400, // Ceph
        0x5346414F, // AFS
        0x01021997, // 9P
        0x73757245, // Coda
        0x564C,     // NCP
        0x0BD00BD0, // Lustre
        0x01161970, // GFS2
    };
    struct statfs info {};
    if (::fstatfs(fd, &info) != 0) {
        return false;
    }
    const auto type = static_cast<long>(info.f_type);
    return std::find(kNetworkTypes.begin(), kNetworkTypes.end(), type) != kNetworkTypes.end();
}

// A missing file in a missing folder is a bad path, as the user sees it.
int OpenErrorCode(int err, const std::string& path) {
    const int code = SystemErrorCode(err);
    return (code == kFileNotFound && !FolderExists(path)) ? kPathNotFound : code;
}

std::optional<FileIdentity> IdentityOf(const struct stat& info) {
    if (!S_ISREG(info.st_mode)) {
        return std::nullopt;
    }
    constexpr std::int64_t kNsPerSecond = 1'000'000'000;
    return FileIdentity{
        static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino),
        static_cast<std::uint64_t>(info.st_size),
        static_cast<std::int64_t>(info.st_mtim.tv_sec) * kNsPerSecond + info.st_mtim.tv_nsec};
}

} // namespace

std::optional<FileIdentity> IdentityOfOpen(int fd) {
    struct stat info {};
    return fd >= 0 && ::fstat(fd, &info) == 0 ? IdentityOf(info) : std::nullopt;
}

int SystemErrorCode(int err) {
    switch (err) {
    case ENOENT:
        return kFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
        return kPathNotFound;
    case EMFILE:
    case ENFILE:
        return kTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EISDIR:
        return kAccessDenied;
    default:
        return kSystemErrorBase + err;
    }
}

OpenedFile OpenForReading(const std::string& path) {
    // A path with a NUL byte cannot be named to the system; cutting it would name another file.
    if (path.find('\0') != std::string::npos) {
        throw EInOutError(kPathNotFound);
    }
    // Non-blocking so that a FIFO without a writer cannot hang the open.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        throw EInOutError(OpenErrorCode(errno, path));
    }
    struct stat info {};
    const bool known = ::fstat(fd, &info) == 0;
    if (known && S_ISDIR(info.st_mode)) {
        ::close(fd);
        throw EInOutError(SystemErrorCode(EISDIR));
    }
    OpenedFile opened;
    opened.fd = fd;
    opened.size = known && S_ISREG(info.st_mode) ? static_cast<std::uint64_t>(info.st_size) : 0;
    opened.identity = known ? IdentityOf(info) : std::nullopt;
    // Opened without waiting for a writer, the file is then read with reads that may wait.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        const int error = errno;
        ::close(fd);
        throw EInOutError(SystemErrorCode(error));
    }
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    // A device may seek and still give other bytes on a second reading.
    const bool regular = known && (S_ISREG(info.st_mode) || S_ISBLK(info.st_mode));
    opened.rereadable = regular && ::lseek(fd, 0, SEEK_CUR) >= 0;
    opened.mayWait = !known || !S_ISREG(info.st_mode) || OnNetworkFileSystem(fd);
    return opened;
}

std::optional<FileIdentity> IdentityWhileNamed(int fd, const std::string& path) {
    struct stat opened {};
    struct stat named {};
    if (fd < 0 || ::fstat(fd, &opened) != 0 || ::stat(path.c_str(), &named) != 0) {
        return std::nullopt;
    }
    const std::optional<FileIdentity> identity = IdentityOf(opened);
    return identity == IdentityOf(named) ? identity : std::nullopt;
}
