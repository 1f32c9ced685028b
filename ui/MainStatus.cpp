// TForm1's status line: the facts of the file and the command shown, and the index's progress.
#include <QLabel>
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

// The index is looked at once, by the file's version last learnt: painting asks no system call.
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
    // A file that only grew is as large as the watch last saw it; a changed one keeps the size of
    // the version open.
    if (const std::optional<FileIdentity> seen = watch_->Seen();
        seen && facts.fileSize && changeBar_->isHidden() && seen->size > *facts.fileSize) {
        facts.fileSize = seen->size;
    }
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
