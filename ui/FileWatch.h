// Watches the open file: the system's notices, and a slow poll where none come, as on a network
// file system.
#pragma once

#include <QFileSystemWatcher>
#include <QObject>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "io/FileChange.h"
#include "sd/PassThread.h"

class FileWatch : public QObject {
    Q_OBJECT
public:
    // How a check tells the change: CheckFile, or a stand-in for a test.
    using Checker = std::function<FileChange(const std::string& path, FileVersion& seen)>;

    explicit FileWatch(QObject* parent = nullptr, Checker checker = CheckFile);

    // Watches path from its version now on; a path that names no regular file goes unwatched.
    void Watch(const std::string& path);
    // Returns at once, also while a check waits on the file system: that check is never told.
    void Stop();
    // The identity of the version seen last; none while nothing is watched.
    std::optional<FileIdentity> Seen() const;

signals:
    void Grown();
    // Once for each version seen: a change is told until the next Watch.
    void Changed();

private:
    void Check();
    void StartCheck();
    void Checked(std::uint64_t watching, FileChange change, const FileVersion& version);
    void WatchPath();

    Checker checker_;
    QFileSystemWatcher notices_;
    QTimer poll_;
    std::string path_;
    std::optional<FileVersion> seen_;
    bool changeTold_ = false;
    // Which Watch a check's result belongs to: one from before the last Stop is dropped.
    std::uint64_t watching_ = 0;
    bool checking_ = false;
    bool checkAgain_ = false;
    std::unique_ptr<PassThread> check_;
};
