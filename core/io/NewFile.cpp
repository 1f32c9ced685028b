// Writing a new file so that a failed, cancelled or full-disk save leaves no partial file.
#include "io/NewFile.h"

#include <cerrno>
#include <filesystem>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Errors.h"

namespace {

// Bytes collect in memory and are written, once this many are pending, to a temporary file beside
// the target; Commit writes the rest, syncs, closes and renames the temporary over the target.
// Until that rename the target is untouched, and the destructor unlinks a temporary that was not
// committed. System errors pass through FailWith to Fail, which throws EWriteError naming the
// target.
constexpr std::size_t kWriteSize = std::size_t{1} << 20;

std::string NameOf(const std::string& path) {
    return std::filesystem::path(path).filename().string();
}

// Size and modification time are left out of the comparison: a file that has grown since it was
// opened is still the one being read.
bool IsFileBeingRead(const std::string& target, const std::optional<FileIdentity>& reading) {
    struct stat info {};
    return reading && ::stat(target.c_str(), &info) == 0 &&
           static_cast<std::uint64_t>(info.st_dev) == reading->device &&
           static_cast<std::uint64_t>(info.st_ino) == reading->inode;
}

// The mode a new file gets from the user's file-creation mask; an existing target keeps its own.
mode_t ModeFor(const std::string& target) {
    struct stat info {};
    if (::stat(target.c_str(), &info) == 0) {
        return info.st_mode & 07777;
    }
    // umask can be read only by setting it, so it is zeroed and put back at once. A mask of 022
    // gives 0644.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

} // namespace

NewFile::NewFile(std::string target, const std::optional<FileIdentity>& reading)
    : target_(std::move(target)) {
    if (IsFileBeingRead(target_, reading)) {
        throw EWriteError(
            NameOf(target_) +
            " is the file being viewed: the viewer never writes over a file it reads");
    }
    const std::filesystem::path path(target_);
    const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : ".";
    // In the target's own folder, because rename cannot move a file to another file system.
    temporary_ = (folder / ("." + path.filename().string() + "-XXXXXX")).string();
    fd_ = ::mkostemp(temporary_.data(), O_CLOEXEC);
    if (fd_ < 0) {
        const int error = errno;
        temporary_.clear();
        FailWith(error);
    }
    if (::fchmod(fd_, ModeFor(target_)) != 0) {
        const int error = errno;
        // The destructor does not run for a constructor that throws, so the temporary is removed
        // here.
        Discard();
        FailWith(error);
    }
}

NewFile::~NewFile() {
    if (!committed_) {
        Discard();
    }
}

void NewFile::Discard() noexcept {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (!temporary_.empty()) {
        ::unlink(temporary_.c_str());
        temporary_.clear();
    }
}

void NewFile::Write(std::string_view bytes) {
    pending_.append(bytes);
    written_ += bytes.size();
    if (pending_.size() >= kWriteSize) {
        Flush();
    }
}

void NewFile::Flush() {
    for (std::size_t at = 0; at < pending_.size();) {
        const ssize_t wrote = ::write(fd_, pending_.data() + at, pending_.size() - at);
        if (wrote < 0 && errno == EINTR) {
            continue;
        }
        // A write that takes nothing counts as a full disk; retrying it could loop forever.
        if (wrote <= 0) {
            FailWith(wrote < 0 ? errno : ENOSPC);
        }
        at += static_cast<std::size_t>(wrote);
    }
    pending_.clear();
}

void NewFile::Commit() {
    Flush();
    if (::fsync(fd_) != 0) {
        FailWith(errno);
    }
    const int closed = ::close(fd_);
    // Cleared before the check, so that Discard does not close the same number again.
    fd_ = -1;
    if (closed != 0) {
        FailWith(errno);
    }
    if (::rename(temporary_.c_str(), target_.c_str()) != 0) {
        FailWith(errno);
    }
    committed_ = true;
}

void NewFile::FailWith(int error) const {
    Fail(std::generic_category().message(error));
}

void NewFile::Fail(std::string_view reason) const {
    throw EWriteError("Could not write " + NameOf(target_) + ": " + std::string(reason));
}
