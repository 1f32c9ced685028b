// The window's commands through their buttons, menu items and shortcuts, with the error box.
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QListView>
#include <QProgressBar>
#include <QProgressDialog>
#include <QRadioButton>
#include <QScreen>
#include <QSet>
#include <QTemporaryDir>
#include <chrono>

#include "MainTestSupport.h"

using maintest::ErrorBoxRecorder;
using maintest::FileDialogAnswer;
using maintest::ModalHandler;
using Lines = std::vector<std::string>;

namespace {

const Lines kRecord1 = {"first", "<dtag_nr>", "A1", "$$$$"};
const Lines kRecord2 = {"second", "> <DTAG_NR>", "x12y", "$$$$"};
const Lines kRecord3 = {"third", "<dtag_nr>", "B3", "$$$$"};

std::string Joined(const std::vector<Lines>& records) {
    std::string bytes;
    for (const Lines& record : records) {
        for (const std::string& line : record) {
            bytes += line + "\r\n";
        }
    }
    return bytes;
}

class MainCommands : public maintest::ShownForm {
protected:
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

    void Write(const char* name, const std::string& bytes) {
        QFile file(folder_.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes.data(), qint64(bytes.size()));
    }
    QString PathOf(const char* name) { return folder_.filePath(name); }

    // Runs trigger while a file dialog is answered with path (Cancel when empty).
    std::vector<QString> AnswerDialog(const QString& path, const std::function<void()>& trigger) {
        FileDialogAnswer answer(path);
        trigger();
        return answer.Asked();
    }
    void OpenBy(const char* shortcutKeyName, const char* fileName) {
        const int key = shortcutKeyName[0] == 'S' ? Qt::Key_S : Qt::Key_T;
        AnswerDialog(PathOf(fileName), [&] { PressOnForm(key, Qt::ControlModifier); });
    }
    void Type(const char* editName, const QString& text) {
        auto& edit = Get<QLineEdit>(editName);
        edit.clear();
        QTest::keyClicks(&edit, text);
    }
    std::vector<maintest::ErrorBoxSeen> ErrorsOf(const std::function<void()>& trigger) {
        ErrorBoxRecorder recorder;
        trigger();
        return recorder.Seen();
    }

    QTemporaryDir folder_;
};

TEST_F(MainCommands, FailuresBeforeAnyFileShowTheErrorBoxAndRestoreTheCursor) {
    struct Case {
        const char* button;
        bool fromStart;
        const char* message;
        Lines viewAfter;
    };
    const Case cases[] = {
        {"pb_Next", true, "I/O error 104.", {}},       {"pb_RecordNo", true, "I/O error 102.", {}},
        {"pb_Find", true, "I/O error 102.", {""}},     {"pb_Find", false, "I/O error 104.", {}},
        {"pbDisplayText", true, "I/O error 102.", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.button) + (c.fromStart ? "" : " from here"));
        form_ = std::make_unique<TForm1>();
        form_->show();
        QTest::mouseClick(&Get(c.fromStart ? "rbBOF" : "rbFromHere"), Qt::LeftButton);
        const auto seen = ErrorsOf([&] { Click(c.button); });
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].text, c.message);
        EXPECT_EQ(seen[0].caption, "ui_tests");
        EXPECT_TRUE(seen[0].critical);
        EXPECT_TRUE(seen[0].okOnly);
        EXPECT_FALSE(seen[0].busyCursorWhileShown);
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
        EXPECT_EQ(Shown(), c.viewAfter);
        EXPECT_EQ(form_->windowTitle(), "Kelmi SD/Text Files");
        EXPECT_TRUE(form_->isEnabled());
    }
}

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

TEST_F(MainCommands, EmptyNumberFieldsTakeTheirDefaultsAndShowThem) {
    OpenBy("T", "ten.txt");
    Get<QLineEdit>("eb_Skip").clear();
    Get<QLineEdit>("eb_Display").clear();
    Click("pbDisplayText");
    EXPECT_EQ(Get<QLineEdit>("eb_Skip").text(), "0");
    EXPECT_EQ(Get<QLineEdit>("eb_Display").text(), "100");
    EXPECT_EQ(Shown().size(), 10u);

    Get<QLineEdit>("eb_Skip").clear();
    Type("eb_Display", "x");
    const auto seen = ErrorsOf([&] { Click("pbDisplayText"); });
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].text, "'x' is not a valid integer value.");
    EXPECT_EQ(Get<QLineEdit>("eb_Skip").text(), "0");
    EXPECT_EQ(Shown(), Lines{});

    Get<QLineEdit>("Edit_RecordNo").clear();
    Click("pb_RecordNo");
    EXPECT_EQ(Get<QLineEdit>("Edit_RecordNo").text(), "1");
    EXPECT_EQ(Shown().size(), 10u);
}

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
            EXPECT_EQ(AnswerDialog({}, [&] { PressOn(target, c.key, c.modifiers); }), c.asked);
            EXPECT_EQ(Get<QLineEdit>("eb_Content").text(), "");
            EXPECT_EQ(form_->windowTitle(), "Kelmi SD/Text Files");
            EXPECT_EQ(Shown(), Lines{""});
        }
    }
}

TEST_F(MainCommands, CancelledDialogLeavesFileTitleAndViewAsTheyWere) {
    Lines longRecord(300, "field line");
    longRecord.push_back("$$$$");
    Write("long.sdf", Joined({longRecord, kRecord2}));
    OpenBy("S", "long.sdf");
    auto& view = Get<LineTextView>("RichEdit1");
    view.ScrollToEnd();
    const TextPosition scrolledTo = view.TopPosition();
    ASSERT_GT(scrolledTo.line, 0u);

    EXPECT_EQ(AnswerDialog({}, [&] { ChooseFromFileMenu("OpenSD"); }),
              std::vector<QString>{"OpenDialogSD"});
    EXPECT_EQ(AnswerDialog({}, [&] { PressOnForm(Qt::Key_T, Qt::ControlModifier); }),
              std::vector<QString>{"OpenDialogText"});
    EXPECT_EQ(form_->windowTitle(), "Kelmi SD/Text Files - long.sdf");
    EXPECT_EQ(Shown(), longRecord);
    EXPECT_EQ(view.TopPosition(), scrolledTo);
    Click("pb_Next");
    EXPECT_EQ(Shown(), kRecord2);
}

TEST_F(MainCommands, OpeningASecondFileClosesTheFirstAndShowsItsFirstRecord) {
    OpenBy("S", "records.sdf");
    Click("pb_Next");
    OpenBy("S", "other.sdf");
    EXPECT_EQ(form_->windowTitle(), "Kelmi SD/Text Files - other.sdf");
    EXPECT_EQ(Shown(), (Lines{"other", "$$$$"}));
    Click("pb_Next");
    EXPECT_EQ(Shown(), Lines{});
}

TEST_F(MainCommands, ReturnWhileTheCompletionListIsUpOpensTheFileAndClosesTheList) {
    bool listWasUp = false;
    {
        ModalHandler typeAndReturn([&](QWidget& modal) {
            auto& name = *modal.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            QTest::keyClicks(&name, folder_.path() + "/records.sdf");
            listWasUp =
                QTest::qWaitFor([] { return QApplication::activePopupWidget() != nullptr; });
            QWidget* list = QApplication::activePopupWidget();
            QTest::keyClick(list != nullptr ? list : &name, Qt::Key_Return);
        });
        PressOnForm(Qt::Key_S, Qt::ControlModifier);
    }
    EXPECT_TRUE(listWasUp);
    EXPECT_EQ(Shown(), kRecord1);
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
}

TEST_F(MainCommands, TypedNameWithoutExtensionGetsTheDefaultOne) {
    AnswerDialog(PathOf("records"), [&] { PressOnForm(Qt::Key_S, Qt::ControlModifier); });
    EXPECT_EQ(form_->windowTitle(), "Kelmi SD/Text Files - records.sdf");
    EXPECT_EQ(Shown(), kRecord1);
}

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
            QTest::keyClick(&types, Qt::Key_Down);
            dialog.setDirectory(textFolder.path());
            auto& files = *dialog.findChild<QListView*>(QStringLiteral("listView"));
            QModelIndex notes;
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

TEST_F(MainCommands, DialogIsCentredAcrossWithItsTopAtOneThirdOfTheFreeHeight) {
    QRect place;
    ModalHandler look([&](QWidget& modal) {
        place = modal.frameGeometry();
        static_cast<QDialog&>(modal).reject();
    });
    PressOnForm(Qt::Key_S, Qt::ControlModifier);
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    EXPECT_EQ(place.left(), screen.left() + (screen.width() - place.width()) / 2);
    EXPECT_EQ(place.top(), screen.top() + (screen.height() - place.height()) / 3);
}

TEST_F(MainCommands, QuitClosesTheFileAndTheWindowWithoutAMessage) {
    struct Case {
        bool openFirst;
        bool byMenu;
    };
    for (const Case c : {Case{false, false}, Case{true, false}, Case{true, true}}) {
        SCOPED_TRACE(testing::Message() << "open " << c.openFirst << " menu " << c.byMenu);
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

        const auto afterQuit = ErrorsOf([&] { form_->pb_NextClick(); });
        ASSERT_EQ(afterQuit.size(), 1u);
        EXPECT_EQ(afterQuit[0].text, "I/O error 104.");
    }
}

} // namespace

namespace {

// Catches every progress dialog as it comes up and calls onChange at each step of its bar.
class ProgressWatcher : public QObject {
public:
    explicit ProgressWatcher(std::function<void(QProgressDialog&, int step)> onChange = {})
        : onChange_(std::move(onChange)) {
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
    int steps_ = 0;
};

} // namespace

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
        const char* button;
        bool byEsc;
    };
    const Case cases[] = {
        {"Go!", "many.sdf", "pb_RecordNo", false},
        {"Find!", "many.sdf", "pb_Find", true},
        {"Display Text", "many.txt", "pbDisplayText", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OpenBy(c.file[5] == 's' ? "S" : "T", c.file);
        Type("Edit_RecordNo", QString::number(kCount));
        Type("eb_Content", "v" + QString::number(kCount));
        Type("eb_Skip", "0");
        Type("eb_Display", QString::number(kCount));
        form_->SetProgressDelay(std::chrono::milliseconds(0));
        std::vector<maintest::ErrorBoxSeen> errors;
        {
            ProgressWatcher watcher([&](QProgressDialog& dialog, int step) {
                EXPECT_NE(QApplication::overrideCursor(), nullptr);
                EXPECT_FALSE(Get("RichEdit1").updatesEnabled());
                if (step == 2) {
                    // Another command cannot start in the middle of this one.
                    form_->pb_NextClick();
                }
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
        form_->SetProgressDelay(std::chrono::milliseconds(500));
        EXPECT_TRUE(errors.empty());
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
        EXPECT_TRUE(form_->findChildren<QProgressDialog*>().isEmpty());
        const Lines stoppedAt = Shown();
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
            EXPECT_EQ(next.front(), "line " + std::to_string(stoppedAt.size() + 1));
            EXPECT_EQ(next.back(), "line " + std::to_string(kCount));
        } else {
            EXPECT_NE(next.front(), "rec 1");
            EXPECT_NE(next.front(), "rec " + std::to_string(kCount));
            EXPECT_EQ(next.back(), "$$$$");
        }
        Type("eb_Display", "1");
        Click("pbDisplayText");
        EXPECT_EQ(Shown(), Lines{c.file[5] == 's' ? "rec 1" : "line 1"});
    }
}
