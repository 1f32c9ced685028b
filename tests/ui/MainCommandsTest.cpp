// The window's commands through their buttons, menu items and shortcuts, with the error box.
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QListView>
#include <QMimeData>
#include <QProgressBar>
#include <QProgressDialog>
#include <QRadioButton>
#include <QScreen>
#include <QSet>
#include <QTemporaryDir>
#include <chrono>
#include <cstdio>
#include <filesystem>

#include <sys/stat.h>

#include "../core/Compressors.h"
#include "AccessibleEvents.h"
#include "MainTestSupport.h"

using maintest::ErrorBoxRecorder;
using maintest::FileDialogAnswer;
using maintest::ModalHandler;
using Lines = std::vector<std::string>;

namespace {

// The three records differ where the searches need it: "12" occurs only in the value of kRecord2,
// "1" in those of kRecord1 and kRecord2, and kRecord2 writes its field name in capitals after ">
// ". Each is four lines, so a record and its line count are easy to tell apart from the whole
// file.
const Lines kRecord1 = {"first", "<dtag_nr>", "A1", "$$$$"};
const Lines kRecord2 = {"second", "> <DTAG_NR>", "x12y", "$$$$"};
const Lines kRecord3 = {"third", "<dtag_nr>", "B3", "$$$$"};

// Ends every line with CR LF, the last one too, so the byte count can be worked out by hand: the
// three records above give 28 + 33 + 28 = 89 bytes, which the status line test compares with the
// size on show.
std::string Joined(const std::vector<Lines>& records) {
    std::string bytes;
    for (const Lines& record : records) {
        for (const std::string& line : record) {
            bytes += line + "\r\n";
        }
    }
    return bytes;
}

// Gives each test a temporary folder with an SD file of three records, one of a single record and
// a text file of ten lines, on top of the window of ShownForm. The helpers run a command inside an
// object that answers or records the modal boxes, because such a box holds the command up until it
// is closed.
class MainCommands : public maintest::ShownForm {
protected:
    // Some tests call this again between their cases. That works because Write replaces a file's
    // old content, so the folder is back to the same three files each time.
    void SetUp() override {
        ShownForm::SetUp();
        Write("records.sdf", Joined({kRecord1, kRecord2, kRecord3}));
        Write("other.sdf", Joined({{"other", "$$$$"}}));
        std::string text;
        for (int i = 1; i <= 10; ++i) {
            text += "line " + std::to_string(i) + "\r\n";
        }
        Write("ten.txt", text);
    }

    // Opens without text mode, so the bytes reach the disk as given, and WriteOnly empties a file
    // that is already there. The QFile closes on return, so the content is complete before a
    // command reads it. A failed assertion leaves this helper, not the test that called it.
    void Write(const char* name, const std::string& bytes) {
        QFile file(folder_.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes.data(), qint64(bytes.size()));
    }
    QString PathOf(const char* name) { return folder_.filePath(name); }

    // Runs trigger while a file dialog is answered with path (Cancel when empty).
    std::vector<QString> AnswerDialog(const QString& path, const std::function<void()>& trigger) {
        // The answer has to exist before trigger runs and until it ends: the modal dialog comes up
        // inside trigger, which does not return before the dialog is closed. The result holds the
        // names of the dialogs that came up, and is empty if none did.
        FileDialogAnswer answer(path);
        trigger();
        return answer.Asked();
    }
    // Looks at the first letter alone: "S" presses Ctrl+S and opens as an SD file, anything else
    // presses Ctrl+T and opens as text. It checks nothing itself, so a caller sees from the title,
    // the view or the status whether the file opened.
    void OpenBy(const char* shortcutKeyName, const char* fileName) {
        const int key = shortcutKeyName[0] == 'S' ? Qt::Key_S : Qt::Key_T;
        AnswerDialog(PathOf(fileName), [&] { PressOnForm(key, Qt::ControlModifier); });
    }
    // Clears the field first, so the text replaces what was there, then sends real key presses,
    // which pass through the field's own key handling as a user's would.
    void Type(const char* editName, const QString& text) {
        auto& edit = Get<QLineEdit>(editName);
        edit.clear();
        QTest::keyClicks(&edit, text);
    }
    // Records the error boxes that come up while trigger runs. An empty result means the command
    // ended without one, which several tests check for.
    std::vector<maintest::ErrorBoxSeen> ErrorsOf(const std::function<void()>& trigger) {
        ErrorBoxRecorder recorder;
        trigger();
        return recorder.Seen();
    }

    QTemporaryDir folder_;
};

// The window's view, watched while a command appends to it.
class WatchedForm : public TForm1 {
public:
    // Runs onAppend before every line the core appends.
    std::function<void()> onAppend = [] {};

protected:
    // Puts the wrapper between the commands and the real view: whatever the form does through
    // View() passes through watched_.
    LineView& View() override { return watched_; }

private:
    class Watched : public LineView {
    public:
        // Keeps just the reference. The wrapper is made while the form is still under
        // construction, so nothing of the form may be used here.
        Watched(WatchedForm& form) : form_(form) {}
        void Clear() override { Inner().Clear(); }
        void Append(std::string_view line) override {
            // Runs before the line is passed on, so a callback that throws keeps the line out of
            // the view and its exception leaves through the command that was appending.
            form_.onAppend();
            Inner().Append(line);
        }
        std::size_t Count() const override { return Inner().Count(); }
        std::string_view Get(std::size_t i) const override { return Inner().Get(i); }

    private:
        // The qualified call picks TForm1's own view. A plain View() would come back to this
        // wrapper through the override and recurse without end.
        LineView& Inner() const { return form_.TForm1::View(); }
        WatchedForm& form_;
    };
    // Built after the TForm1 base. A call of View() from the base's constructor therefore reaches
    // TForm1's version and not this member before it exists.
    Watched watched_{*this};
};

// Swaps the fixture's window for a WatchedForm, so that a test can look at, or break, a command at
// the moment it appends a line.
class WatchedCommands : public MainCommands {
protected:
    void SetUp() override {
        MainCommands::SetUp();
        auto watched = std::make_unique<WatchedForm>();
        // Taken before the move, because form_ hands out a TForm1 and the tests need onAppend.
        // form_ owns the window; this pointer is good for as long as form_ holds that same window.
        watched_ = watched.get();
        form_ = std::move(watched);
        form_->show();
        // The window that was active before has just been destroyed, and OpenBy works by shortcut,
        // so the new window has to become the active one.
        Activate();
    }
    WatchedForm* watched_ = nullptr;
};

// Opening an SD file and "Next Record" read a single record and keep the normal cursor; the other
// commands may read far and must show the wait cursor at each line they append. Afterwards no
// override cursor may be left.
TEST_F(WatchedCommands, CommandsThatMayPassThroughTheFileShowTheWaitCursorWhileTheyRun) {
    struct Case {
        const char* command;
        std::function<void()> run;
        bool waits;
    };
    const Case cases[] = {
        {"Open SD File", [&] { OpenBy("S", "records.sdf"); }, false},
        {"Next Record", [&] { Click("pb_Next"); }, false},
        {"Go!", [&] { Click("pb_RecordNo"); }, true},
        {"Find!", [&] { Click("pb_Find"); }, true},
        {"Open Text File", [&] { OpenBy("T", "ten.txt"); }, true},
        {"Display Text", [&] { Click("pbDisplayText"); }, true},
    };
    Type("eb_FieldName", "dtag");
    Type("eb_Content", "12");
    // The cases share one window and build on each other: "Next Record", "Go!" and "Find!" need
    // the SD file opened first, and "Display Text" the text file opened just before it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        std::vector<bool> waited;
        // Samples the cursor once per appended line. Looking after the command would be too late,
        // as the cursor is restored by then.
        watched_->onAppend = [&] {
            const QCursor* cursor = QApplication::overrideCursor();
            waited.push_back(cursor != nullptr && cursor->shape() == Qt::WaitCursor);
        };
        c.run();
        // A command that appended nothing would leave an empty list, and the comparison below
        // would hold without having tested anything.
        ASSERT_FALSE(waited.empty());
        // Every sample must agree: a record of four lines is compared with four copies of the
        // expected value, so one line appended under the wrong cursor fails the case.
        EXPECT_EQ(waited, std::vector<bool>(waited.size(), c.waits));
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    }
}

// An exception derived from std::exception shows its own text with a full stop added, "not ours"
// as "not ours."; anything else, here an int, gets a fixed text. Both have to end in one error box
// instead of leaving the event handler.
TEST_F(WatchedCommands, AnyFailureReachesTheErrorBox) {
    OpenBy("S", "records.sdf");
    struct Case {
        std::function<void()> fail;
        QString text;
    };
    const Case cases[] = {
        {[] { throw std::runtime_error("not ours"); }, "not ours."},
        {[] { throw 7; }, "Unexpected failure."},
    };
    for (const Case& c : cases) {
        // Set after the file is open, so the failure hits "Next Record" and not the opening. The
        // callback runs only if there is a line to append; the two records after the first give
        // both cases one.
        watched_->onAppend = c.fail;
        const auto seen = ErrorsOf([&] { Click("pb_Next"); });
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].text, c.text);
    }
}

// The title must already carry the new name when the box appears, the view keeps the old record,
// and the earlier file is closed all the same: the last click fails just as it does when no file
// was ever opened.
TEST_F(MainCommands, AFailedOpenNamesTheFileInTheTitleBeforeTheErrorBox) {
    OpenBy("S", "records.sdf");
    Write("gone.sdf", Joined({kRecord2}));
    std::vector<QString> titlesAtErrorBox;
    std::vector<QString> errors;
    {
        // The file goes away after it was chosen and before it is opened.
        ModalHandler answer([&](QWidget& modal) {
            // One handler serves both modal windows of this command. The file dialog comes first,
            // and the error box follows once the dialog has been accepted and the open has failed.
            if (auto* box = qobject_cast<QMessageBox*>(&modal)) {
                // Read while the box is still up. A title checked after the command could not show
                // which of the two came first.
                titlesAtErrorBox.push_back(form_->windowTitle());
                errors.push_back(box->text());
                QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
                return;
            }
            auto& dialog = static_cast<QFileDialog&>(modal);
            dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))
                ->setText(PathOf("gone.sdf"));
            QTest::mouseClick(dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Open),
                              Qt::LeftButton);
            // The order matters: the dialog accepts the name because the file exists at the click,
            // and this runs inside the dialog's event loop, before the window gets the name back
            // and tries to open it.
            QFile::remove(PathOf("gone.sdf"));
        });
        PressOnForm(Qt::Key_S, Qt::ControlModifier);
    }
    EXPECT_EQ(errors, std::vector<QString>{"File not found."});
    EXPECT_EQ(titlesAtErrorBox, std::vector<QString>{"Kelmi SD/Text Files - gone.sdf"});
    EXPECT_EQ(Shown(), kRecord1);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    const auto seen = ErrorsOf([&] { Click("pb_Next"); });
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].text, "I/O error 104.");
}

// In viewAfter, {} is a view the command cleared before it failed, while {""} is the single empty
// line a new window shows, so the command failed before it touched the view. "Find!" gives both:
// from the file's start the rewind fails first, from here the view is cleared and then the read
// fails.
TEST_F(MainCommands, FailuresBeforeAnyFileShowTheErrorBoxAndRestoreTheCursor) {
    struct Case {
        const char* button;
        bool fromStart;
        const char* message;
        Lines viewAfter;
    };
    // The Record menu's items: those that go from the file's start rewind, the searches read on.
    const Case cases[] = {
        {"pb_Next", true, "I/O error 104.", {}},
        {"pb_RecordNo", true, "I/O error 102.", {}},
        {"pb_Find", true, "I/O error 102.", {""}},
        {"pb_Find", false, "I/O error 104.", {}},
        {"pbDisplayText", true, "I/O error 102.", {}},
        {"PreviousRecord1", true, "I/O error 102.", {}},
        {"FirstRecord1", true, "I/O error 102.", {}},
        {"LastRecord1", true, "I/O error 102.", {}},
        {"FindNext1", true, "I/O error 104.", {""}},
        {"FindPrevious1", true, "I/O error 104.", {""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.button) + (c.fromStart ? "" : " from here"));
        // A new window for each case, as the view's content after a failure depends on what it
        // showed before, and a cleared view would hide the difference between {} and {""}.
        form_ = std::make_unique<TForm1>();
        form_->show();
        QTest::mouseClick(&Get(c.fromStart ? "rbBOF" : "rbFromHere"), Qt::LeftButton);
        const auto seen = ErrorsOf([&] {
            // The names in the table belong to menu items or to buttons. An action of that name is
            // triggered; if there is none, the button is clicked.
            if (auto* item = form_->findChild<QAction*>(c.button)) {
                item->trigger();
            } else {
                Click(c.button);
            }
        });
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].text, c.message);
        EXPECT_EQ(seen[0].caption, "ui_tests");
        EXPECT_TRUE(seen[0].critical);
        EXPECT_TRUE(seen[0].okOnly);
        // The wait cursor has to be gone before the box comes up, not just after the command, or
        // the user would answer the box under a busy cursor.
        EXPECT_FALSE(seen[0].busyCursorWhileShown);
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
        EXPECT_EQ(Shown(), c.viewAfter);
        EXPECT_EQ(form_->windowTitle(), "Kelmi SD/Text Files");
        EXPECT_TRUE(form_->isEnabled());
    }
}

// Runs one session in which each step starts where the last one left the file, so it also tests
// that the commands leave the position the next one relies on.
TEST_F(MainCommands, TheRoadOfATypicalUse) {
    const auto asked = AnswerDialog(PathOf("records.sdf"), [&] { ChooseFromFileMenu("OpenSD"); });
    EXPECT_EQ(asked, std::vector<QString>{"OpenDialogSD"});
    EXPECT_EQ(form_->windowTitle(), "Kelmi SD/Text Files - records.sdf");
    EXPECT_EQ(Shown(), kRecord1);

    Click("pb_Next");
    EXPECT_EQ(Shown(), kRecord2);

    Type("Edit_RecordNo", "3");
    Click("pb_RecordNo");
    EXPECT_EQ(Shown(), kRecord3);

    // The file stands after record 3 here, so finding record 2 shows that the search begins at the
    // file's start by default. "Next Record" then goes on behind the match, to record 3.
    Type("eb_Content", "12");
    Click("pb_Find");
    EXPECT_EQ(Shown(), kRecord2);
    Click("pb_Next");
    EXPECT_EQ(Shown(), kRecord3);

    EXPECT_EQ(AnswerDialog(PathOf("ten.txt"), [&] { ChooseFromFileMenu("OpenText"); }),
              std::vector<QString>{"OpenDialogText"});
    EXPECT_EQ(form_->windowTitle(), "Kelmi SD/Text Files - ten.txt");
    EXPECT_EQ(Shown().size(), 10u);

    Type("eb_Skip", "3");
    Type("eb_Display", "2");
    Click("pbDisplayText");
    EXPECT_EQ(Shown(), (Lines{"line 4", "line 5"}));
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);

    ChooseFromFileMenu("Quit1");
    EXPECT_FALSE(form_->isVisible());
}

// An empty field is read as its default, and the default is written back into the field: 0 lines
// to skip, 100 to display, record 1. With only ten lines in the file, 100 shows them all.
TEST_F(MainCommands, EmptyNumberFieldsTakeTheirDefaultsAndShowThem) {
    OpenBy("T", "ten.txt");
    Get<QLineEdit>("eb_Skip").clear();
    Get<QLineEdit>("eb_Display").clear();
    Click("pbDisplayText");
    EXPECT_EQ(Get<QLineEdit>("eb_Skip").text(), "0");
    EXPECT_EQ(Get<QLineEdit>("eb_Display").text(), "100");
    EXPECT_EQ(Shown().size(), 10u);

    // Shows the order inside the command: the skip field is filled with its default although the
    // display field then fails to convert, and the view has been cleared by that time.
    Get<QLineEdit>("eb_Skip").clear();
    Type("eb_Display", "x");
    const auto seen = ErrorsOf([&] { Click("pbDisplayText"); });
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].text, "'x' is not a valid integer value.");
    EXPECT_EQ(Get<QLineEdit>("eb_Skip").text(), "0");
    EXPECT_EQ(Shown(), Lines{});

    // The text file has no "$$$$" line, so its record 1 is the whole file and all ten lines are
    // shown.
    Get<QLineEdit>("Edit_RecordNo").clear();
    Click("pb_RecordNo");
    EXPECT_EQ(Get<QLineEdit>("Edit_RecordNo").text(), "1");
    EXPECT_EQ(Shown().size(), 10u);
}

// "Go!" clears the view and rewinds the file before it converts the number. After the failure
// "Next Record" therefore shows record 1, and not record 3, which would follow the record last
// shown.
TEST_F(MainCommands, GoWithAbcShowsTheConvertErrorWithTheViewEmptyAndTheFileRewound) {
    OpenBy("S", "records.sdf");
    Click("pb_Next");
    Type("Edit_RecordNo", "abc");
    const auto seen = ErrorsOf([&] { Click("pb_RecordNo"); });
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].text, "'abc' is not a valid integer value.");
    EXPECT_EQ(seen[0].caption, "ui_tests");
    EXPECT_FALSE(seen[0].busyCursorWhileShown);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(Shown(), Lines{});

    Click("pb_Next");
    EXPECT_EQ(Shown(), kRecord1);
}

// Ctrl+S and Ctrl+T must work whichever widget has the focus, without leaving a character in the
// field, and the same key with Shift or Alt added must open no dialog.
TEST_F(MainCommands, ShortcutsOpenTheirDialogFromAnEditOrTheViewAndTypeNothing) {
    struct Case {
        int key;
        Qt::KeyboardModifiers modifiers;
        std::vector<QString> asked;
    };
    const Case cases[] = {
        {Qt::Key_S, Qt::ControlModifier, {"OpenDialogSD"}},
        {Qt::Key_T, Qt::ControlModifier, {"OpenDialogText"}},
        {Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier, {}},
        {Qt::Key_S, Qt::ControlModifier | Qt::AltModifier, {}},
    };
    for (const char* focused : {"eb_Content", "RichEdit1"}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(focused) + " " +
                         QKeySequence(c.key | c.modifiers).toString().toStdString());
            QWidget& target = Get(focused);
            target.setFocus();
            // The empty path cancels the dialog, so the title, the field and the view have to stay
            // as in a new window, and the same window can serve all the cases.
            EXPECT_EQ(AnswerDialog({}, [&] { PressOn(target, c.key, c.modifiers); }), c.asked);
            EXPECT_EQ(Get<QLineEdit>("eb_Content").text(), "");
            EXPECT_EQ(form_->windowTitle(), "Kelmi SD/Text Files");
            EXPECT_EQ(Shown(), Lines{""});
        }
    }
}

TEST_F(MainCommands, CancelledDialogLeavesFileTitleAndViewAsTheyWere) {
    // Long enough, at 301 lines, for the view to scroll. The test can then tell a view that was
    // left alone from one that was filled again and stands at its top.
    Lines longRecord(300, "field line");
    longRecord.push_back("$$$$");
    Write("long.sdf", Joined({longRecord, kRecord2}));
    OpenBy("S", "long.sdf");
    auto& view = Get<LineTextView>("RichEdit1");
    view.ScrollToEnd();
    const TextPosition scrolledTo = view.TopPosition();
    // Guards the comparison below: if the view had not scrolled, an unchanged top position would
    // prove nothing.
    ASSERT_GT(scrolledTo.line, 0u);

    EXPECT_EQ(AnswerDialog({}, [&] { ChooseFromFileMenu("OpenSD"); }),
              std::vector<QString>{"OpenDialogSD"});
    EXPECT_EQ(AnswerDialog({}, [&] { PressOnForm(Qt::Key_T, Qt::ControlModifier); }),
              std::vector<QString>{"OpenDialogText"});
    EXPECT_EQ(form_->windowTitle(), "Kelmi SD/Text Files - long.sdf");
    EXPECT_EQ(Shown(), longRecord);
    EXPECT_EQ(view.TopPosition(), scrolledTo);
    // The title and the view could stay even if the file had been closed or rewound. Reading
    // record 2 shows that it is still open at the same place.
    Click("pb_Next");
    EXPECT_EQ(Shown(), kRecord2);
}

TEST_F(MainCommands, OpeningASecondFileClosesTheFirstAndShowsItsFirstRecord) {
    OpenBy("S", "records.sdf");
    Click("pb_Next");
    OpenBy("S", "other.sdf");
    EXPECT_EQ(form_->windowTitle(), "Kelmi SD/Text Files - other.sdf");
    EXPECT_EQ(Shown(), (Lines{"other", "$$$$"}));
    // other.sdf has a single record, so the view comes out empty. Had the command still read the
    // first file, its third record would appear.
    Click("pb_Next");
    EXPECT_EQ(Shown(), Lines{});
}

// While the completion list is up it is the active popup and receives the key press, so Return is
// sent to the list. One Return has to accept the dialog and take the list down as well.
TEST_F(MainCommands, ReturnWhileTheCompletionListIsUpOpensTheFileAndClosesTheList) {
    bool listWasUp = false;
    {
        ModalHandler typeAndReturn([&](QWidget& modal) {
            auto& name = *modal.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            QTest::keyClicks(&name, folder_.path() + "/records.sdf");
            listWasUp =
                QTest::qWaitFor([] { return QApplication::activePopupWidget() != nullptr; });
            // Falls back to the name field when no list came up, so that the dialog is still
            // answered and the test fails at listWasUp instead of hanging in the dialog.
            QWidget* list = QApplication::activePopupWidget();
            QTest::keyClick(list != nullptr ? list : &name, Qt::Key_Return);
        });
        PressOnForm(Qt::Key_S, Qt::ControlModifier);
    }
    EXPECT_TRUE(listWasUp);
    EXPECT_EQ(Shown(), kRecord1);
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
}

// A typed name without an extension: the name with the default one, else the name as typed,
// else the dialog's own "File not found" for the name with the default extension.
TEST_F(MainCommands, TypedNameWithoutExtensionOpensTheFileThatExists) {
    // Sets up the two remaining choices: "run" exists without an extension alone, and "both"
    // exists in both forms with different records, so the view tells which file was opened.
    Write("run", Joined({kRecord3}));
    Write("both", Joined({kRecord3}));
    Write("both.sdf", Joined({kRecord2}));
    struct Case {
        const char* typed;
        const char* title;
        Lines shown;
    };
    const Case cases[] = {
        {"records", "Kelmi SD/Text Files - records.sdf", kRecord1},
        {"run", "Kelmi SD/Text Files - run", kRecord3},
        {"both", "Kelmi SD/Text Files - both.sdf", kRecord2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        AnswerDialog(PathOf(c.typed), [&] { PressOnForm(Qt::Key_S, Qt::ControlModifier); });
        EXPECT_EQ(form_->windowTitle(), c.title);
        EXPECT_EQ(Shown(), c.shown);
    }

    QString warning;
    {
        ModalHandler answer([&](QWidget& modal) {
            // The dialog's own box comes up inside this handler and needs a handler of its own.
            ModalHandler answerBox([&](QWidget& box) {
                warning = static_cast<QMessageBox&>(box).text();
                static_cast<QMessageBox&>(box).accept();
            });
            auto& name = *modal.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            name.setText(PathOf("missing"));
            // Neither "missing" nor "missing.sdf" exists, so the dialog shows its own warning and
            // stays open. The warning is answered by the inner handler before this key press
            // returns, and the dialog then has to be rejected by hand.
            QTest::keyClick(&name, Qt::Key_Return);
            static_cast<QDialog&>(modal).reject();
        });
        PressOnForm(Qt::Key_S, Qt::ControlModifier);
    }
    // The first line of the warning names the file with the default extension added, although
    // "missing" was typed. The title still shows the last file that opened.
    EXPECT_TRUE(warning.startsWith("missing.sdf\n")) << warning.toStdString();
    EXPECT_EQ(form_->windowTitle(), "Kelmi SD/Text Files - both.sdf");
}

// A pipe or a device opens as typed, with or without an extension, like any file that exists.
TEST_F(MainCommands, PipesAndDevicesTypedByNameOpenAsTyped) {
    // Nothing ever writes to these pipes. A plain blocking open for reading would wait for a
    // writer, so getting as far as the title and an empty view shows that the window does not hang
    // on them.
    ASSERT_EQ(::mkfifo(PathOf("stream").toLocal8Bit().constData(), 0644), 0);
    ASSERT_EQ(::mkfifo(PathOf("pipe.sdf").toLocal8Bit().constData(), 0644), 0);
    struct Case {
        QString typed;
        const char* title;
    };
    const Case cases[] = {
        {PathOf("stream"), "Kelmi SD/Text Files - stream"},
        {PathOf("pipe.sdf"), "Kelmi SD/Text Files - pipe.sdf"},
        {"/dev/null", "Kelmi SD/Text Files - null"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        // Puts a record on show before each case, so the empty view checked below is the work of
        // the file just typed and not left over from the case before.
        OpenBy("S", "records.sdf");
        // An error box on the way would be left open, and fail the test.
        AnswerDialog(c.typed, [&] { PressOnForm(Qt::Key_S, Qt::ControlModifier); });
        EXPECT_EQ(form_->windowTitle(), c.title);
        EXPECT_EQ(Shown(), Lines{});
    }
}

// Opens an SD file from one folder and a text file from another, then looks at what each dialog
// offers next. Each must come back to its own folder and file type, whichever dialog was used
// last.
TEST_F(MainCommands, EachDialogOffersItsOwnLastFileAndFileType) {
    QTemporaryDir textFolder;
    const QString textPath = textFolder.filePath("notes");
    {
        QFile file(textPath);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("only line\r\n");
    }
    OpenBy("S", "records.sdf");

    {
        // A name without a dot is picked from the list under "All Files (*.*)".
        ModalHandler chooseUnderAllFiles([&](QWidget& modal) {
            auto& dialog = static_cast<QFileDialog&>(modal);
            auto& types = *dialog.findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
            // One step down in the list of types selects "All Files (*.*)"; a name without a dot
            // is listed under that type.
            QTest::keyClick(&types, Qt::Key_Down);
            dialog.setDirectory(textFolder.path());
            auto& files = *dialog.findChild<QListView*>(QStringLiteral("listView"));
            QModelIndex notes;
            // The dialog fills its list in the background after the folder changes, so the entry
            // is looked up again until it has a valid index. A failed assertion here leaves the
            // handler, not the test.
            ASSERT_TRUE(QTest::qWaitFor([&] {
                notes = maintest::ListedIndex(files, QStringLiteral("notes"));
                return notes.isValid();
            }));
            QTest::mouseClick(files.viewport(), Qt::LeftButton, {},
                              files.visualRect(notes).center());
            QTest::mouseClick(dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Open),
                              Qt::LeftButton);
        });
        PressOnForm(Qt::Key_T, Qt::ControlModifier);
    }
    EXPECT_EQ(Shown(), (Lines{"only line"}));

    struct Offer {
        QString folder;
        QString type;
    };
    // Opens the dialog of the given key, reads its folder and type while it is up, and rejects it,
    // so that looking does not change what is remembered.
    const auto offered = [&](int key) {
        Offer offer;
        ModalHandler look([&](QWidget& modal) {
            auto& dialog = static_cast<QFileDialog&>(modal);
            offer = {dialog.directory().absolutePath(),
                     dialog.findChild<QComboBox*>(QStringLiteral("fileTypeCombo"))->currentText()};
            dialog.reject();
        });
        PressOnForm(key, Qt::ControlModifier);
        return offer;
    };
    const Offer sd = offered(Qt::Key_S);
    EXPECT_EQ(sd.folder, QDir(folder_.path()).absolutePath());
    EXPECT_EQ(sd.type, "SD Files ( *.sdf)");
    const Offer text = offered(Qt::Key_T);
    EXPECT_EQ(text.folder, QDir(textFolder.path()).absolutePath());
    EXPECT_EQ(text.type, "All Files (*.*)");
}

// Under a window manager the frame is known only once the dialog is up; the place must follow
// the rule with that frame, on every opening of either dialog.
TEST_F(MainCommands, DialogIsCentredAcrossWithItsTopAtOneThirdOfTheFreeHeightEveryTime) {
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    // Half of the free width goes to the left and a third of the free height goes above. A frame
    // of 600 x 480 on a screen of 1920 x 1080 belongs at 660, 200.
    const auto placedByRule = [&](const QRect& outer) {
        return outer.left() == screen.left() + (screen.width() - outer.width()) / 2 &&
               outer.top() == screen.top() + (screen.height() - outer.height()) / 3;
    };
    // Each dialog is opened twice, alternating, because a later opening could take its place from
    // the earlier one instead of from the rule.
    for (const int key : {Qt::Key_S, Qt::Key_T, Qt::Key_S, Qt::Key_T}) {
        QRect place;
        bool placed = false;
        ModalHandler look([&](QWidget& modal) {
            // Waits for the frame to settle and keeps the last geometry seen, which the failure
            // message prints if the rule is never met.
            placed = QTest::qWaitFor([&] {
                place = modal.frameGeometry();
                return placedByRule(place);
            });
            static_cast<QDialog&>(modal).reject();
        });
        PressOnForm(key, Qt::ControlModifier);
        EXPECT_TRUE(placed) << place.x() << "," << place.y() << " " << place.width() << "x"
                            << place.height();
    }
}

TEST_F(MainCommands, QuitClosesTheFileAndTheWindowWithoutAMessage) {
    struct Case {
        bool openFirst;
        bool byMenu;
    };
    for (const Case c : {Case{false, false}, Case{true, false}, Case{true, true}}) {
        SCOPED_TRACE(testing::Message() << "open " << c.openFirst << " menu " << c.byMenu);
        // The case before has closed its window, so the fixture is set up anew for each one.
        SetUp();
        if (c.openFirst) {
            OpenBy("S", "records.sdf");
        }
        const auto seen = ErrorsOf([&] {
            if (c.byMenu) {
                ChooseFromFileMenu("Quit1");
            } else {
                PressOnForm(Qt::Key_Q, Qt::ControlModifier);
            }
        });
        EXPECT_TRUE(seen.empty());
        EXPECT_FALSE(form_->isVisible());

        // Calls the handler directly, as the window is hidden by now. The error is the one for
        // reading with no file open, which shows that Quit closed the file.
        const auto afterQuit = ErrorsOf([&] { form_->pb_NextClick(); });
        ASSERT_EQ(afterQuit.size(), 1u);
        EXPECT_EQ(afterQuit[0].text, "I/O error 104.");
    }
}

QString StatusOf(TForm1& form) {
    return maintest::Find<QLabel>(form, "StatusText").text();
}

TEST_F(MainCommands, StatusLineTellsWhatIsOnShow) {
    const auto status = [&] { return StatusOf(*form_); };
    OpenBy("S", "records.sdf");
    // The index is built in the background; the record on show is told at once.
    EXPECT_TRUE(status() == "Record 1" || status() == "Record 1 of 3") << status().toStdString();
    // The total appears once the background index is complete. The steps below expect exact texts
    // such as "Record 2 of 3", so they have to wait for it.
    EXPECT_TRUE(QTest::qWaitFor([&] { return status() == "Record 1 of 3"; }))
        << status().toStdString();
    EXPECT_EQ(Get<QLabel>("StatusProgress").text(), "");
    EXPECT_EQ(Get<QLabel>("StatusSize").text(),
              QString::number(Joined({kRecord1, kRecord2, kRecord3}).size()) + " bytes");

    // One command, the status it must leave, and whether it marks lines in the view. Each step
    // starts where the one before stopped: the field values stay, so the step that types 0 lines
    // to display still skips 10.
    struct Step {
        std::function<void()> command;
        const char* status;
        bool marked = false;
    };
    const Step steps[] = {
        {[&] { Click("pb_Next"); }, "Record 2 of 3"},
        {[&] {
             Type("Edit_RecordNo", "3");
             Click("pb_RecordNo");
         },
         "Record 3 of 3"},
        {[&] { Click("pb_Next"); }, "End of file: 3 records"},
        // The index numbers a record a search found.
        {[&] {
             Type("eb_Content", "12");
             Click("pb_Find");
         },
         "Record 2 of 3", true},
        {[&] { Click("pb_Next"); }, "Record 3 of 3"},
        {[&] {
             Type("eb_Content", "zz");
             Click("pb_Find");
         },
         "No record found"},
        {[&] {
             Type("Edit_RecordNo", "abc");
             ErrorsOf([&] { Click("pb_RecordNo"); });
         },
         "Stopped: 'abc' is not a valid integer value."},
        {[&] {
             Type("Edit_RecordNo", "0");
             Click("pb_RecordNo");
         },
         "No record 0: records are numbered from 1"},
        // A file opened as text has no index.
        {[&] { OpenBy("T", "ten.txt"); }, "Lines 1 to 10"},
        {[&] {
             Type("eb_Skip", "3");
             Type("eb_Display", "2");
             Click("pbDisplayText");
         },
         "Lines 4 to 5"},
        {[&] {
             Type("eb_Skip", "10");
             Click("pbDisplayText");
         },
         "End of file"},
        {[&] {
             Type("eb_Display", "0");
             Click("pbDisplayText");
         },
         "No lines asked for"},
        {[&] {
             Type("Edit_RecordNo", "1");
             Click("pb_RecordNo");
         },
         "Record 1"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.status);
        step.command();
        EXPECT_EQ(status(), step.status);
        // Only a found record has its header and value line marked.
        using Marked = std::pair<std::size_t, std::size_t>;
        EXPECT_EQ(Get<LineTextView>("RichEdit1").MarkedLines(),
                  step.marked ? Marked(1, 3) : Marked());
    }
    EXPECT_EQ(Get<QLabel>("StatusSize").text(), "81 bytes");

    // This test writes no gone.sdf, so the open fails. The status gives the reason, and the size
    // of the earlier file must not stay on show.
    ErrorsOf([&] { form_->OpenByName(PathOf("gone.sdf")); });
    EXPECT_EQ(status(), "Stopped: File not found.");
    EXPECT_EQ(Get<QLabel>("StatusSize").text(), "");
}

// A screen reader hears each new status, as it hears any other change of a label's text.
TEST_F(MainCommands, StatusLineChangesAreAnnounced) {
    const AccessibleEvents events;
    auto& status = Get<QLabel>("StatusText");
    const auto announced = [&] { return events.CountOf(&status, QAccessible::NameChanged); };
    form_->OpenByName(PathOf("records.sdf"));
    const int afterOpen = announced();
    // At least one and not exactly one: the status can change a second time when the index
    // finishes and adds the total.
    EXPECT_GE(afterOpen, 1);
    Click("pb_Next");
    // Compares the first eight characters only, since " of 3" may or may not have arrived yet.
    EXPECT_EQ(status.text().left(8), "Record 2");
    EXPECT_GT(announced(), afterOpen);
}

TEST_F(MainCommands, ReturnInAFieldRunsItsButtonsCommand) {
    OpenBy("S", "records.sdf");
    struct Case {
        const char* field;
        const char* typed;
        Lines shown;
    };
    const Case cases[] = {
        {"Edit_RecordNo", "2", kRecord2}, {"eb_FieldName", "<DTAG_NR>", kRecord2},
        {"eb_Content", "b3", kRecord3},   {"eb_Skip", "10", {"B3", "$$$$"}},
        {"eb_Display", "1", {"B3"}},
    };
    // Typed before the loop, because the field name case searches with whatever content is there,
    // and "12" leads it to record 2.
    Type("eb_Content", "12");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        Type(c.field, c.typed);
        QTest::keyClick(&Get(c.field), Qt::Key_Return);
        EXPECT_EQ(Shown(), c.shown);
    }
}

TEST_F(MainCommands, FileByNameOpensAsSDOrTextByItsExtension) {
    const std::string bytes = Joined({kRecord1, kRecord2});
    struct Case {
        const char* name;
        bool asSD;
    };
    // Case does not count, only the last extension decides, and it has to match as a whole:
    // "f.sdf.txt" and "g.mol2" are text.
    const Case cases[] = {
        {"a.sdf", true}, {"b.SD", true},       {"c.Mol", true},   {"d.txt", false},
        {"e", false},    {"f.sdf.txt", false}, {"g.mol2", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Write(c.name, bytes);
        const auto seen = ErrorsOf([&] { form_->OpenByName(PathOf(c.name)); });
        EXPECT_TRUE(seen.empty());
        EXPECT_EQ(form_->windowTitle(), QStringLiteral("Kelmi SD/Text Files - ") + c.name);
        // The file holds two records of four lines, so the number of lines tells how it was
        // opened: 4 for the first record of an SD file, 8 for the whole file as text.
        EXPECT_EQ(Shown().size(), c.asSD ? kRecord1.size() : 2 * kRecord1.size());
    }

    const auto seen = ErrorsOf([&] { form_->OpenByName(PathOf("gone.sdf")); });
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].text, "File not found.");
    EXPECT_EQ(form_->windowTitle(), "Kelmi SD/Text Files - gone.sdf");
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

// Open... lists every kind in one dialog and opens the chosen name as the file argument would.
TEST_F(MainCommands, OpenOpensSDNamesAsSDFilesAndTheRestAsText) {
    EXPECT_EQ(
        AnswerDialog(PathOf("records.sdf"), [&] { PressOnForm(Qt::Key_O, Qt::ControlModifier); }),
        std::vector<QString>{"OpenDialog"});
    EXPECT_EQ(form_->windowTitle(), "Kelmi SD/Text Files - records.sdf");
    EXPECT_EQ(Shown(), kRecord1);
    EXPECT_EQ(AnswerDialog(PathOf("ten.txt"), [&] { ChooseFromFileMenu("Open1"); }),
              std::vector<QString>{"OpenDialog"});
    EXPECT_EQ(Shown().size(), 10u);
    // Now "records" exists next to "records.sdf". This dialog has to open the name as typed, where
    // the SD dialog would prefer the one with the extension.
    Write("records", Joined({kRecord1}));
    AnswerDialog(PathOf("records"), [&] { ChooseFromFileMenu("Open1"); });
    EXPECT_EQ(form_->windowTitle(), "Kelmi SD/Text Files - records");
    EXPECT_EQ(Shown().size(), kRecord1.size());
    // Tells the two ways of opening apart: record 1 alone has four lines either way, but an SD
    // file would report a record here and not lines.
    EXPECT_EQ(StatusOf(*form_), "Lines 1 to 4");
    AnswerDialog(QString(), [&] { ChooseFromFileMenu("Open1"); });
    EXPECT_EQ(form_->windowTitle(), "Kelmi SD/Text Files - records");
}

// The file argument is read only once the window is painted, so a read that waits shows a
// painted window.
TEST_F(MainCommands, TheFileArgumentIsOpenedOnceTheWindowIsPainted) {
    TForm1 started;
    int paints = 0;
    // Stays -1 until the title changes, so the wait below can tell "not opened yet" from "opened
    // after no paint at all", which would be 0.
    int paintsAtOpen = -1;
    struct PaintCounter : QObject {
        explicit PaintCounter(int& count) : count_(count) {}
        bool eventFilter(QObject* watched, QEvent* event) override {
            count_ += event->type() == QEvent::Paint ? 1 : 0;
            return QObject::eventFilter(watched, event);
        }
        int& count_;
    } counter(paints);
    // Installed before show(), so that the first paint is counted as well.
    started.installEventFilter(&counter);
    // The title changes when the file is opened, which makes the signal the moment to note how
    // many paints came before it.
    QObject::connect(&started, &QWidget::windowTitleChanged, [&] { paintsAtOpen = paints; });
    started.show();
    started.OpenByNameOncePainted(PathOf("records.sdf"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return paintsAtOpen >= 0; }));
    EXPECT_GT(paintsAtOpen, 0);
    EXPECT_EQ(maintest::ViewLines(started), kRecord1);
}

// A line edit and the text view can take drops themselves, so dropping on them must open the file
// just as on the form, and must not insert the path as text.
TEST_F(MainCommands, DroppedFileOpensOnTheFormAndOnAnEdit) {
    Write("dropped.sdf", Joined({kRecord2}));
    for (const char* target : {"Client", "eb_Content", "RichEdit1"}) {
        SCOPED_TRACE(target);
        // Opens another file first, so the title awaited below can come only from this drop and
        // not from the one before.
        form_->OpenByName(PathOf("ten.txt"));
        QWidget& widget = Get(target);
        auto* data = new QMimeData;
        data->setUrls({QUrl::fromLocalFile(PathOf("dropped.sdf"))});
        // Carries the path as text as well, which a line edit would insert by default. The check
        // that eb_Content is empty depends on it.
        data->setText(PathOf("dropped.sdf"));
        const QPoint at = widget.rect().center();
        QDragEnterEvent enter(at, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&widget, &enter);
        EXPECT_TRUE(enter.isAccepted());
        QDropEvent drop(at, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&widget, &drop);
        // Waits, as the file may be opened after the drop event has been handled.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return form_->windowTitle() == "Kelmi SD/Text Files - dropped.sdf"; }));
        EXPECT_EQ(Shown(), kRecord2);
        EXPECT_EQ(Get<QLineEdit>("eb_Content").text(), "");
        // The drag and drop events do not take ownership of the data, so it is freed here, after
        // the file has opened.
        delete data;
    }
}

} // namespace

namespace {

// Catches every progress dialog as it comes up and calls onChange at each step of its bar.
class ProgressWatcher : public QObject {
public:
    explicit ProgressWatcher(std::function<void(QProgressDialog&, int step)> onChange = {})
        : onChange_(std::move(onChange)) {
        // A filter on the application sees the events of every object, so a dialog is caught
        // without knowing beforehand which command will create it.
        qApp->installEventFilter(this);
    }
    ~ProgressWatcher() override { qApp->removeEventFilter(this); }
    int Shown() const { return shown_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* dialog = qobject_cast<QProgressDialog*>(watched);
        // Each dialog counts once, however often it is told to show.
        if (dialog != nullptr && event->type() == QEvent::Show && !seen_.contains(dialog)) {
            seen_.insert(dialog);
            ++shown_;
            // Connected when the dialog is shown, so steps of the bar before that do not count.
            // Passing this as the context ends the connection when the watcher goes, even if the
            // dialog lives on.
            connect(dialog->findChild<QProgressBar*>(), &QProgressBar::valueChanged, this,
                    [this, dialog] {
                        if (onChange_) {
                            onChange_(*dialog, ++steps_);
                        }
                    });
        }
        return false;
    }

private:
    std::function<void(QProgressDialog&, int)> onChange_;
    QSet<QObject*> seen_;
    int shown_ = 0;
    // Counts on over all dialogs of one watcher, so a test that acts on step 2 or 3 needs a new
    // watcher for each command.
    int steps_ = 0;
};

} // namespace

// Runs with the usual delay before the dialog appears. These files are read well within it, so no
// dialog may flash up.
TEST_F(MainCommands, EverydayCommandsShowNoProgressDialog) {
    ProgressWatcher watcher;
    OpenBy("S", "records.sdf");
    Click("pb_Next");
    Type("Edit_RecordNo", "3");
    Click("pb_RecordNo");
    Click("pb_Find");
    OpenBy("T", "ten.txt");
    Click("pbDisplayText");
    EXPECT_EQ(Shown(), (Lines{"line 1", "line 2", "line 3", "line 4", "line 5", "line 6", "line 7",
                              "line 8", "line 9", "line 10"}));
    EXPECT_EQ(watcher.Shown(), 0);
}

// The dialog comes up at once here; its Cancel button or Esc stops the command in the middle of
// the file without an error box, and "Next Record" reads on from where it stopped.
TEST_F(MainCommands, ALongCommandIsCancelledFromItsProgressDialog) {
    constexpr int kCount = 100'000;
    std::string records;
    std::string text;
    for (int i = 1; i <= kCount; ++i) {
        records += "rec " + std::to_string(i) + "\r\n<f>\r\nv" + std::to_string(i) + "\r\n$$$$\r\n";
        text += "line " + std::to_string(i) + "\r\n";
    }
    Write("many.sdf", records);
    Write("many.txt", text);
    struct Case {
        const char* what;
        const char* file;
        const char* openBy;
        const char* button;
        bool byEsc;
    };
    // Opened as text, the SD file has no index: "Go!" counts its way from the file's start.
    const Case cases[] = {
        {"Go!", "many.sdf", "T", "pb_RecordNo", false},
        {"Find!", "many.sdf", "S", "pb_Find", true},
        {"Display Text", "many.txt", "T", "pbDisplayText", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OpenBy(c.openBy, c.file);
        // Aims every command at the very end: record 100,000, a value that only the last record
        // has, and all lines with none skipped. Each then has the whole file ahead of it when
        // Cancel comes.
        Type("Edit_RecordNo", QString::number(kCount));
        Type("eb_Content", "v" + QString::number(kCount));
        Type("eb_Skip", "0");
        Type("eb_Display", QString::number(kCount));
        form_->SetProgressDelay(std::chrono::milliseconds(0));
        std::vector<maintest::ErrorBoxSeen> errors;
        {
            ProgressWatcher watcher([&](QProgressDialog& dialog, int step) {
                EXPECT_NE(QApplication::overrideCursor(), nullptr);
                // The view must not repaint while the command fills it. The progress dialog runs
                // the event loop, so a repaint could otherwise happen in between.
                EXPECT_FALSE(Get("RichEdit1").updatesEnabled());
                // Tries a second command from inside the running one. Had it run, it would have
                // moved the file's position, and the lines read after the cancel would no longer
                // follow on.
                if (step == 2) {
                    // Another command cannot start in the middle of this one.
                    form_->pb_NextClick();
                }
                // Cancels at the third step, after the attempt at step 2, and does nothing at the
                // others.
                if (step != 3) {
                    return;
                }
                if (c.byEsc) {
                    QTest::keyClick(&dialog, Qt::Key_Escape);
                } else {
                    QTest::mouseClick(dialog.findChild<QPushButton*>(), Qt::LeftButton);
                }
            });
            errors = ErrorsOf([&] { Click(c.button); });
            EXPECT_EQ(watcher.Shown(), 1);
        }
        // Brings the delay back before the short commands below, and for the next case, whose file
        // has to open without a dialog.
        form_->SetProgressDelay(std::chrono::milliseconds(500));
        EXPECT_TRUE(errors.empty());
        const QString status = StatusOf(*form_);
        const Lines stoppedAt = Shown();
        // How far it got, where it had lines on show.
        const QString onShow =
            stoppedAt.empty()
                ? QString()
                : QStringLiteral(" (%1 lines on show)")
                      .arg(QLocale(QLocale::English).toString(qsizetype(stoppedAt.size())));
        EXPECT_TRUE(status.startsWith("Cancelled at ") && status.endsWith(" %" + onShow) &&
                    !status.startsWith("Cancelled at 100 %"))
            << status.toStdString();
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
        EXPECT_TRUE(form_->findChildren<QProgressDialog*>().isEmpty());
        // The sixth character of the name is the first of its extension, 't' for many.txt and 's'
        // for many.sdf.
        if (c.file[5] == 't') {
            // Lines 1 to n are on show, n short of the end.
            ASSERT_FALSE(stoppedAt.empty());
            EXPECT_EQ(stoppedAt.front(), "line 1");
            EXPECT_LT(stoppedAt.size(), std::size_t{kCount});
        }
        Click("pb_Next");
        const Lines next = Shown();
        ASSERT_FALSE(next.empty());
        if (c.file[5] == 't') {
            // Nothing may be lost or repeated: with n lines on show the next read begins at line n
            // + 1. As the text has no "$$$$", that read runs to the end of the file.
            EXPECT_EQ(next.front(), "line " + std::to_string(stoppedAt.size() + 1));
            EXPECT_EQ(next.back(), "line " + std::to_string(kCount));
        } else {
            // The command may have stopped in the middle of a record, so the first line is not
            // known. It must be neither at the start nor at the last record, and the read must end
            // at a record's end.
            EXPECT_NE(next.front(), "rec 1");
            EXPECT_NE(next.front(), "rec " + std::to_string(kCount));
            EXPECT_EQ(next.back(), "$$$$");
        }
        // The skip field still holds 0, so this shows the first line of the file: a cancelled
        // command does not keep the next one from starting at the top.
        Type("eb_Display", "1");
        Click("pbDisplayText");
        EXPECT_EQ(Shown(), Lines{c.file[5] == 's' ? "rec 1" : "line 1"});
    }
}

// Named, dropped or given on the command line, a compressed SD file opens as an SD file: its
// name as on disk in the title, its records through the content reader, its sizes on the status
// line; the background count reads it through a reader of its own.
TEST_F(MainCommands, ACompressedSDFileOpensByNameAsAnSDFile) {
    const std::string content = Joined({kRecord1, kRecord2, kRecord3});
    const std::string stored = Gzip(content);
    Write("records.sdf.gz", stored);
    form_->OpenByName(PathOf("records.sdf.gz"));
    EXPECT_EQ(form_->windowTitle(), "Kelmi SD/Text Files - records.sdf.gz");
    EXPECT_EQ(Shown(), kRecord1);
    EXPECT_TRUE(QTest::qWaitFor([&] { return StatusOf(*form_) == "Record 1 of 3"; }))
        << StatusOf(*form_).toStdString();
    EXPECT_EQ(Get<QLabel>("StatusSize").text(), QString::number(stored.size()) + " bytes gzip");
    Type("Edit_RecordNo", "3");
    Click("pb_RecordNo");
    EXPECT_EQ(Shown(), kRecord3);
    // Record 3 is the last, so this read runs to the end of the content. Its size is known from
    // then on and joins the stored size on the status line.
    Click("pb_Next");
    EXPECT_EQ(Get<QLabel>("StatusSize").text(), QString::number(stored.size()) + " bytes gzip, " +
                                                    QString::number(content.size()) +
                                                    " bytes content");
}

// A small file that decodes to gigabytes only costs time: the progress dialog moves with the
// bytes as stored, and Cancel stops the command at once.
TEST_F(MainCommands, ACompressionBombIsCancelledFromItsProgressDialog) {
    std::string lines;
    // Stops at the first size of 16 MiB or more: 5,592,406 lines of 3 bytes.
    while (lines.size() < (std::size_t{16} << 20)) {
        lines += "A\r\n";
    }
    const std::string member = Gzip(lines);
    std::string bomb;
    // Gzip members placed one after another decode as one stream, so compressing once is enough:
    // 300 copies make about 1.68 billion lines, near 5 GB.
    for (int i = 0; i < 300; ++i) {
        bomb += member;
    }
    Write("bomb.txt.gz", bomb);
    OpenBy("T", "bomb.txt.gz");
    // More lines than the file has, so the command would have to decode it all before it could
    // stop by itself.
    Type("eb_Skip", "2000000000");
    Type("eb_Display", "1");
    form_->SetProgressDelay(std::chrono::milliseconds(0));
    bool cancelClicked = false;
    std::vector<maintest::ErrorBoxSeen> errors;
    {
        ProgressWatcher watcher([&](QProgressDialog& dialog, int) {
            // Waits until the bar has moved off 0, which shows that progress is reported, and
            // clicks once, since further steps may still arrive.
            if (dialog.value() > 0 && !cancelClicked) {
                cancelClicked = true;
                QTest::mouseClick(dialog.findChild<QPushButton*>(), Qt::LeftButton);
            }
        });
        errors = ErrorsOf([&] { Click("pbDisplayText"); });
        EXPECT_EQ(watcher.Shown(), 1);
    }
    form_->SetProgressDelay(std::chrono::milliseconds(500));
    ASSERT_TRUE(cancelClicked);
    EXPECT_TRUE(errors.empty());
    const QString status = StatusOf(*form_);
    EXPECT_TRUE(status.startsWith("Cancelled at ") && status != "Cancelled at 100 %")
        << status.toStdString();
    EXPECT_EQ(Get<QLabel>("StatusSize").text(), "4.67 MiB gzip");
    // Skipping 5 lines has to work at once after the cancel, which needs a start from the top and
    // not from where the long read stopped.
    Type("eb_Skip", "5");
    Type("eb_Display", "2");
    Click("pbDisplayText");
    EXPECT_EQ(Shown(), (Lines{"A", "A"}));
}

namespace {

// The descriptors the process holds open on path: the window's reader and a pass's.
int ReadersOf(const QString& path) {
    // The links under /proc/self/fd give the real path, so the wanted one is resolved in the same
    // way. canonical throws if the file does not exist, so the file must still be there when this
    // is called.
    const std::filesystem::path wanted = std::filesystem::canonical(path.toStdString());
    int readers = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        // A descriptor may be closed between listing it and reading its link, as a pass runs in
        // the background. The error code version returns an empty path then, which matches
        // nothing, instead of throwing.
        std::error_code unreadable;
        if (std::filesystem::read_symlink(entry.path(), unreadable) == wanted) {
            ++readers;
        }
    }
    return readers;
}

// Adds files whose index is known to be complete, or known to be still under way, since the Record
// menu's commands act differently in the two cases.
class RecordCommands : public MainCommands {
protected:
    // A record, then 1 TiB of zeros in a sparse file: an index pass over it runs for minutes.
    void WriteHugeFile() {
        Write("huge.sdf", "a\r\n$$$$\r\n");
        // Extends the file to 2^40 bytes without writing them: the added part reads as zeros and
        // takes no disk space where the file system has sparse files.
        std::filesystem::resize_file(PathOf("huge.sdf").toStdString(), std::uintmax_t{1} << 40);
    }
    // Returns once the status shows the total, that is, when the index is complete. Tests that
    // expect "of 3" in every later status have to start from here.
    void OpenIndexed(const char* name, const char* status) {
        OpenBy("S", name);
        ASSERT_TRUE(QTest::qWaitFor([&] { return StatusOf(*form_) == status; }))
            << StatusOf(*form_).toStdString();
    }
    bool WaitForIndexing() {
        return QTest::qWaitFor(
            [&] { return Get<QLabel>("StatusProgress").text().startsWith("Indexing "); });
    }
    void Press(QWidget& target, int key, Qt::KeyboardModifiers modifiers) {
        Activate();
        target.setFocus();
        QTest::keyClick(&target, Qt::Key(key), modifiers);
    }
};

} // namespace

// Record 1 and 2 hold a "1" in <dtag_nr>, record 3 does not.
TEST_F(RecordCommands, RecordMenuRunsFromItsShortcutsInAFieldAndTheView) {
    OpenIndexed("records.sdf", "Record 1 of 3");
    Type("eb_Content", "1");
    struct Step {
        int key;
        Qt::KeyboardModifiers modifiers;
        Lines shown;
        const char* status;
    };
    // The steps form one walk. A search without a match leaves the record on show and the position
    // alone: after "No match after record 2" the next record is still 3. The walk ends on record
    // 1, and its first step goes to the last record, so it can be repeated for the second widget.
    const Step steps[] = {
        {Qt::Key_End, Qt::AltModifier, kRecord3, "Record 3 of 3"},
        {Qt::Key_PageUp, Qt::ControlModifier, kRecord2, "Record 2 of 3"},
        {Qt::Key_PageDown, Qt::ControlModifier, kRecord3, "Record 3 of 3"},
        {Qt::Key_Home, Qt::AltModifier, kRecord1, "Record 1 of 3"},
        {Qt::Key_PageUp, Qt::ControlModifier, kRecord1, "No record before record 1"},
        {Qt::Key_F3, Qt::NoModifier, kRecord2, "Record 2 of 3"},
        {Qt::Key_F3, Qt::NoModifier, kRecord2, "No match after record 2"},
        {Qt::Key_PageDown, Qt::ControlModifier, kRecord3, "Record 3 of 3"},
        {Qt::Key_F3, Qt::ShiftModifier, kRecord2, "Record 2 of 3"},
        {Qt::Key_F3, Qt::ShiftModifier, kRecord1, "Record 1 of 3"},
        {Qt::Key_F3, Qt::ShiftModifier, kRecord1, "No match before record 1"},
    };
    for (const char* focused : {"eb_Content", "RichEdit1"}) {
        for (const Step& step : steps) {
            SCOPED_TRACE(std::string(focused) + " " +
                         QKeySequence(step.key | step.modifiers).toString().toStdString());
            Press(Get(focused), step.key, step.modifiers);
            EXPECT_EQ(Shown(), step.shown);
            EXPECT_EQ(StatusOf(*form_), step.status);
        }
        // None of the keys may have typed into the field or changed it; the searches above depend
        // on its "1" as well.
        EXPECT_EQ(Get<QLineEdit>("eb_Content").text(), "1");
    }
}

TEST_F(RecordCommands, ViewsContextMenuOffersTheRecordMenu) {
    OpenIndexed("records.sdf", "Record 1 of 3");
    auto& view = Get<LineTextView>("RichEdit1");
    QStringList offered;
    QTimer poll;
    // The menu holds up the sendEvent below until it closes, so it has to be answered from a timer
    // that fires while the menu is open.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        // Later ticks do nothing once the entries have been read, so the list is not filled twice
        // and only one item is clicked.
        if (menu == nullptr || !offered.isEmpty()) {
            return;
        }
        QAction* last = nullptr;
        for (QAction* action : menu->actions()) {
            offered.append(action->text());
            if (action->objectName() == "LastRecord1") {
                last = action;
            }
        }
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(last).center());
    });
    poll.start(5);
    const QPoint at = view.viewport()->rect().center();
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, view.viewport()->mapToGlobal(at));
    QApplication::sendEvent(view.viewport(), &event);
    EXPECT_EQ(offered, QStringList({"&Copy", "Select &All", "", "&Previous Record", "&Next Record",
                                    "&First Record", "&Last Record", "", "Find &Next",
                                    "Find Pre&vious", "", "Next &Match", "Previous M&atch"}));
    EXPECT_EQ(Shown(), kRecord3);
}

// Rewritten with fewer records between two commands: the next "Go!" reads the new file, and the
// status line gives no total until the new file's is known.
TEST_F(RecordCommands, AFileRewrittenWithFewerRecordsShowsItsNewTruthAtTheNextGo) {
    OpenIndexed("records.sdf", "Record 1 of 3");
    // Replaces the content under the open window, and the index built from the old one no longer
    // fits: what was record 2 is now record 1, and there is no record 3.
    Write("records.sdf", Joined({kRecord2, kRecord3}));
    // Read on without a rewind: the old total is gone at once.
    Click("pb_Next");
    EXPECT_EQ(StatusOf(*form_), "Record 2");
    Type("Edit_RecordNo", "3");
    Click("pb_RecordNo");
    EXPECT_EQ(Shown(), Lines{});
    // The pass over the new file may or may not have finished, so both texts are right. What may
    // not appear is the old total of 3.
    EXPECT_TRUE(StatusOf(*form_) == "End of file" || StatusOf(*form_) == "End of file: 2 records")
        << StatusOf(*form_).toStdString();
    Type("Edit_RecordNo", "2");
    Click("pb_RecordNo");
    EXPECT_EQ(Shown(), kRecord3);
    EXPECT_TRUE(QTest::qWaitFor([&] { return StatusOf(*form_) == "Record 2 of 2"; }))
        << StatusOf(*form_).toStdString();
}

// Opening another file, Quit and the window's end each stop the pass without waiting for it: no
// reader of the file is left once it ended, and no report reaches a window that is gone (which
// the sanitizer build would catch).
TEST_F(RecordCommands, NoPassOutlivesItsFileOrItsWindow) {
    enum class End { OpenAnother, Quit, WindowGone };
    for (const End end : {End::OpenAnother, End::Quit, End::WindowGone}) {
        SCOPED_TRACE(static_cast<int>(end));
        SetUp();
        WriteHugeFile();
        OpenBy("S", "huge.sdf");
        ASSERT_TRUE(WaitForIndexing());
        // One descriptor for the window's own reader and one for the pass. Checking for two first
        // makes the later zero mean that both were closed.
        EXPECT_EQ(ReadersOf(PathOf("huge.sdf")), 2);
        if (end == End::OpenAnother) {
            OpenBy("S", "records.sdf");
        } else if (end == End::Quit) {
            PressOnForm(Qt::Key_Q, Qt::ControlModifier);
        } else {
            form_.reset();
        }
        EXPECT_TRUE(maintest::Eventually([&] { return ReadersOf(PathOf("huge.sdf")) == 0; }));
        // Delivers whatever the pass had queued before it stopped. A report addressed to a window
        // that no longer exists would show up here.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

// Last Record waits for the pass in the progress dialog, whose Cancel ends the wait.
// A "Go!" that can be reached only by decoding the file from its start, one zstd frame far
// behind the content kept from the last step, says so in its progress dialog; one that decodes
// on from where the file stands reads as any long read.
TEST_F(RecordCommands, AGoThatDecodesFromTheStartSaysWhyInItsProgressDialog) {
    std::string records;
    for (int i = 1; i <= 200'000; ++i) {
        // The 80 characters of filling bring a record to about 110 bytes and the content to about
        // 22 MB, so the middle of the file lies some 11 MB behind its end.
        records += "rec " + std::to_string(i) + "\r\n<f>\r\n" + std::string(80, 'v') +
                   std::to_string(i) + "\r\n$$$$\r\n";
    }
    Write("many.sdf.zst", Zstd(records));
    OpenIndexed("many.sdf.zst", "Record 1 of 200,000");
    form_->SetProgressDelay(std::chrono::milliseconds(0));
    // Runs one "Go!" and returns the different labels its dialog showed. A single entry means that
    // the text stayed the same throughout.
    const auto labelsOfGo = [&](const char* number) {
        QStringList labels;
        ProgressWatcher watcher(
            [&](QProgressDialog& dialog, int) { labels.append(dialog.labelText()); });
        Type("Edit_RecordNo", number);
        Click("pb_RecordNo");
        labels.removeDuplicates();
        return labels;
    };
    // Record 200000 lies ahead of record 1, so decoding goes on forwards. The next call has to go
    // back from there to record 100000, which needs the start of the file again.
    EXPECT_EQ(labelsOfGo("200000"), QStringList{"Reading the file..."});
    EXPECT_EQ(Shown().front(), "rec 200000");
    EXPECT_EQ(labelsOfGo("100000"),
              QStringList{"Decoding from the start: this compressed file has no access points "
                          "here..."});
    EXPECT_EQ(Shown().front(), "rec 100000");
}

TEST_F(RecordCommands, LastRecordWaitsForTheIndexInTheProgressDialog) {
    WriteHugeFile();
    OpenBy("S", "huge.sdf");
    ASSERT_TRUE(WaitForIndexing());
    form_->SetProgressDelay(std::chrono::milliseconds(0));
    std::vector<maintest::ErrorBoxSeen> errors;
    {
        ProgressWatcher watcher([&](QProgressDialog& dialog, int) {
            // Cancels at the first step of the bar. Without it the command would wait for the
            // index of the whole 1 TiB file.
            QTest::mouseClick(dialog.findChild<QPushButton*>(), Qt::LeftButton);
        });
        errors = ErrorsOf([&] { Press(Get("RichEdit1"), Qt::Key_End, Qt::AltModifier); });
        EXPECT_EQ(watcher.Shown(), 1);
    }
    EXPECT_TRUE(errors.empty());
    EXPECT_TRUE(form_->findChildren<QProgressDialog*>().isEmpty());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    // The window must be usable straight after the cancel: the first record is reached although
    // the index is not complete.
    Press(Get("RichEdit1"), Qt::Key_Home, Qt::AltModifier);
    EXPECT_EQ(Shown(), (Lines{"a", "$$$$"}));
    // Cancel ended the wait and not the pass, which goes on in the background.
    EXPECT_TRUE(WaitForIndexing());
}
