// The open file's watch: notices and a poll both lead to one check.
#include "FileWatch.h"

#include <QFile>
#include <QFileInfo>
#include <chrono>

namespace {

constexpr std::chrono::seconds kPollInterval{2};

} // namespace

FileWatch::FileWatch(QObject* parent) : QObject(parent) {
    poll_.setInterval(kPollInterval);
    connect(&poll_, &QTimer::timeout, this, &FileWatch::Check);
    connect(&notices_, &QFileSystemWatcher::fileChanged, this, &FileWatch::Check);
    connect(&notices_, &QFileSystemWatcher::directoryChanged, this, &FileWatch::Check);
}

void FileWatch::Watch(const std::string& path) {
    Stop();
    seen_ = VersionAt(path);
    if (!seen_) {
        return;
    }
    path_ = path;
    WatchPathAgain();
    poll_.start();
}

void FileWatch::Stop() {
    poll_.stop();
    if (!notices_.files().isEmpty() || !notices_.directories().isEmpty()) {
        notices_.removePaths(notices_.files() + notices_.directories());
    }
    seen_.reset();
    changeTold_ = false;
}

// The folder's notices tell of a file renamed over the path or deleted, which the file's may not.
void FileWatch::WatchPathAgain() {
    const QString path = QFile::decodeName(path_.c_str());
    if (!notices_.files().contains(path) && QFileInfo::exists(path)) {
        notices_.addPath(path);
    }
    const QString folder = QFileInfo(path).absolutePath();
    if (!notices_.directories().contains(folder)) {
        notices_.addPath(folder);
    }
}

void FileWatch::Check() {
    if (!seen_ || changeTold_) {
        return;
    }
    WatchPathAgain();
    switch (CheckFile(path_, *seen_)) {
    case FileChange::Unchanged:
        return;
    case FileChange::Grown:
        emit Grown();
        return;
    case FileChange::Changed:
        changeTold_ = true;
        emit Changed();
        return;
    }
}
