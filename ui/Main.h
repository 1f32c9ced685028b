// The main window TForm1: its form, the two open dialogs and the commands over one Viewer.
#pragma once

#include <QFileDialog>
#include <QMainWindow>
#include <QString>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "Viewer.h"

class QDragEnterEvent;
class QDropEvent;
class QLabel;
class StructureWindow;

namespace Ui {
class TForm1;
}

struct RecordCountReceiver;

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

public slots:
    // A typed name without an extension takes the default one only when that file exists.
    void accept() override;

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    static QPoint PlaceByRule(QSize outer);
    bool TypedNameOpensAsTyped() const;
    void CloseCompletionLists();
    void PlaceOnPrimaryScreen();

    QString lastPath_;
    QString lastFilter_;
    QString chosenPath_;
    QWidget* openButton_ = nullptr;
    static constexpr int kPlaceAttempts = 3;
    bool activated_ = false;
    bool placeSettled_ = false;
    int placeAttempts_ = 0;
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
    // True for the names that open as SD files: .sdf, .sd and .mol in any case.
    static bool IsSDFileName(const QString& path);

    // Opens path as the open command its name calls for would open the chosen file.
    void OpenByName(const QString& path);
    // How long a command runs before its progress dialog comes up.
    void SetProgressDelay(std::chrono::milliseconds delay) { progressDelay_ = delay; }

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    // The view every command writes to.
    virtual LineView& View();

public slots:
    void OpenSDClick();
    void OpenTextClick();
    void Quit1Click();
    void pb_NextClick();
    void pb_RecordNoClick();
    void pb_FindClick();
    void pbDisplayTextClick();
    void Structure1Toggled(bool shown);

private:
    // Whether a command shows the wait cursor while it runs: those that may pass through the
    // whole file do.
    enum class Wait { No, Yes };

    void RunCommand(Wait wait, const std::function<void()>& command);
    void ShowErrorBox(std::string_view message);
    void UseNarrowSansWhereFormFontIsMissing();
    void PlaceOnPrimaryScreen();
    void OpenInputFile(const QString& path);
    void OpenAndShow(OpenFileDialog& dialog, Wait wait, const std::function<void()>& show);
    void OpenPathAndShow(const QString& path, Wait wait, const std::function<void()>& show);
    void ShowFirstRecord();
    void DisplayText();
    void KeepViewAcrossVisibleClient();
    void FitFieldsToTheirTexts();
    void AddStatusBar();
    void ShowStatus();
    void StartRecordCount();
    void CancelRecordCount();
    void RecordCountEnded(std::uint64_t generation, std::int64_t records);
    bool TakeFileDrop(QDropEvent* event);
    void UpdateStructure();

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
    QLabel* statusText_ = nullptr;
    QLabel* statusSize_ = nullptr;
    // The background count of the SD file's records: its cancel flag, the link it reports
    // through, which count is the current one, and the total once known.
    std::shared_ptr<std::atomic<bool>> countCancel_;
    std::shared_ptr<RecordCountReceiver> countReceiver_;
    std::uint64_t countGeneration_ = 0;
    std::optional<std::int64_t> recordTotal_;
    StructureWindow* Structure;
};
