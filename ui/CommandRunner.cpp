// The command runner: the wait cursor, the progress dialog with Cancel, and the failure route.
#include "CommandRunner.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QWidget>
#include <algorithm>
#include <exception>
#include <memory>
#include <new>
#include <optional>
#include <string>

#include "BlockLayout.h"
#include "CancelProgress.h"
#include "Errors.h"
#include "text/InputFile.h"
#include "text/TextRules.h"

namespace {

QString Caption() {
    return CommandRunner::ApplicationTitle(QCoreApplication::applicationFilePath());
}

// The wait cursor over the whole program for as long as it lives, failures included.
class BusyCursor {
public:
    BusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~BusyCursor() { QApplication::restoreOverrideCursor(); }
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;
};

CommandOutcome Failed(std::string message) {
    return {CommandOutcome::Kind::Failed, std::move(message)};
}

// How the step ended, with the message of the failure it ended with.
CommandOutcome OutcomeOf(const std::function<void()>& step) {
    try {
        step();
        return {};
    } catch (const std::bad_alloc&) {
        return Failed(EOutOfMemory().Message());
    } catch (const ECancelled&) {
        return {CommandOutcome::Kind::Cancelled, {}};
    } catch (const Exception& failure) {
        return Failed(failure.Message());
    } catch (const std::exception& failure) {
        return Failed(failure.what());
    } catch (...) {
        return Failed("Unexpected failure");
    }
}

// The message for the error box, or none: the user asked for a stop, and there is nothing to tell.
std::optional<std::string> FailureOf(const std::function<void()>& step) {
    CommandOutcome outcome = OutcomeOf(step);
    if (outcome.kind != CommandOutcome::Kind::Failed) {
        return std::nullopt;
    }
    return std::move(outcome.message);
}

} // namespace

// While a command reads the file: after a delay, a modal dialog with the share of the file read
// and a Cancel button (Esc too); cancelling throws ECancelled out of the read in progress.
class CommandProgress {
public:
    CommandProgress(QWidget& parent, InputFile& file, std::chrono::milliseconds delay)
        : parent_(parent), file_(file), delay_(delay) {
        started_.start();
        file_.SetReadObserver(
            [this](std::uint64_t offset, std::uint64_t size) { BlockRead(offset, size); });
    }
    ~CommandProgress() { file_.SetReadObserver(nullptr); }
    CommandProgress(const CommandProgress&) = delete;
    CommandProgress& operator=(const CommandProgress&) = delete;

    void BlockRead(std::uint64_t offset, std::uint64_t size) {
        if (dialog_ == nullptr) {
            if (started_.elapsed() < delay_.count()) {
                return;
            }
            Show(size);
        }
        if (size > 0) {
            dialog_->ShowPercent(WholePercent(offset, size));
        }
        QCoreApplication::processEvents();
        if (dialog_->wasCanceled()) {
            throw ECancelled();
        }
    }

private:
    // The command runs on the window's thread: the dialog comes up by the delay kept here.
    void Show(std::uint64_t size) {
        dialog_ = std::make_unique<CancelProgress>(
            parent_,
            CancelProgress::Look{QStringLiteral("ProgressDialog"), Caption(),
                                 QStringLiteral("Reading the file..."), Qt::ApplicationModal},
            std::chrono::milliseconds(0), size > 0);
    }

    QWidget& parent_;
    InputFile& file_;
    std::chrono::milliseconds delay_;
    QElapsedTimer started_;
    std::unique_ptr<CancelProgress> dialog_;
};

CommandRunner::CommandRunner(QWidget& window, QWidget& view, InputFile& file)
    : window_(window), view_(view), file_(file) {}

void CommandRunner::AddAfterStep(std::function<void()> step) {
    afterSteps_.push_back(std::move(step));
}

// A long command shows its progress and can be cancelled; the view is not painted before it
// ends, and no other command starts meanwhile. The wait cursor, where asked for, ends with the
// command, before any error box.
void CommandRunner::Run(Wait wait, const std::function<void()>& command) {
    if (running_) {
        return;
    }
    running_ = true;
    view_.setUpdatesEnabled(false);
    {
        CommandProgress progress(window_, file_, progressDelay_);
        progress_ = &progress;
        lastOutcome_ = OutcomeOf([&] {
            std::optional<BusyCursor> busy;
            if (wait == Wait::Yes) {
                busy.emplace();
            }
            command();
        });
    }
    progress_ = nullptr;
    view_.setUpdatesEnabled(true);
    running_ = false;
    std::optional<std::string> failure;
    if (lastOutcome_.kind == CommandOutcome::Kind::Failed) {
        failure = lastOutcome_.message;
    }
    for (const std::function<void()>& step : afterSteps_) {
        std::optional<std::string> stepFailure = FailureOf(step);
        if (!failure) {
            failure = std::move(stepFailure);
        }
    }
    if (failure) {
        ShowErrorBox(*failure);
    }
}

void CommandRunner::Progressed(std::uint64_t done, std::uint64_t total) {
    if (progress_ != nullptr) {
        progress_->BlockRead(done, total);
    }
}

void CommandRunner::RunStep(const std::function<void()>& step) {
    if (const std::optional<std::string> failure = FailureOf(step)) {
        ShowErrorBox(*failure);
    }
}

QString CommandRunner::ErrorBoxText(std::string_view message) {
    return DecodeForScreen(AsSentence(message));
}

QString CommandRunner::ApplicationTitle(const QString& programFile) {
    const QString name = programFile.mid(programFile.lastIndexOf(u'/') + 1);
    const QString stem = name.left(name.indexOf(u'.'));
    return stem.left(1) + stem.mid(1).toLower();
}

void CommandRunner::ShowErrorBox(std::string_view message) {
    QMessageBox box(QMessageBox::Critical, Caption(), ErrorBoxText(message), QMessageBox::Ok,
                    &window_);
    box.exec();
}
