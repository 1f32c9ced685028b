// The command runner alone: the failure route to the one error box, the wait cursor, the view
// held unpainted while a command runs, and the error box's text and caption.
#include <QWidget>
#include <new>
#include <stdexcept>

#include "CommandRunner.h"
#include "Errors.h"
#include "MainTestSupport.h"
#include "text/InputFile.h"

using maintest::ErrorBoxRecorder;
using maintest::ErrorBoxSeen;

namespace {

// Puts commands through a CommandRunner and checks what the user is left with: the boxes shown,
// the cursor and a view that paints again. A command usually goes in through BoxesOf, which
// returns the boxes it caused, while two steps registered in SetUp log their names in afterSteps_.
// GoogleTest builds a new fixture for each test, so that log and afterStepFails_ carry over only
// between runs within one test. The two text tests at the end call static functions and need no
// window.
class CommandRunnerTest : public ::testing::Test {
protected:
    // The second step logs its name before it may throw, so the log shows that it was reached even
    // where it fails.
    void SetUp() override {
        window_.show();
        runner_.AddAfterStep([this] { afterSteps_.push_back("first"); });
        runner_.AddAfterStep([this] {
            afterSteps_.push_back("second");
            if (afterStepFails_) {
                throw EOutOfResources("after step failed");
            }
        });
    }

    // The recorder has to exist before Run, as the boxes come up during that call.
    std::vector<ErrorBoxSeen> BoxesOf(CommandRunner::Wait wait,
                                      const std::function<void()>& command) {
        ErrorBoxRecorder recorder;
        runner_.Run(wait, command);
        return recorder.Seen();
    }

    // Qt returns null when no override cursor is set, hence the check before the shape is read.
    static bool WaitCursorOn() {
        const QCursor* cursor = QApplication::overrideCursor();
        return cursor != nullptr && cursor->shape() == Qt::WaitCursor;
    }

    QWidget window_;
    // Owned by window_ as its Qt parent, which deletes it; the reference must not be used to
    // delete it again.
    QWidget& view_ = *new QWidget(&window_);
    InputFile file_;
    // Members are built in the order of their declaration, so the window, view and file must stay
    // above the runner that is given them.
    CommandRunner runner_{window_, view_, file_};
    std::vector<std::string> afterSteps_;
    bool afterStepFails_ = false;
};

TEST_F(CommandRunnerTest, EveryFailureOfACommandOrOfTheStepsAfterItReachesTheOneErrorBox) {
    struct Case {
        const char* name;
        std::function<void()> command;
        bool afterStepFails;
        std::vector<QString> shown;
    };
    // In the last row both the command and the second step throw, and only the command's message
    // is shown.
    const Case cases[] = {
        {"ran to its end", [] {}, false, {}},
        {"ours", [] { throw EInOutError(kFileNotFound); }, false, {"File not found."}},
        {"out of memory", [] { throw std::bad_alloc(); }, false, {"Out of memory."}},
        {"a library's", [] { throw std::runtime_error("not ours"); }, false, {"not ours."}},
        {"anything else", [] { throw 7; }, false, {"Unexpected failure."}},
        {"cancelled", [] { throw ECancelled(); }, false, {}},
        {"a step after it", [] {}, true, {"after step failed."}},
        {"the command's first", [] { throw EConvertError("first"); }, true, {"first."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The fixture is shared by all rows, so the log is emptied or the names of earlier runs
        // would pile up.
        afterSteps_.clear();
        afterStepFails_ = c.afterStepFails;
        std::vector<QString> shown;
        for (const ErrorBoxSeen& seen : BoxesOf(CommandRunner::Wait::Yes, c.command)) {
            shown.push_back(seen.text);
            EXPECT_EQ(seen.caption, "ui_tests");
            EXPECT_TRUE(seen.critical);
            EXPECT_TRUE(seen.okOnly);
            // The command ran with Wait::Yes, so its cursor must be gone before the box opens, not
            // merely after Run returns.
            EXPECT_FALSE(seen.busyCursorWhileShown);
        }
        EXPECT_EQ(shown, c.shown);
        // Every step after the command runs, whatever failed.
        EXPECT_EQ(afterSteps_, (std::vector<std::string>{"first", "second"}));
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
        EXPECT_TRUE(view_.updatesEnabled());
        EXPECT_FALSE(runner_.IsRunning());
    }
}

TEST_F(CommandRunnerTest, TheWaitCursorAndTheHeldViewLastAsLongAsTheCommand) {
    for (const CommandRunner::Wait wait : {CommandRunner::Wait::No, CommandRunner::Wait::Yes}) {
        for (const bool fails : {false, true}) {
            SCOPED_TRACE(testing::Message()
                         << "waits " << (wait == CommandRunner::Wait::Yes) << " fails " << fails);
            bool cursorOn = !WaitCursorOn();
            // Starts as true so that a command that never ran fails the held view check below.
            bool painted = true;
            BoxesOf(wait, [&] {
                cursorOn = WaitCursorOn();
                painted = view_.updatesEnabled();
                if (fails) {
                    throw EConvertError("x");
                }
            });
            EXPECT_EQ(cursorOn, wait == CommandRunner::Wait::Yes);
            EXPECT_FALSE(painted);
            EXPECT_EQ(QApplication::overrideCursor(), nullptr);
            EXPECT_TRUE(view_.updatesEnabled());
        }
    }
}

// The inner command is dropped, not queued: it has not run even when the outer Run returns, and
// the after steps run once, not twice.
TEST_F(CommandRunnerTest, NoCommandStartsWhileAnotherRuns) {
    std::vector<std::string> ran;
    BoxesOf(CommandRunner::Wait::No, [&] {
        ran.push_back("outer");
        EXPECT_TRUE(runner_.IsRunning());
        runner_.Run(CommandRunner::Wait::No, [&] { ran.push_back("inner"); });
    });
    EXPECT_EQ(ran, std::vector<std::string>{"outer"});
    EXPECT_EQ(afterSteps_, (std::vector<std::string>{"first", "second"}));
}

TEST_F(CommandRunnerTest, AStepOutsideACommandTakesTheSameRoute) {
    ErrorBoxRecorder recorder;
    runner_.RunStep([] { throw std::bad_alloc(); });
    runner_.RunStep([] {});
    // Stops the test here if there is no box, since the next line reads the first one.
    ASSERT_EQ(recorder.Seen().size(), 1u);
    EXPECT_EQ(recorder.Seen()[0].text, "Out of memory.");
}

TEST(CommandRunnerText, ErrorBoxTextIsTheMessageAsASentenceDecodedAsTheScreenDoes) {
    struct Case {
        std::string message;
        const char* shown;
    };
    // In these rows an ending at '/' (0x2F) or above gets a full stop, while '.' (0x2E) and the
    // lower '-', '!', quote and space get none; an empty message stays empty. In the last row the
    // lone byte E4 is not valid UTF-8, so it becomes the character U+00E4, which is C3 A4 in
    // UTF-8.
    const Case cases[] = {
        {"File not found", "File not found."},
        {"I/O error 104", "I/O error 104."},
        {"'abc' is not a valid integer value", "'abc' is not a valid integer value."},
        {"ends/", "ends/."},
        {"ends.", "ends."},
        {"ends-", "ends-"},
        {"ends!", "ends!"},
        {"ends ", "ends "},
        {"", ""},
        {"'\xc3\xa4'", "'\xc3\xa4'"},
        {"\xc3\xa4", "\xc3\xa4."},
        // Not UTF-8: byte for byte, as the view shows such a line.
        {"'\xe4'", "'\xc3\xa4'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        EXPECT_EQ(CommandRunner::ErrorBoxText(c.message), QString::fromUtf8(c.shown));
    }
}

TEST(CommandRunnerText, ApplicationTitleIsTheProgramNameCutAtItsFirstDot) {
    struct Case {
        const char* programFile;
        const char* title;
    };
    // The first letter keeps its case and the rest become lower case: "SDVIEW.EXE" gives "Sdview",
    // but "sdview" stays as it is. The dot in the folder "a.b" does not count, a name that starts
    // with a dot gives an empty title, and a colon does not split the name.
    const Case cases[] = {
        {"/usr/bin/sdview", "sdview"},   {"/opt/kelmi/SDVIEW.EXE", "Sdview"},
        {"/home/a.b/Sd.View.bin", "Sd"}, {"SdView", "Sdview"},
        {"/usr/bin/.hidden", ""},        {"/a\\b/x:y", "x:y"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.programFile);
        EXPECT_EQ(CommandRunner::ApplicationTitle(c.programFile), c.title);
    }
}

} // namespace
