// One run of the structure helper: started under its limits, checked in the child before the
// helper runs, timed while it owes an answer, and ended without leaving a process behind.
#include "HelperProcess.h"

#include <QCoreApplication>
#include <QXmlStreamReader>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include "BlockLayout.h"
#include "Errors.h"
#include "HelperProtocol.h"

namespace {

// The sanitizer reserves terabytes of address space up front; an address-space limit would stop
// every sanitized helper at its start.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kLimitAddressSpace = false;
#else
constexpr bool kLimitAddressSpace = true;
#endif

// Outlives a viewer that dies while a one-shot helper draws.
constexpr rlim_t kHelperCpuSeconds = 10;

void WriteError(const char* text) {
    (void)!::write(STDERR_FILENO, text, std::strlen(text));
}

// In the child: the limit that failed, as the helper's one message, and an end before the helper
// runs unlimited. The system's description of the error is a static string, safe to use here.
[[noreturn]] void NotLimited(const char* clause) {
    const char* reason = strerrordesc_np(errno);
    WriteError(clause);
    WriteError(" (");
    WriteError(reason != nullptr ? reason : "unknown error");
    WriteError(")\n");
    ::_exit(kHelperNotLimited);
}

bool SetLimit(int resource, rlim_t value) {
    const rlimit limit{value, value};
    return ::setrlimit(resource, &limit) == 0;
}

// Runs in the child between fork and exec: only calls that are safe there. A long-lived helper
// ends with the viewer rather than by a processor time limit, which its many molecules add up to.
void LimitChild(HelperProcess::Life life) {
    if (kLimitAddressSpace && !SetLimit(RLIMIT_AS, rlim_t(HelperProcess::kMemoryLimitBytes))) {
        NotLimited("its memory limit cannot be set");
    }
    if (life == HelperProcess::Life::LongLived) {
        if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) {
            NotLimited("it cannot be made to end with the viewer");
        }
    } else if (!SetLimit(RLIMIT_CPU, kHelperCpuSeconds)) {
        NotLimited("its processor time limit cannot be set");
    }
    if (!SetLimit(RLIMIT_CORE, 0)) {
        NotLimited("its core dumps cannot be turned off");
    }
}

// The text of the picture's first element named name, among those right under its svg element.
QString TopLevelText(const QByteArray& svg, QLatin1String name) {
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
    return QCoreApplication::applicationDirPath() +
           QStringLiteral("/" SDVIEW_HELPER_FROM_PROGRAM "/sdview-depict");
}

HelperProcess::HelperProcess(QObject* parent) : QObject(parent) {
    timeLimit_.setSingleShot(true);
    connect(&timeLimit_, &QTimer::timeout, this, [this] {
        Fail(QStringLiteral("The drawing took longer than %1 seconds and was stopped.")
                 .arg(timeLimit_.interval() / 1000));
    });
    connect(&process_, &QProcess::readyReadStandardOutput, this, [this] {
        if (!over_) {
            emit OutputReady();
        }
    });
    connect(&process_, &QProcess::readyReadStandardError, this, &HelperProcess::KeepErrors);
    connect(&process_, &QProcess::finished, this, &HelperProcess::Finished);
    connect(&process_, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart) {
            Fail(NotStarted(process_.program(), {}));
        }
    });
}

HelperProcess::~HelperProcess() {
    over_ = true;
    process_.disconnect();
    if (process_.state() != QProcess::NotRunning) {
        process_.kill();
        process_.waitForFinished(kEndWaitMs);
    }
}

bool HelperProcess::Start(const QString& program, const QStringList& arguments, Life life) {
    life_ = life;
    process_.setProgram(program);
    process_.setArguments(arguments);
    process_.setChildProcessModifier([life] { LimitChild(life); });
    process_.start();
    return !over_;
}

void HelperProcess::Ask(std::string_view bytes) {
    if (over_) {
        return;
    }
    process_.write(bytes.data(), qint64(bytes.size()));
    timeLimit_.start(TimeLimitMs());
}

void HelperProcess::CloseInput() {
    process_.closeWriteChannel();
}

void HelperProcess::Answered() {
    answered_ = true;
    timeLimit_.stop();
}

QByteArray HelperProcess::ReadOutput() {
    return process_.readAllStandardOutput();
}

void HelperProcess::End() {
    over_ = true;
    timeLimit_.stop();
    if (process_.state() == QProcess::NotRunning) {
        deleteLater();
        return;
    }
    connect(&process_, &QProcess::finished, this, &QObject::deleteLater);
    process_.kill();
}

// A long-lived helper's first answer waits for its warm-up as well.
int HelperProcess::TimeLimitMs() const {
    return life_ == Life::LongLived && !answered_ ? 2 * kTimeLimitMs : kTimeLimitMs;
}

void HelperProcess::KeepErrors() {
    const QByteArray more = process_.readAllStandardError();
    errors_ += more.left(qsizetype(kMaxReasonBytes) - errors_.size());
}

void HelperProcess::Finished(int exitCode, QProcess::ExitStatus status) {
    KeepErrors();
    const std::string_view reason =
        OneLineReason({errors_.constData(), std::size_t(errors_.size())});
    if (status == QProcess::CrashExit) {
        Fail(QStringLiteral("The drawing stopped unexpectedly: the helper program crashed."));
    } else if (exitCode == kHelperNotLimited) {
        Fail(NotStarted(process_.program(), reason));
    } else if (exitCode != kHelperDone) {
        Fail(CannotBeDrawn(reason.empty() ? "the helper program ended with status " +
                                                std::to_string(exitCode) + " and gave no reason"
                                          : std::string(reason)));
    } else if (life_ == Life::LongLived) {
        Fail(CannotBeDrawn("the helper program ended without answering"));
    } else if (!over_) {
        over_ = true;
        timeLimit_.stop();
        emit Done();
    }
}

// The first failure is told; the helper is killed where it still runs.
void HelperProcess::Fail(const QString& sentence) {
    if (over_) {
        return;
    }
    over_ = true;
    timeLimit_.stop();
    if (process_.state() != QProcess::NotRunning) {
        process_.kill();
    }
    emit Failed(sentence);
}
