// TForm1's View > Follow: the newest complete record, or the text's last lines, on show as the
// file grows.
#include <QAbstractButton>
#include <QAction>
#include <QFile>
#include <QLineEdit>
#include <QTimer>
#include <chrono>
#include <optional>
#include <string>

#include "Main.h"
#include "SDFileNames.h"
#include "TableWindow.h"
#include "ui_Main.h"

namespace {

// A pipe tells of no growth: it is looked at as often, never waited for.
constexpr std::chrono::milliseconds kPipeLookInterval{200};

// The records whose separator the file holds, once counted.
std::optional<std::int64_t> CompleteRecords(const Viewer::IndexStatus& index) {
    if (!index.total) {
        return std::nullopt;
    }
    return *index.total - (index.beingWritten ? 1 : 0);
}

} // namespace

// Every command that moves elsewhere turns Follow off; the table's end turns it on again.
void TForm1::AddFollowItem() {
    pipeLook_ = new QTimer(this);
    pipeLook_->setInterval(kPipeLookInterval);
    connect(pipeLook_, &QTimer::timeout, this, &TForm1::ShowNewest);
    for (QAction* item :
         {ui_->PreviousRecord1, ui_->NextRecord1, ui_->FirstRecord1, ui_->LastRecord1,
          ui_->FindNext1, ui_->FindPrevious1, ui_->NextMatch1, ui_->PreviousMatch1}) {
        connect(item, &QAction::triggered, this, &TForm1::StopFollowing);
    }
    for (QAbstractButton* button : std::initializer_list<QAbstractButton*>{
             ui_->pb_Next, ui_->pb_RecordNo, ui_->pb_Find, ui_->pbDisplayText}) {
        connect(button, &QAbstractButton::clicked, this, &TForm1::StopFollowing);
    }
    connect(Table, &TableWindow::RecordChosen, this, &TForm1::StopFollowing);
    connect(Table, &TableWindow::LastRowChosen, ui_->Follow1,
            [this] { ui_->Follow1->setChecked(true); });
}

// Lines on show, a file not named as an SD file, or a pipe, which has no start to count records
// from again, are followed as text.
void TForm1::Follow1Toggled(bool on) {
    pipeLook_->stop();
    if (!on) {
        return;
    }
    const ShownState::Kind shown = viewer_.Shown().kind;
    const bool pipe = viewer_.File().IsOpen() && !viewer_.File().CanReturn();
    followsText_ = shown == ShownState::Kind::Lines || shown == ShownState::Kind::NoLinesAsked ||
                   pipe || !IsSDFileName(QFile::decodeName(viewer_.File().Path().c_str()));
    followedRecords_.reset();
    ShowNewest();
    if (pipe) {
        pipeLook_->start();
    }
}

void TForm1::StopFollowing() {
    ui_->Follow1->setChecked(false);
}

// A file changed otherwise is followed again once reloaded.
void TForm1::ShowNewest() {
    if (!ui_->Follow1->isChecked() || !viewer_.File().IsAssigned() || !changeBar_->isHidden()) {
        return;
    }
    if (followsText_) {
        runner_->Run(Wait::No, [this] { FollowText(); });
        return;
    }
    runner_->Run(Wait::No, [this] { viewer_.NewestRecord(View()); });
    followedRecords_ = CompleteRecords(viewer_.IndexState());
}

// A record is shown again only once the index counted a new one complete: nothing waits for its
// pass.
void TForm1::FollowGrowth() {
    if (!ui_->Follow1->isChecked()) {
        return;
    }
    const std::optional<std::int64_t> complete = CompleteRecords(viewer_.IndexState());
    if (followsText_ || (complete && complete != followedRecords_)) {
        ShowNewest();
    }
}

void TForm1::FollowText() {
    std::string displayText = ui_->eb_Display->text().toStdString();
    viewer_.FollowText(View(), displayText);
    if (ui_->eb_Display->text().isEmpty()) {
        ui_->eb_Display->setText(QString::fromStdString(displayText));
    }
}

// What the index's progress told while a command ran is taken up once it ended: the index goes on
// where its pass ended behind the file, and the newest record is shown once it is counted.
void TForm1::FollowAfterCommand() {
    if (changeBar_->isHidden()) {
        viewer_.IndexGrownMeanwhile();
    }
    if (ui_->Follow1->isChecked() && !followsText_) {
        QMetaObject::invokeMethod(
            this, [this] { FollowGrowth(); }, Qt::QueuedConnection);
    }
}
