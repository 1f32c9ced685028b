// The helper's launch: descriptors made, fork, the limits and exec in the child; the launch's
// thread waits on a close-on-exec pipe until exec has run or failed, then hands the child over.
#include "HelperLaunch.h"

#include <QMetaObject>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <deque>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace {

// Runs in the child between fork and exec: only calls that are safe there. Exec's errno goes
// back through the status pipe.
[[noreturn]] void RunChild(const int input[2], const int output[2], const int errors[2], int status,
                           HelperLife life, char* const* argv) {
    if (::dup2(input[1], STDIN_FILENO) < 0 || ::dup2(output[1], STDOUT_FILENO) < 0 ||
        ::dup2(errors[1], STDERR_FILENO) < 0) {
        const int failure = errno;
        (void)!::write(status, &failure, sizeof failure);
        ::_exit(127);
    }
    LimitHelperChild(life);
    ::execv(argv[0], argv);
    const int failure = errno;
    (void)!::write(status, &failure, sizeof failure);
    ::_exit(127);
}

LaunchedChild Launch(const std::string& program, const std::vector<std::string>& arguments,
                     HelperLife life) {
    LaunchedChild child;
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    int input[2] = {-1, -1};
    int output[2] = {-1, -1};
    int errors[2] = {-1, -1};
    int status[2] = {-1, -1};
    const auto closeChildEnds = [&] {
        for (int* end : {&input[1], &output[1], &errors[1], &status[1]}) {
            CloseIfOpen(*end);
        }
    };
    const bool made = ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, input) == 0 &&
                      ::pipe2(output, O_CLOEXEC) == 0 && ::pipe2(errors, O_CLOEXEC) == 0 &&
                      ::pipe2(status, O_CLOEXEC) == 0;
    if (made) {
        child.pid = ::fork();
    }
    if (child.pid == 0) {
        RunChild(input, output, errors, status[1], life, argv.data());
    }
    if (!made || child.pid < 0) {
        child.failure = errno;
    }
    closeChildEnds();
    child.input = input[0];
    child.output = output[0];
    child.errors = errors[0];
    if (child.Started()) {
        int failure = 0;
        ssize_t got = 0;
        while ((got = ::read(status[0], &failure, sizeof failure)) < 0 && errno == EINTR) {
        }
        child.failure = got == ssize_t(sizeof failure) ? failure : 0;
        // glibc's own wrapper lacks C linkage in its header here.
        child.ended = child.failure == 0 ? int(::syscall(SYS_pidfd_open, child.pid, 0)) : -1;
        if (child.failure == 0 && child.ended < 0) {
            child.failure = errno;
        }
    }
    CloseIfOpen(status[0]);
    for (const int descriptor : {child.input, child.output, child.errors}) {
        if (child.failure == 0 && descriptor >= 0 && !MakeNonBlocking(descriptor)) {
            child.failure = errno;
        }
    }
    if (child.failure != 0) {
        const int failure = child.failure;
        child.Kill(0);
        child.failure = failure;
    }
    return child;
}

// One thread for every launch, for the whole run: a long-lived helper is set to end with the
// thread that forked it, which must therefore outlive it; a launch the system holds up holds up
// only the launches after it, never the window.
class Launcher {
public:
    static Launcher& Instance() {
        // Never destroyed: its thread may still be at work when the program ends.
        static Launcher* const launcher = new Launcher;
        return *launcher;
    }
    void Run(std::function<void()> job) {
        {
            const std::lock_guard lock(mutex_);
            jobs_.push_back(std::move(job));
        }
        changed_.notify_one();
    }

private:
    Launcher() {
        std::thread([this] {
            for (;;) {
                std::unique_lock lock(mutex_);
                changed_.wait(lock, [this] { return !jobs_.empty(); });
                std::function<void()> job = std::move(jobs_.front());
                jobs_.pop_front();
                lock.unlock();
                job();
            }
        }).detach();
    }
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::function<void()>> jobs_;
};

} // namespace

LaunchedChild::~LaunchedChild() {
    Kill(0);
}

LaunchedChild::LaunchedChild(LaunchedChild&& other) noexcept {
    *this = std::move(other);
}

LaunchedChild& LaunchedChild::operator=(LaunchedChild&& other) noexcept {
    if (this != &other) {
        Kill(0);
        pid = std::exchange(other.pid, -1);
        input = std::exchange(other.input, -1);
        output = std::exchange(other.output, -1);
        errors = std::exchange(other.errors, -1);
        ended = std::exchange(other.ended, -1);
        failure = std::exchange(other.failure, 0);
    }
    return *this;
}

// A killed child ends at once unless the system holds it (a program on a file system that does
// not answer): one not gone within waitMs is reaped by a thread of its own, never waited for.
void LaunchedChild::Kill(int waitMs) {
    if (pid > 0) {
        ::kill(pid, SIGKILL);
        if (ended >= 0 && waitMs > 0) {
            pollfd end{ended, POLLIN, 0};
            ::poll(&end, 1, waitMs);
        }
        int status = 0;
        if (!Reap(status)) {
            std::thread([child = pid] {
                while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
                }
            }).detach();
            pid = -1;
        }
    }
    CloseAll();
}

bool LaunchedChild::Reap(int& status) {
    if (pid <= 0) {
        return false;
    }
    pid_t reaped = 0;
    while ((reaped = ::waitpid(pid, &status, WNOHANG)) < 0 && errno == EINTR) {
    }
    if (reaped != pid) {
        return false;
    }
    pid = -1;
    return true;
}

void LaunchedChild::CloseAll() {
    for (int* descriptor : {&input, &output, &errors, &ended}) {
        CloseIfOpen(*descriptor);
    }
}

HelperLaunch::HelperLaunch(QObject* receiver, std::string program,
                           std::vector<std::string> arguments, HelperLife life, Landed landed)
    : waiting_(std::make_shared<Waiting>()) {
    waiting_->receiver = receiver;
    waiting_->landed = std::move(landed);
    Launcher::Instance().Run([waiting = waiting_, program = std::move(program),
                              arguments = std::move(arguments), life] {
        auto child = std::make_shared<LaunchedChild>(Launch(program, arguments, life));
        const std::lock_guard lock(waiting->mutex);
        if (waiting->receiver != nullptr) {
            // A child never delivered, its receiver gone first, is ended with the posted call.
            QMetaObject::invokeMethod(
                waiting->receiver, [landed = waiting->landed, child] { landed(std::move(*child)); },
                Qt::QueuedConnection);
        }
    });
}

HelperLaunch::~HelperLaunch() {
    const std::lock_guard lock(waiting_->mutex);
    waiting_->receiver = nullptr;
}
