// One run of the structure helper: started under its limits off the window's thread, checked in
// the child before the helper runs, watched through its descriptors, timed while it owes an
// answer, and ended without leaving a process behind.
#include "HelperProcess.h"

#include <QCoreApplication>
#include <QFile>
#include <QXmlStreamReader>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

#include "BlockLayout.h"
#include "Errors.h"
#include "HelperLimits.h"
#include "HelperProtocol.h"

namespace {

// The text of the picture's first element named name, among those right under its svg element.
QString TopLevelText(const QByteArray& svg, QLatin1String name) {
    // Only svg is entered; any other element that does not match is skipped with all it holds, so
    // a desc inside a group is not found. Without a match the text is empty.
    QXmlStreamReader reader(svg);
    while (reader.readNextStartElement()) {
        if (reader.name() == name) {
            return reader.readElementText();
        }
        if (reader.name() != QLatin1String("svg")) {
            reader.skipCurrentElement();
        }
    }
    return {};
}

QString NotStarted(const QString& program, std::string_view reason) {
    std::string clause = "the helper program " + program.toStdString() + " does not start";
    if (!reason.empty()) {
        clause += ": " + std::string(reason);
    }
    return CannotBeDrawn(clause);
}

} // namespace

QString CannotBeDrawn(std::string_view reason) {
    return DecodeForScreen(AsSentence("The structure cannot be drawn: " + std::string(reason)));
}

QString PictureDescription(const QByteArray& svg) {
    return TopLevelText(svg, QLatin1String("desc"));
}

QString PictureSmiles(const QByteArray& svg) {
    return TopLevelText(svg, QLatin1String("metadata"));
}

QString HelperProcess::DefaultProgram() {
    // The path starts from the program's own directory, so the working directory does not matter.
    return QCoreApplication::applicationDirPath() +
           QStringLiteral("/" SDVIEW_HELPER_FROM_PROGRAM "/sdview-depict");
}

HelperProcess::HelperProcess(QObject* parent) : QObject(parent) {
    timeLimit_.setSingleShot(true);
    // The sentence reads the interval from the timer, so it names the limit in force, the doubled
    // first one included.
    connect(&timeLimit_, &QTimer::timeout, this, [this] {
        Fail(QStringLiteral("The drawing took longer than %1 seconds and was stopped.")
                 .arg(timeLimit_.interval() / 1000));
    });
}

// Dropping the launch keeps Landed from being called on a dead object. Kill waits at most
// kEndWaitMs and leaves a child still not gone to a thread that reaps it.
HelperProcess::~HelperProcess() {
    over_ = true;
    launch_.reset();
    child_.Kill(kEndWaitMs);
}

// Returns before there is a child: Landed comes later through the event loop, and Ask and
// CloseInput may be called in between.
void HelperProcess::Start(const QString& program, const QStringList& arguments, Life life) {
    life_ = life;
    program_ = program;
    std::vector<std::string> words;
    for (const QString& argument : arguments) {
        words.push_back(QFile::encodeName(argument).toStdString());
    }
    launch_ = std::make_unique<HelperLaunch>(
        this, QFile::encodeName(program).toStdString(), std::move(words),
        life == Life::LongLived ? HelperLife::LongLived : HelperLife::OneShot,
        [this](LaunchedChild child) { Landed(std::move(child)); });
}

// The child runs, or why it does not: what was asked meanwhile is written now.
void HelperProcess::Landed(LaunchedChild child) {
    launch_.reset();
    // The time limit can run out while the launch is still under way. The child that lands
    // afterwards is killed as the local object goes out of scope.
    if (over_) {
        return;
    }
    if (!child.Started()) {
        // For a missing program or one that may not be run, the sentence gives only its path;
        // other failures add the system's text.
        Fail(NotStarted(program_, child.failure == ENOENT || child.failure == EACCES
                                      ? std::string_view()
                                      : std::string_view(std::strerror(child.failure))));
        return;
    }
    child_ = std::move(child);
    const auto watch = [this](int descriptor, QSocketNotifier::Type type,
                              void (HelperProcess::*step)()) {
        auto* notifier = new QSocketNotifier(descriptor, type, this);
        connect(notifier, &QSocketNotifier::activated, this, [this, step] { (this->*step)(); });
        return notifier;
    };
    inputReady_ = watch(child_.input, QSocketNotifier::Write, &HelperProcess::Flush);
    // A socket with room is always ready for writing, so this notifier would fire without pause;
    // Flush turns it on only while the socket is full.
    inputReady_->setEnabled(false);
    outputReady_ = watch(child_.output, QSocketNotifier::Read, &HelperProcess::ReadMore);
    errorsReady_ = watch(child_.errors, QSocketNotifier::Read, &HelperProcess::KeepErrors);
    endedReady_ = watch(child_.ended, QSocketNotifier::Read, &HelperProcess::ChildEnded);
    Flush();
}

void HelperProcess::Ask(std::string_view bytes) {
    if (over_) {
        return;
    }
    unsent_.append(bytes.data(), qsizetype(bytes.size()));
    // Each call starts the limit afresh, and it runs during the launch too.
    timeLimit_.start(TimeLimitMs());
    Flush();
}

void HelperProcess::CloseInput() {
    closeInput_ = true;
    Flush();
}

// A helper gone fails the write; its end, which tells why, follows.
void HelperProcess::Flush() {
    // Until the child lands, bytes stay in unsent_ and the notifiers do not exist yet; Landed
    // calls Flush again.
    if (child_.input < 0) {
        return;
    }
    while (!unsent_.isEmpty()) {
        const ssize_t sent = ::send(child_.input, unsent_.constData(), std::size_t(unsent_.size()),
                                    MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent < 0 && errno == EINTR) {
            continue;
        }
        if (sent < 0) {
            // A full socket waits for the notifier. After any other error the notifier stays off,
            // and ChildEnded does the telling.
            inputReady_->setEnabled(errno == EAGAIN || errno == EWOULDBLOCK);
            return;
        }
        // A send may take only part: 300 of 1000 bytes leaves 700 for the next round.
        unsent_.remove(0, qsizetype(sent));
    }
    inputReady_->setEnabled(false);
    // Reached only once unsent_ is empty, so the helper reads everything asked before it meets the
    // end of its input.
    if (closeInput_) {
        ::shutdown(child_.input, SHUT_WR);
    }
}

// For the caller to call once it has a whole answer, since this class does not look into the
// output. It also ends the longer first limit.
void HelperProcess::Answered() {
    answered_ = true;
    timeLimit_.stop();
}

// Hands over all the bytes gathered and empties the buffer, so each byte is given out once.
QByteArray HelperProcess::ReadOutput() {
    return std::exchange(output_, {});
}

// Reads until the pipe is empty or closed, then emits one signal for the whole batch. Once the run
// is over, bytes are still read but not announced.
void HelperProcess::ReadMore() {
    char block[65536];
    bool more = false;
    for (;;) {
        const ssize_t got = ::read(child_.output, block, sizeof block);
        if (got > 0) {
            output_.append(block, qsizetype(got));
            more = true;
            continue;
        }
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got == 0) {
            // A pipe at its end stays readable, so the notifier would fire forever.
            outputReady_->setEnabled(false);
        }
        break;
    }
    if (more && !over_) {
        emit OutputReady();
    }
}

// Only the start is kept; the rest is read and let go, so that the helper never waits on it.
void HelperProcess::KeepErrors() {
    char block[4096];
    for (;;) {
        const ssize_t got = ::read(child_.errors, block, sizeof block);
        if (got > 0) {
            // With room for 10 bytes and 4096 read, 10 are kept. errors_ never passes
            // kMaxReasonBytes, so the length cannot turn negative, which append would take as a
            // request to measure the text itself.
            errors_.append(block,
                           std::min(qsizetype(got), qsizetype(kMaxReasonBytes) - errors_.size()));
            continue;
        }
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got == 0) {
            errorsReady_->setEnabled(false);
        }
        break;
    }
}

// What the child wrote before it ended is read before its end is told.
void HelperProcess::ChildEnded() {
    int status = 0;
    if (!child_.Reap(status)) {
        return;
    }
    // The descriptor stays readable after the end. Reap has also cleared the pid, so no later kill
    // can hit another process given the same number.
    endedReady_->setEnabled(false);
    ReadMore();
    KeepErrors();
    // Tested after the reading, because a slot on OutputReady may have called Answered or End.
    if (forgotten_) {
        deleteLater();
    } else if (!over_) {
        Finished(status);
    }
}

// Gives the object up: it deletes itself and emits neither Done nor Failed afterwards. With no
// child running it goes at the next turn of the event loop; otherwise the child is killed and
// ChildEnded reaps it before the deletion, so the window does not wait.
void HelperProcess::End() {
    over_ = true;
    forgotten_ = true;
    timeLimit_.stop();
    if (!child_.Started()) {
        launch_.reset();
        deleteLater();
        return;
    }
    ::kill(child_.pid, SIGKILL);
}

// A long-lived helper's first answer waits for its warm-up as well.
int HelperProcess::TimeLimitMs() const {
    return life_ == Life::LongLived && !answered_ ? 2 * kTimeLimitMs : kTimeLimitMs;
}

void HelperProcess::Finished(int status) {
    const std::string_view reason =
        OneLineReason({errors_.constData(), std::size_t(errors_.size())});
    const int exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    // The kills in Fail and End set over_ first and so do not lead here; a death by signal at this
    // point was not this object's doing.
    if (!WIFEXITED(status)) {
        Fail(QStringLiteral("The drawing stopped unexpectedly: the helper program crashed."));
    } else if (exitCode == kHelperNotLimited) {
        Fail(NotStarted(program_, reason));
    } else if (exitCode != kHelperDone) {
        Fail(CannotBeDrawn(reason.empty() ? "the helper program ended with status " +
                                                std::to_string(exitCode) + " and gave no reason"
                                          : std::string(reason)));
    } else if (life_ == Life::LongLived) {
        // A long-lived helper is not expected to end by itself, so even a successful exit status
        // counts as a failure; only a one-shot run reaches Done.
        Fail(CannotBeDrawn("the helper program ended without answering"));
    } else {
        over_ = true;
        timeLimit_.stop();
        emit Done();
    }
}

// The first failure is told; the helper is killed where it still runs, and reaped as it ends.
void HelperProcess::Fail(const QString& sentence) {
    if (over_) {
        return;
    }
    over_ = true;
    timeLimit_.stop();
    if (child_.Started()) {
        ::kill(child_.pid, SIGKILL);
    }
    // Comes last, when the state is settled, since a slot may call End at once. The child is still
    // held, so ChildEnded reaps it without telling anything more.
    emit Failed(sentence);
}
