// The main window TForm1: its form, the two open dialogs and the commands over one Viewer.
#pragma once

#include <QFileDialog>
#include <QMainWindow>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "Viewer.h"

namespace Ui {
class TForm1;
}

// A file-open dialog that offers the path and the file type last chosen in it again.
class OpenFileDialog : public QFileDialog {
    Q_OBJECT
public:
    // filters is in the one-string form: description and pattern pairs joined by "|".
    OpenFileDialog(QWidget* parent, const QString& name, const QString& title,
                   std::string_view filters, const QString& defaultSuffix);

    // Runs the dialog modally, placed on the primary screen; the chosen path, or none on cancel.
    std::optional<QString> Execute();

    // Qt's name filters for the one-string form; "*.*" stands for every file, dot or not.
    static QStringList QtNameFilters(std::string_view filters);

private:
    void CloseCompletionLists();
    void PlaceOnPrimaryScreen();

    QString lastPath_;
    QString lastFilter_;
};

class TForm1 : public QMainWindow {
    Q_OBJECT
public:
    explicit TForm1(QWidget* parent = nullptr);
    ~TForm1() override;

    // The error box's text: a full stop is added when the message's last byte sorts above ".".
    static QString ErrorBoxText(std::string_view message);
    // The error box's caption: the program file's name, cut at its first ".", the first character
    // kept and the rest in lower case.
    static QString ApplicationTitle(const QString& programFile);
    // How long a command runs before its progress dialog comes up.
    void SetProgressDelay(std::chrono::milliseconds delay) { progressDelay_ = delay; }

protected:
    bool event(QEvent* event) override;

public slots:
    void OpenSDClick();
    void OpenTextClick();
    void Quit1Click();
    void pb_NextClick();
    void pb_RecordNoClick();
    void pb_FindClick();
    void pbDisplayTextClick();

private:
    void RunCommand(const std::function<void()>& command);
    void ShowErrorBox(std::string_view message);
    void UseNarrowSansWhereFormFontIsMissing();
    void PlaceOnPrimaryScreen();
    void OpenInputFile(const QString& path);
    void OpenAndShow(OpenFileDialog& dialog, const std::function<void()>& show);
    void DisplayText();
    LineView& View();

    std::unique_ptr<Ui::TForm1> ui_;
    QString captionAtStart_;
    QSize outerSize_;
    QMargins placedFrame_;
    bool frameSettled_ = false;
    Viewer viewer_;
    bool commandRunning_ = false;
    std::chrono::milliseconds progressDelay_{500};
    OpenFileDialog* OpenDialogSD;
    OpenFileDialog* OpenDialogText;
};
