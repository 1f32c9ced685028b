// TForm1 and the file on disk: the change bar, and what the file's growth or change shows.
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStatusBar>

#include "FileWatch.h"
#include "Main.h"

// The bar that tells of a change on disk, on the status line, stays hidden until one comes; the
// file open is watched from its opening on.
void TForm1::AddChangeBar() {
    changeBar_ = new QWidget(this);
    changeBar_->setObjectName(QStringLiteral("ChangeBar"));
    auto* row = new QHBoxLayout(changeBar_);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(new QLabel(QStringLiteral("The file changed on disk."), changeBar_));
    auto* reload = new QPushButton(QStringLiteral("Reload"), changeBar_);
    reload->setObjectName(QStringLiteral("pb_Reload"));
    connect(reload, &QPushButton::clicked, this, &TForm1::Reload1Click);
    row->addWidget(reload);
    statusBar()->addWidget(changeBar_);
    changeBar_->hide();
    watch_ = new FileWatch(this);
    connect(watch_, &FileWatch::Grown, this, &TForm1::FileGrown);
    connect(watch_, &FileWatch::Changed, this, &TForm1::FileChanged);
}

// Compressed content that grew is read from its start again: told as a change. A command running
// meanwhile follows the growth itself.
void TForm1::FileGrown() {
    if (viewer_.File().Compressed() != Compression::None) {
        FileChanged();
        return;
    }
    if (runner_->IsRunning()) {
        return;
    }
    runner_->RunStep([this] {
        viewer_.IndexGrownFile(watch_->Seen());
        ShowStatus();
        UpdateTable();
    });
    FollowGrowth();
}

// The status line drops the earlier version's total at once.
void TForm1::FileChanged() {
    viewer_.ForgetVersion();
    changeBar_->show();
    if (!runner_->IsRunning()) {
        runner_->RunStep([this] { ShowStatus(); });
    }
}
