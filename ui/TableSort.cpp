// The Table window's sort: a header click runs the sort pass with its progress and Cancel, and
// the order it ends with is shown; a grown or reloaded file is sorted again.
#include <QHeaderView>
#include <memory>
#include <optional>
#include <utility>

#include "CancelProgress.h"
#include "TableWindow.h"

// A field's column is back once the names pass met it again.
void TableWindow::SortAgain() {
    if (!sortAgain_ || sortAgain_->first >= model_->columnCount()) {
        return;
    }
    const auto [column, order] = *std::exchange(sortAgain_, std::nullopt);
    // SortBy sorts the other way by the column sorted up last.
    if (order == Qt::DescendingOrder) {
        sortColumn_ = column;
        sortOrder_ = Qt::AscendingOrder;
    }
    SortBy(column);
}

void TableWindow::SortBy(int column) {
    if (sort_ || !model_->Index() || column == RecordTableModel::kStructureColumn) {
        return;
    }
    const std::optional<SortColumn> key = model_->SortKeyOf(column);
    if (!key) {
        sortColumn_ = RecordTableModel::kNumberColumn;
        ShowSortIndicator();
        model_->SetOrder({});
        return;
    }
    const bool descending = column == sortColumn_ && sortOrder_ == Qt::AscendingOrder;
    sortingColumn_ = column;
    sortingOrder_ = descending ? Qt::DescendingOrder : Qt::AscendingOrder;
    // The pass tells of its progress and its end from its thread, through the event loop.
    const auto later = [this](void (TableWindow::*step)()) {
        return [this, step] {
            QMetaObject::invokeMethod(
                this, [this, step] { (this->*step)(); }, Qt::QueuedConnection);
        };
    };
    // A property column is computed by the structure helpers, as a query computes it.
    std::shared_ptr<StructureOracle> helpers;
    if (!key->property.empty()) {
        helpers = Helpers();
    }
    sort_ = std::make_unique<SortPass>(
        model_->Path(), model_->Index(), *key, descending, InputFile::kDefaultBlockSize,
        RecordPass::Notices{later(&TableWindow::ShowSortProgress), later(&TableWindow::CheckSort)},
        std::move(helpers));
    progress_ = new CancelProgress(*this,
                                   {QStringLiteral("SortProgress"), windowTitle(),
                                    QStringLiteral("Sorting the records..."), Qt::WindowModal},
                                   CancelProgress::kBackgroundDelay);
    connect(progress_, &QProgressDialog::canceled, this, [this] {
        sort_->Stop();
        CheckSort();
    });
}

void TableWindow::ShowSortProgress() {
    if (sort_) {
        progress_->ShowPercent(sort_->PercentRead());
    }
}

// A sort that did not end keeps the order and the arrow of the one before, and a failed one tells
// why. A new order shows from its top; the selection stays on its records.
void TableWindow::CheckSort() {
    if (!sort_ || !sort_->Ended()) {
        return;
    }
    if (sort_->Now() == RecordPass::State::Done) {
        sortColumn_ = sortingColumn_;
        sortOrder_ = sortingOrder_;
        model_->SetOrder(sort_->Order());
        view_->scrollToTop();
    }
    ShowSortIndicator();
    const std::exception_ptr failure = sort_->Failure();
    EndSort();
    if (failure) {
        emit Failed(failure);
    }
}

// The header's own click moves the arrow before the sort has run.
void TableWindow::ShowSortIndicator() {
    QHeaderView& header = *view_->horizontalHeader();
    header.setSortIndicatorShown(sortColumn_ != RecordTableModel::kNumberColumn);
    header.setSortIndicator(sortColumn_, sortOrder_);
}

void TableWindow::EndSort() {
    sort_.reset();
    if (progress_ != nullptr) {
        progress_->deleteLater();
        progress_ = nullptr;
    }
    emit SortEnded();
}
