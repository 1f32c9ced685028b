// Drives TForm1 as a person would: its window shown and active, modal boxes answered.
#pragma once

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <fstream>
#include <functional>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "LineTextView.h"
#include "Main.h"

// Readable failures for Qt's strings.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace maintest {

// Waits for the condition, handling events meanwhile; false when it did not come in time.
template <typename Condition> bool Eventually(Condition condition, int milliseconds = 20000) {
    return QTest::qWaitFor(condition, milliseconds);
}

template <typename Widget> Widget& Find(QWidget& form, const char* name) {
    auto* widget = form.findChild<Widget*>(QString::fromLatin1(name));
    if (widget == nullptr) {
        throw std::runtime_error(std::string("no component ") + name);
    }
    return *widget;
}

inline std::string ReadWholeFile(const char* path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

inline std::vector<std::string> ViewLines(QWidget& form) {
    const MemoryLineView& lines = Find<LineTextView>(form, "RichEdit1").Lines();
    std::vector<std::string> result;
    for (std::size_t i = 0; i < lines.Count(); ++i) {
        result.emplace_back(lines.Line(i));
    }
    return result;
}

// The row of a file dialog's list that shows name, or an invalid index.
inline QModelIndex ListedIndex(QListView& files, const QString& name) {
    const QModelIndex root = files.rootIndex();
    for (int row = 0; row < files.model()->rowCount(root); ++row) {
        const QModelIndex index = files.model()->index(row, 0, root);
        if (index.data().toString() == name) {
            return index;
        }
    }
    return {};
}

// Acts on every modal window that comes up while it lives; the command under test waits in it.
class ModalHandler {
public:
    explicit ModalHandler(std::function<void(QWidget&)> action) : action_(std::move(action)) {
        QObject::connect(&timer_, &QTimer::timeout, [this] { Poll(); });
        timer_.start(5);
    }
    int Count() const { return count_; }

private:
    void Poll() {
        QWidget* modal = QApplication::activeModalWidget();
        // A command's progress dialog goes away with its command.
        if (modal == nullptr || !modal->isVisible() || qobject_cast<QProgressDialog*>(modal)) {
            return;
        }
        // A person acts once the window is active and its keyboard focus is set; before that a
        // file dialog's name field does not let go of the file it offered.
        if (!modal->isActiveWindow()) {
            return;
        }
        ++count_;
        action_(*modal);
        // An action that failed halfway must not leave the command under test waiting.
        if (modal->isVisible()) {
            ADD_FAILURE() << "a modal window was left open: " << modal->objectName().toStdString();
            modal->close();
        }
    }

    std::function<void(QWidget&)> action_;
    QTimer timer_;
    int count_ = 0;
};

// What an error box showed, and whether the busy cursor was still set while it was up.
struct ErrorBoxSeen {
    QString text;
    QString caption;
    bool critical = false;
    bool okOnly = false;
    bool busyCursorWhileShown = false;
};

// Answers every error box with OK, keeping what each one showed.
class ErrorBoxRecorder {
public:
    ErrorBoxRecorder()
        : handler_([this](QWidget& modal) {
              auto* box = qobject_cast<QMessageBox*>(&modal);
              if (box == nullptr) {
                  return;
              }
              seen_.push_back({box->text(), box->windowTitle(),
                               box->icon() == QMessageBox::Critical,
                               box->standardButtons() == QMessageBox::Ok,
                               QApplication::overrideCursor() != nullptr});
              QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
          }) {}
    const std::vector<ErrorBoxSeen>& Seen() const { return seen_; }

private:
    std::vector<ErrorBoxSeen> seen_;
    ModalHandler handler_;
};

// Answers every file dialog: types path into its name field and presses Open, or presses
// Cancel when path is empty. Keeps the name of each dialog that came up.
class FileDialogAnswer {
public:
    explicit FileDialogAnswer(QString path)
        : path_(std::move(path)), handler_([this](QWidget& modal) {
              auto* dialog = qobject_cast<QFileDialog*>(&modal);
              if (dialog == nullptr) {
                  return;
              }
              asked_.push_back(dialog->objectName());
              auto& buttons = *dialog->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
              if (path_.isEmpty()) {
                  QTest::mouseClick(buttons.button(QDialogButtonBox::Cancel), Qt::LeftButton);
                  return;
              }
              dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(path_);
              QTest::mouseClick(buttons.button(QDialogButtonBox::Open), Qt::LeftButton);
          }) {}
    const std::vector<QString>& Asked() const { return asked_; }

private:
    QString path_;
    std::vector<QString> asked_;
    ModalHandler handler_;
};

// The window shown and active, so that its shortcuts and focus work as on a desktop.
class ShownForm : public ::testing::Test {
protected:
    static void SetUpTestSuite() { QStandardPaths::setTestModeEnabled(true); }

    void SetUp() override {
        form_ = std::make_unique<TForm1>();
        form_->show();
        Activate();
    }

    // The offscreen platform leaves no window active after a modal one closes, where a desktop
    // gives the activation back to the main window.
    void Activate() {
        QApplication::setActiveWindow(form_.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(form_.get()));
    }

    template <typename Widget = QWidget> Widget& Get(const char* name) {
        return Find<Widget>(*form_, name);
    }
    void Click(const char* buttonName) {
        QTest::mouseClick(&Get<QPushButton>(buttonName), Qt::LeftButton);
    }
    // A letter key with Ctrl held, as a keyboard sends it: its text is the control character.
    void PressOn(QWidget& target, int letterKey, Qt::KeyboardModifiers modifiers) {
        Activate();
        const QString text(QChar(letterKey - Qt::Key_A + 1));
        QTest::sendKeyEvent(QTest::Press, &target, Qt::Key(letterKey), text, modifiers);
        QTest::sendKeyEvent(QTest::Release, &target, Qt::Key(letterKey), text, modifiers);
    }
    void PressOnForm(int letterKey, Qt::KeyboardModifiers modifiers) {
        Activate();
        PressOn(*QApplication::focusWidget(), letterKey, modifiers);
    }
    // Opens the File menu with the mouse and clicks the item.
    void ChooseFromFileMenu(const char* actionName) {
        Activate();
        auto& menuBar = Get<QMenuBar>("MainMenu1");
        auto& file = Get<QMenu>("File1");
        QTest::mouseClick(&menuBar, Qt::LeftButton, {},
                          menuBar.actionGeometry(file.menuAction()).center());
        ASSERT_TRUE(QTest::qWaitFor([&] { return file.isVisible(); }));
        QTest::mouseClick(&file, Qt::LeftButton, {},
                          file.actionGeometry(&Get<QAction>(actionName)).center());
    }
    std::vector<std::string> Shown() { return ViewLines(*form_); }

    std::unique_ptr<TForm1> form_;
};

} // namespace maintest
