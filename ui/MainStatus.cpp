// TForm1's status line and change bar: the facts of the file and the command shown, the
// index's progress and the file's growth or change on disk.
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStatusBar>

#include "FileWatch.h"
#include "Main.h"
#include "StatusText.h"
#include "TableWindow.h"
#include "ui_Main.h"

// The status line sits below the form; the window grows by its height.
void TForm1::AddStatusBar() {
    statusText_ = new QLabel(this);
    statusText_->setObjectName(QStringLiteral("StatusText"));
    statusProgress_ = new QLabel(this);
    statusProgress_->setObjectName(QStringLiteral("StatusProgress"));
    statusSize_ = new QLabel(this);
    statusSize_->setObjectName(QStringLiteral("StatusSize"));
    QStatusBar* bar = statusBar();
    bar->setObjectName(QStringLiteral("StatusBar1"));
    bar->setSizeGripEnabled(false);
    bar->addWidget(statusText_, 1);
    bar->addPermanentWidget(statusProgress_);
    bar->addPermanentWidget(statusSize_);
    outerSize_.rheight() += bar->sizeHint().height();
}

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

// The index is looked at once: each look checks the file's identity.
void TForm1::ShowStatus() {
    const InputFile& file = viewer_.File();
    const Viewer::IndexStatus index = viewer_.IndexState();
    StatusFacts facts;
    facts.fileOpen = file.IsOpen();
    facts.shown = viewer_.Shown();
    facts.recordTotal = index.total;
    facts.indexPercent = index.percent;
    facts.indexFailure = index.failure;
    facts.recordBeingWritten = index.beingWritten;
    facts.outcome = runner_->LastOutcome();
    facts.readOffset = file.ReadOffset();
    facts.fileSize = file.OpenedSize();
    facts.compression = file.Compressed();
    facts.contentSize = file.ContentSize();
    facts.linesOnShow = View().Count();
    if (const MatchSet* matches = Table->Matches(); matches != nullptr &&
                                                    facts.shown.kind == ShownState::Kind::Record &&
                                                    matches->Contains(facts.shown.record)) {
        facts.match = MatchPlace{matches->CountThrough(facts.shown.record), matches->Count()};
    }
    const StatusLine line = StatusText(facts);
    statusText_->setText(line.text);
    statusProgress_->setText(line.progress);
    statusSize_->setText(line.size);
}

// The table grows at once; a command running meanwhile shows the status when it ends. The record
// on show is numbered on a reader of its own, so the command's file stays where it stands. A
// pass that ended behind a file grown meanwhile goes on.
void TForm1::IndexProgressed() {
    Table->Model().IndexProgressed();
    if (runner_->IsRunning()) {
        return;
    }
    if (changeBar_->isHidden()) {
        viewer_.IndexGrownMeanwhile();
    }
    FollowGrowth();
    viewer_.CountRecordOnShow([this] {
        QMetaObject::invokeMethod(
            this, [this] { RecordCounted(); }, Qt::QueuedConnection);
    });
    runner_->RunStep([this] { ShowStatus(); });
}

// A command run meanwhile showed another record, which it numbered itself.
void TForm1::RecordCounted() {
    if (!runner_->IsRunning() && viewer_.TakeRecordNumber()) {
        runner_->RunStep([this] { ShowStatus(); });
    }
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
        viewer_.IndexGrownFile();
        ShowStatus();
        UpdateTable();
    });
    FollowGrowth();
}

// The status line drops the earlier version's total at once.
void TForm1::FileChanged() {
    changeBar_->show();
    if (!runner_->IsRunning()) {
        runner_->RunStep([this] { ShowStatus(); });
    }
}
