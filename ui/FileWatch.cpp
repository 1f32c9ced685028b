// The open file's watch: notices and a poll both lead to one check, on a thread of its own.
#include "FileWatch.h"

#include <QFile>
#include <QFileInfo>
#include <QMetaObject>
#include <chrono>
#include <utility>

namespace {

constexpr std::chrono::seconds kPollInterval{2};

} // namespace

FileWatch::FileWatch(QObject* parent, Checker checker)
    : QObject(parent), checker_(std::move(checker)) {
    poll_.setInterval(kPollInterval);
    connect(&poll_, &QTimer::timeout, this, &FileWatch::Check);
    connect(&notices_, &QFileSystemWatcher::fileChanged, this, &FileWatch::Check);
    connect(&notices_, &QFileSystemWatcher::directoryChanged, this, &FileWatch::Check);
}

// The version is seen here, not on the check's thread: the open that follows must come after it.
void FileWatch::Watch(const std::string& path) {
    Stop();
    seen_ = VersionAt(path);
    if (!seen_) {
        return;
    }
    path_ = path;
    WatchPath();
    poll_.start();
}

void FileWatch::Stop() {
    poll_.stop();
    if (!notices_.files().isEmpty() || !notices_.directories().isEmpty()) {
        notices_.removePaths(notices_.files() + notices_.directories());
    }
    check_.reset();
    ++watching_;
    checking_ = false;
    checkAgain_ = false;
    seen_.reset();
    changeTold_ = false;
}

std::optional<FileIdentity> FileWatch::Seen() const {
    return seen_ ? std::optional(seen_->identity) : std::nullopt;
}

// The folder's notices tell of a file renamed over the path or deleted, which the file's may not.
// Both go from the watch only with the file gone or moved, which is told as a change.
void FileWatch::WatchPath() {
    const QString path = QFile::decodeName(path_.c_str());
    if (QFileInfo::exists(path)) {
        notices_.addPath(path);
    }
    notices_.addPath(QFileInfo(path).absolutePath());
}

// Notices that come while a check runs make one more check after it.
void FileWatch::Check() {
    if (!seen_ || changeTold_) {
        return;
    }
    if (checking_) {
        checkAgain_ = true;
        return;
    }
    StartCheck();
}

// A file system that stops answering holds the check's thread, never the window's. The thread
// works on its own copies and only posts its result to the watch, which Stop silences first.
void FileWatch::StartCheck() {
    checking_ = true;
    checkAgain_ = false;
    check_ = std::make_unique<PassThread>(
        [this, checker = checker_, path = path_, seen = *seen_,
         watching = watching_](const std::stop_token&, PassVoice& voice) mutable {
            const FileChange change = checker(path, seen);
            voice.Tell([&] {
                QMetaObject::invokeMethod(
                    this,
                    [this, watching, change, version = std::move(seen)] {
                        Checked(watching, change, version);
                    },
                    Qt::QueuedConnection);
            });
        });
}

void FileWatch::Checked(std::uint64_t watching, FileChange change, const FileVersion& version) {
    if (watching != watching_) {
        return;
    }
    checking_ = false;
    if (change == FileChange::Changed) {
        changeTold_ = true;
        emit Changed();
        return;
    }
    seen_ = version;
    if (checkAgain_) {
        StartCheck();
    }
    if (change == FileChange::Grown) {
        emit Grown();
    }
}
