// Watches the open file: the system's notices, and a slow poll where none come, as on a network
// file system.
#pragma once

#include <QFileSystemWatcher>
#include <QObject>
#include <QTimer>
#include <optional>
#include <string>

#include "io/FileChange.h"

class FileWatch : public QObject {
    Q_OBJECT
public:
    explicit FileWatch(QObject* parent = nullptr);

    // Watches path from its version now on; a path that names no regular file goes unwatched.
    void Watch(const std::string& path);
    void Stop();

signals:
    void Grown();
    // Once for each version seen: a change is told until the next Watch.
    void Changed();

private:
    void Check();
    void WatchPathAgain();

    QFileSystemWatcher notices_;
    QTimer poll_;
    std::string path_;
    std::optional<FileVersion> seen_;
    bool changeTold_ = false;
};
