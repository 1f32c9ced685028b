// The command runner: every command of the window runs here, one at a time, with the wait
// cursor, the progress dialog and its Cancel, and every failure routed to the one error box.
#pragma once

#include <QString>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

class CommandProgress;
class InputFile;
class QWidget;

// How a command ended: run to its end, stopped by the user, or failed with a message.
struct CommandOutcome {
    enum class Kind { Done, Cancelled, Failed };
    Kind kind = Kind::Done;
    std::string message;
};

class CommandRunner {
public:
    // Whether a command shows the wait cursor while it runs: those that may pass through the
    // whole file do.
    enum class Wait { No, Yes };

    // window carries the progress dialog and the error box; view is not painted while a command
    // runs; the reads of file drive the progress dialog.
    CommandRunner(QWidget& window, QWidget& view, InputFile& file);
    CommandRunner(const CommandRunner&) = delete;
    CommandRunner& operator=(const CommandRunner&) = delete;

    // A step that runs after every command, failed or not, in the order added: what shows the
    // command's outcome.
    void AddAfterStep(std::function<void()> step);
    // Runs command, then the steps after it; the first failure among them ends in the error box.
    // Does nothing while another command runs.
    void Run(Wait wait, const std::function<void()>& command);
    // Runs step outside any command on the same route: a failure ends in the error box.
    void RunStep(const std::function<void()>& step);
    bool IsRunning() const { return running_; }
    // Tells the running command's progress dialog that done of total is done, for a command that
    // reads on a reader of its own; throws ECancelled once the user cancelled.
    void Progressed(std::uint64_t done, std::uint64_t total);
    // How the command run last ended; the steps after it can tell it.
    const CommandOutcome& LastOutcome() const { return lastOutcome_; }
    // How long a command runs before its progress dialog comes up.
    void SetProgressDelay(std::chrono::milliseconds delay) { progressDelay_ = delay; }

    // The error box's text: the message as a sentence, shown as the screen shows bytes.
    static QString ErrorBoxText(std::string_view message);
    // The program file's name, cut at its first ".", the first character kept and the rest in
    // lower case: the caption of the error box and of the progress dialog.
    static QString ApplicationTitle(const QString& programFile);

private:
    void ShowErrorBox(std::string_view message);

    QWidget& window_;
    QWidget& view_;
    InputFile& file_;
    std::vector<std::function<void()>> afterSteps_;
    std::chrono::milliseconds progressDelay_{500};
    bool running_ = false;
    CommandProgress* progress_ = nullptr;
    CommandOutcome lastOutcome_;
};
