// The main window TForm1: its form and the handlers of its menu items and buttons.
#pragma once

#include <QMainWindow>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "CommandRunner.h"
#include "SaveRecordsDialog.h"
#include "view/Viewer.h"

class FileWatch;
class FormLayout;
class OpenFileDialog;
class QLabel;
class QTimer;
class StructureWindow;
class TableWindow;

namespace Ui {
class TForm1;
}

class TForm1 : public QMainWindow {
    Q_OBJECT
public:
    explicit TForm1(QWidget* parent = nullptr);
    // Stops the index pass before any member goes, since its progress callback posts to this
    // window. Defined in Main.cpp, where the types behind ui_ and layout_ are complete, as their
    // unique_ptr needs.
    ~TForm1() override;

    // Opens path as the open command its name calls for would open the chosen file.
    void OpenByName(const QString& path);
    // Opens path by name once the window is on screen and painted: a read that waits then waits
    // under a painted window.
    void OpenByNameOncePainted(const QString& path);
    // How long a command runs before its progress dialog comes up.
    void SetProgressDelay(std::chrono::milliseconds delay) { runner_->SetProgressDelay(delay); }

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    // The view every command writes to.
    virtual LineView& View();

public slots:
    void Open1Click();
    void OpenSDClick();
    void OpenTextClick();
    void SaveRecordsAs1Click();
    void Reload1Click();
    void Quit1Click();
    void pb_NextClick();
    void pb_RecordNoClick();
    void pb_FindClick();
    void pbDisplayTextClick();
    void Structure1Toggled(bool shown);
    void Table1Toggled(bool shown);
    void Follow1Toggled(bool on);
    void PreviousRecord1Click();
    void FirstRecord1Click();
    void LastRecord1Click();
    void FindNext1Click();
    void FindPrevious1Click();
    void NextMatch1Click();
    void PreviousMatch1Click();
    void KeyboardShortcuts1Click();
    void About1Click();

private:
    using Wait = CommandRunner::Wait;

    void UseNarrowSansWhereFormFontIsMissing();
    void FitFieldsToTheirTexts();
    void LetViewTakeTheRoomBeyondTheForm();
    void NameFieldsByTheirCaptions();
    void AddZoomItems();
    void AddStatusBar();
    void OfferRecordMenuInView();
    void PlaceOnPrimaryScreen();
    void AddChangeBar();
    void AddFollowItem();
    void ConnectTableAndStructure();
    void StopFollowing();
    void ShowNewest();
    void FollowGrowth();
    void FollowAfterCommand();
    void FollowText();
    void FileGrown();
    void FileChanged();
    void ShowAgain(const ShownState& shown);
    int ClientHeightAtFormSize();

    std::optional<QString> ChosenFile(OpenFileDialog& dialog);
    void OpenAndShow(OpenFileDialog& dialog, Wait wait, const std::function<void()>& show);
    void OpenPathAndShow(const QString& path, Wait wait, const std::function<void()>& show);
    void OpenInputFile(const QString& path);
    void ShowFirstRecord();
    void DisplayText();
    void RefreshView();
    void ShowStatus();
    void IndexProgressed();
    void RecordCounted();
    void UpdateStructure();
    void UpdateTable();
    void GoToChosenRecord(std::int64_t record);
    void OfferMatchItems();
    // Whether the table shows the file open, so that its rows and columns are the file's.
    bool TableShowsFile();
    SaveRecordsDialog::Offer SaveOffer();
    std::vector<std::int64_t> RecordsToSave(const SaveRecordsDialog::Choice& choice);
    void SaveRecords(const SaveRecordsDialog::Choice& choice);
    void CopyRecords();

    std::unique_ptr<Ui::TForm1> ui_;
    std::unique_ptr<FormLayout> layout_;
    QString captionAtStart_;
    QString openOncePainted_;
    QSize outerSize_;
    QMargins placedFrame_;
    bool frameSettled_ = false;
    Viewer viewer_;
    std::unique_ptr<CommandRunner> runner_;
    OpenFileDialog* OpenDialog;
    OpenFileDialog* OpenDialogSD;
    OpenFileDialog* OpenDialogText;
    SaveRecordsDialog* SaveDialogRecords;
    QLabel* statusText_ = nullptr;
    // A save or a copy of records leaves the table's selection, which it read, as it stands.
    bool keepsTable_ = false;
    // What the status line tells of the save that just ended.
    QString lastSaved_;
    QLabel* statusProgress_ = nullptr;
    QLabel* statusSize_ = nullptr;
    FileWatch* watch_ = nullptr;
    QWidget* changeBar_ = nullptr;
    QTimer* pipeLook_ = nullptr;
    bool followsText_ = false;
    // The complete records when the newest was shown last.
    std::optional<std::int64_t> followedRecords_;
    StructureWindow* Structure;
    TableWindow* Table;
};
