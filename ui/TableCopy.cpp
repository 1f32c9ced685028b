// The table's copy: started on the model, shown in a progress dialog, ended on the clipboard.
#include "TableCopy.h"

#include <QApplication>
#include <QClipboard>
#include <QWidget>

#include "CancelProgress.h"
#include "RecordTableModel.h"

TableCopy::TableCopy(QWidget& window, RecordTableModel& model)
    : QObject(&window), window_(window), model_(model) {
    connect(&model_, &RecordTableModel::CopyProgressed, this, [this](int percent) {
        if (progress_ != nullptr) {
            progress_->ShowPercent(percent);
        }
    });
    connect(&model_, &RecordTableModel::Copied, this, [this](const QString& text) {
        End();
        QApplication::clipboard()->setText(text);
    });
    connect(&model_, &RecordTableModel::CopyFailed, this,
            [this](const std::exception_ptr& failure) {
                End();
                emit Failed(failure);
            });
}

// Rows held already are copied at once; only a copy that waits for rows shows its dialog.
void TableCopy::Start(const QModelIndexList& cells) {
    if (cells.isEmpty() || Running()) {
        return;
    }
    model_.Copy(cells);
    if (!model_.Copying()) {
        return;
    }
    progress_ = new CancelProgress(window_,
                                   {QStringLiteral("CopyProgress"), window_.windowTitle(),
                                    QStringLiteral("Copying the cells..."), Qt::WindowModal},
                                   CancelProgress::kBackgroundDelay);
    connect(progress_, &QProgressDialog::canceled, this, [this] { Cancel(); });
}

void TableCopy::Cancel() {
    model_.CancelCopy();
    End();
}

bool TableCopy::Running() const {
    return model_.Copying();
}

void TableCopy::End() {
    if (progress_ != nullptr) {
        progress_->deleteLater();
        progress_ = nullptr;
    }
}
