// A helper's start off the window's thread: fork and exec on a thread of its own, so that the
// window never waits for the system to load the program, the child handed back once exec has run.
#pragma once

#include <QObject>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <sys/types.h>
#include <vector>

#include "HelperLimits.h"

// A started child: its standard input (a socket, so that writing to a child gone fails rather
// than raising a signal), output and error (pipes), all non-blocking, and a descriptor that
// becomes readable once it has ended. Whoever holds it unreaped kills and reaps it on the way out.
class LaunchedChild {
public:
    LaunchedChild() = default;
    ~LaunchedChild();
    LaunchedChild(const LaunchedChild&) = delete;
    LaunchedChild& operator=(const LaunchedChild&) = delete;
    LaunchedChild(LaunchedChild&& other) noexcept;
    LaunchedChild& operator=(LaunchedChild&& other) noexcept;

    bool Started() const { return pid > 0; }
    // Kills the child where it runs and waits for it at most waitMs; closes every descriptor.
    void Kill(int waitMs);
    // The child's wait status once it has ended (then reaped); none while it runs.
    bool Reap(int& status);

    pid_t pid = -1;
    int input = -1;
    int output = -1;
    int errors = -1;
    int ended = -1;
    // Why it did not start: the errno of fork, exec or the descriptors; 0 where it started.
    int failure = 0;

private:
    void CloseAll();
};

class HelperLaunch {
public:
    using Landed = std::function<void(LaunchedChild child)>;

    // Starts program with arguments under the helper's limits for life; landed runs on receiver's
    // thread through its event loop, unless Abandon came first: the child is then ended.
    HelperLaunch(QObject* receiver, std::string program, std::vector<std::string> arguments,
                 HelperLife life, Landed landed);
    // Abandons the launch.
    ~HelperLaunch();
    HelperLaunch(const HelperLaunch&) = delete;
    HelperLaunch& operator=(const HelperLaunch&) = delete;

private:
    struct Waiting {
        std::mutex mutex;
        QObject* receiver = nullptr;
        Landed landed;
    };
    std::shared_ptr<Waiting> waiting_;
};
